// Cancel over a slow link, through the window: a conversion of a long workbook is cancelled
// once the status shows a given count of stored rows; prints what the status said right
// after the click, how long the run took to end after it, and what the closing box said.
// The server is the test server's variables (the bench's run points them at a slow link).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/field_list_editor.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "scripted_dialogs.h"

namespace {

QString env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return QString::fromUtf8(v ? v : fallback);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vardelo");
  if (argc < 3) {
    std::fprintf(stderr, "usage: cancel_bench WORKBOOK CANCEL_AT_ROWS\n");
    return 2;
  }
  const qulonglong cancelAt = QString::fromUtf8(argv[2]).toULongLong();
  QTemporaryDir programDir;
  vardelo::test::ScriptedDialogs dialogs;
  vardelo::app::MainWindow form({&dialogs, programDir.path()});
  form.hostEdit->setText(env("VARDELO_TEST_DB_HOST", "127.0.0.1") + ':' + env("VARDELO_TEST_DB_PORT", "3306"));
  form.databaseEdit->setText(env("VARDELO_TEST_DB_NAME", "test"));
  form.userEdit->setText(env("VARDELO_TEST_DB_USER", "root"));
  form.passwordEdit->setText(env("VARDELO_TEST_DB_PASSWORD", ""));
  form.show();
  dialogs.fileAnswers.push_back(QString::fromUtf8(argv[1]));
  form.onBrowseClicked();
  while (form.workbookReading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);

  QElapsedTimer sinceCancel, sinceStart;
  qulonglong storedAtCancel = 0;
  QString statusAfterClick;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QString status = form.statusPanel->text();
    if (sinceCancel.isValid() || !status.startsWith(" Record append: ")) return;
    storedAtCancel = status.section(':', 1).trimmed().section(' ', 0, 0).toULongLong();
    if (storedAtCancel < cancelAt) return;
    sinceCancel.start();
    form.onCancelClicked();
    statusAfterClick = form.statusPanel->text();
  });
  watch.start(5);
  QEventLoop loop;
  QObject::connect(&form, &vardelo::app::MainWindow::conversionEnded, &loop, &QEventLoop::quit);
  sinceStart.start();
  form.onConvertClicked();
  if (form.conversionRunning()) loop.exec();
  const qint64 total = sinceStart.elapsed();
  if (!sinceCancel.isValid()) {
    std::printf("the run ended after %lld ms before %llu rows were stored\n", static_cast<long long>(total), cancelAt);
    return 1;
  }
  std::printf("stored when Cancel was clicked: %llu rows, %.1f s after Convert\n", storedAtCancel,
              (total - sinceCancel.elapsed()) / 1000.0);
  std::printf("status right after the click: \"%s\"\n", statusAfterClick.toUtf8().constData());
  std::printf("Cancel to the end of the run: %lld ms\n", static_cast<long long>(sinceCancel.elapsed()));
  for (const auto& box : dialogs.boxes)
    std::printf("%s box: %s\n", box.kind.toUtf8().constData(), box.text.toUtf8().constData());
  return 0;
}
