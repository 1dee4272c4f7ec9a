#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "app/field_list_editor.h"
#include "app/icon_button.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "console/result_model.h"
#include "export/export_command.h"
#include "scripted_dialogs.h"
#include "statement_wait.h"
#include "test_server.h"
#include "workbook/workbook.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;

namespace {

class ConsoleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = vardelo::testing::TestServer::fromEnvironment();
    if (!found) GTEST_FAIL() << "no test database: run through scripts/test";
    server = *found;
    form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&dialogs, programDir.path()});
    form->hostEdit->setText(QString::fromStdString(server.hostText()));
    form->databaseEdit->setText(QString::fromStdString(server.database));
    form->userEdit->setText(QString::fromStdString(server.user));
    form->passwordEdit->setText(QString::fromStdString(server.password));
    form->show();
    form->pages->setCurrentWidget(form->consolePage);
  }
  void run(const QString& sql, QPushButton* button) {
    form->sqlEdit->setPlainText(sql);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  }
  QString cell(int row, int column) { return form->resultGrid->model()->index(row, column).data().toString(); }
  // "Export to Excel" from the focused grid, to the file the dialog is told; the export goes
  // on from the event loop.
  void startExport(const QString& path) {
    form->resultGrid->setFocus();
    QApplication::processEvents();
    dialogs.fileAnswers.push_back(path);
    form->exportAction->trigger();
  }
  // Runs the event loop, as the program does, until the export under way has ended; whether it
  // did.
  bool exportEnds() {
    if (!form->exportRunning()) return true;
    QSignalSpy ended(form.get(), &MainWindow::exportEnded);
    return ended.wait(60000);
  }

  vardelo::testing::TestServer server;
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> form;
};

}  // namespace

TEST_F(ConsoleWindowTest, RunShowsRowsExecuteAndErrorsLeaveTheGridEmpty) {
  run("drop table if exists console_t", form->executeButton);
  run("create table console_t (id int, name varchar(20), note text)", form->executeButton);
  run("insert into console_t values (1, 'one', 'long text'), (2, NULL, NULL)", form->executeButton);
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();

  run("select id, name, note, id from console_t\norder by id", form->runButton);
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  QAbstractItemModel* grid = form->resultGrid->model();
  EXPECT_EQ(grid->columnCount(), 4);
  EXPECT_EQ(grid->headerData(3, Qt::Horizontal).toString(), "id_1");
  EXPECT_EQ(cell(0, 1), "one");
  EXPECT_EQ(cell(0, 2), "(MEMO)");
  EXPECT_EQ(cell(1, 1), "");
  EXPECT_EQ(cell(1, 2), "(Memo)");
  QApplication::processEvents();
  form->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/main-sql-result.png"));

  run("update console_t set id = id + 10", form->runButton);
  EXPECT_EQ(dialogs.texts("error"), QStringList{"Can not open a Resultset."});
  EXPECT_EQ(grid->rowCount(), 0);
  run("select id from console_t order by id", form->executeButton);
  EXPECT_EQ(grid->rowCount(), 0) << "Execute shows nothing";
  run("  \n ", form->runButton);
  EXPECT_EQ(dialogs.texts("error").last(), "SQL Query is empty.");
  run("select 1; select 2", form->runButton);
  EXPECT_TRUE(dialogs.texts("error").last().startsWith("SQL Error: ")) << dialogs.texts("error").last().toStdString();
  run("select id from console_t order by id", form->runButton);
  EXPECT_EQ(cell(0, 0), "11");
}

TEST_F(ConsoleWindowTest, ExportFromTheGridsMenu) {
  const QString path = programDir.filePath("result");  // the dialog adds ".xls" itself
  run("select 'Grüße' as greeting, 42 as answer", form->runButton);
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();

  // Only with the grid focused.
  form->sqlEdit->setFocus();
  dialogs.fileAnswers.push_back(path + ".xls");
  form->exportAction->trigger();
  EXPECT_TRUE(dialogs.fileRequests.empty());

  form->resultGrid->setFocus();
  QApplication::processEvents();
  dialogs.fileAnswers.clear();
  dialogs.fileAnswers.push_back(std::nullopt);
  form->exportAction->trigger();
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(dialogs.fileRequests[0].filter, "Excel files (*.xls);;Excel workbook (*.xlsx)");
  EXPECT_FALSE(QFile::exists(path + ".xls"));

  dialogs.fileAnswers.push_back(path + ".xls");
  form->exportAction->trigger();
  ASSERT_TRUE(exportEnds());
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  EXPECT_EQ(form->progressBar->value(), 0);
  auto book = vardelo::workbook::Workbook::open((path + ".xls").toStdString());
  EXPECT_EQ(book->sheet().displayedText(1, 1), "greeting");
  EXPECT_EQ(book->sheet().displayedText(2, 1), "Grüße");
  EXPECT_EQ(book->sheet().displayedText(2, 2), "42");

  // The workbook filter with a name without extension gives a .xlsx workbook.
  dialogs.fileAnswers.push_back(programDir.filePath("as-workbook"));
  dialogs.filterAnswers.push_back("Excel workbook (*.xlsx)");
  form->resultGrid->setFocus();  // given back at the end of the export before
  form->exportAction->trigger();
  ASSERT_TRUE(exportEnds());
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  QFile workbook(programDir.filePath("as-workbook.xlsx"));
  ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
  EXPECT_EQ(workbook.read(2), "PK");
}

// An export goes on from the event loop: the trigger only starts it, and meanwhile nothing can
// start other work or a second export; a click on Run does nothing, and the file holds the
// whole result.
TEST_F(ConsoleWindowTest, AnExportInProgressBlocksRunExecuteConvertAndExport) {
  const QString path = programDir.filePath("long.xls");
  run("select seq, 'x' from seq_1_to_3000", form->runButton);
  QSignalSpy ended(form.get(), &MainWindow::exportEnded);
  startExport(path);
  EXPECT_TRUE(form->exportRunning());
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(form->runButton->isEnabled());
  EXPECT_FALSE(form->executeButton->isEnabled());
  EXPECT_FALSE(form->convertButton->isEnabled());
  EXPECT_FALSE(form->exportAction->isEnabled());
  form->sqlEdit->setPlainText("select 1");
  QTest::mouseClick(form->runButton, Qt::LeftButton);
  dialogs.fileAnswers.push_back(programDir.filePath("second.xls"));
  form->exportAction->trigger();
  EXPECT_EQ(dialogs.fileRequests.size(), 1u) << "no second export";

  ASSERT_TRUE(exportEnds());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  EXPECT_TRUE(form->runButton->isEnabled());
  EXPECT_TRUE(form->exportAction->isEnabled());
  EXPECT_TRUE(form->resultGrid->hasFocus());
  EXPECT_FALSE(form->convertButton->isEnabled()) << "still no workbook chosen";
  EXPECT_EQ(form->resultGrid->model()->columnCount(), 2) << "the result was not replaced";
  auto book = vardelo::workbook::Workbook::open(path.toStdString());
  EXPECT_EQ(book->sheet().lastRow(), 3001u);
  EXPECT_EQ(book->sheet().displayedText(3001, 1), "3000");
}

// The window answers all through an export, while the result is read, the rows written and
// the workbook completed: a timer that asks every 5 ms gets its turn in each of those, nearly
// always within 100 ms (a loaded machine may stretch a few), and sees the progress bar move.
TEST_F(ConsoleWindowTest, TheWindowAnswersWhileAnExportRuns) {
  constexpr int kRows = 200000;
  const QString path = programDir.filePath("answers.xlsx");
  run(QStringLiteral("select seq, sha2(seq, 256), seq / 7 from seq_1_to_%1").arg(kRows), form->runButton);
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  QElapsedTimer clock;
  std::vector<qint64> waits;  // from the export's start to the timer's first turn, then between turns
  int reading = 0, writing = 0, completing = 0;
  QSet<int> progressSeen;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!form->exportRunning()) return;
    waits.push_back(clock.restart());
    const int value = form->progressBar->value();
    if (form->progressBar->maximum() != kRows) ++reading;
    else if (value < kRows) ++writing;
    else ++completing;
    progressSeen.insert(value);
  });
  startExport(path);
  clock.start();
  probe.start();
  ASSERT_TRUE(exportEnds());
  probe.stop();
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  // Reading the rest of the result may take less than one turn of the probe: the grid has
  // read part of it already.
  EXPECT_GE(reading + writing, 3);
  EXPECT_GE(completing, 3);
  std::sort(waits.begin(), waits.end());
  ASSERT_FALSE(waits.empty());
  EXPECT_LT(waits[waits.size() * 19 / 20], 100) << "ms: the wait nineteen turns in twenty stay under";
  EXPECT_LT(waits.back(), 500) << "ms: the longest wait, on a machine busy with other tests";
  EXPECT_GT(progressSeen.size(), 3) << "the bar moves while the rows are written";
  QFile workbook(path);
  ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
  EXPECT_EQ(workbook.read(2), "PK");
}

// How an export ended is told once it has: by a box where there is something to say, through
// the default error box for a refusal. Either way the controls are back, the bar empty, and
// exportEnded() comes once, with the export no longer running.
TEST_F(ConsoleWindowTest, TheEndOfAnExportIsToldAndTheControlsComeBack) {
  struct Case {
    const char* name;
    const char* query;
    const char* file;
    QString kind;  // the box shown; empty: none
    QString text;
  };
  const std::vector<Case> cases = {
      {"written whole", "select seq from seq_1_to_10", "whole.xls", "", ""},
      {"cells altered", "select repeat('x', 40000) as name", "altered.xls", "information",
       QString::fromStdString(vardelo::exporting::alteredCellsNotice(1))},
      {"too long for the sheet", "select seq from seq_1_to_65536", "long.xls", "error",
       "The result has 65536 rows, but an Excel sheet of this kind holds at most 65535 rows below its header. "
       "Export to an Excel workbook (.xlsx), which holds 1048575 rows, or narrow the query and export again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.query, form->runButton);
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
    std::vector<bool> runningWhenEnded;
    const auto watch = QObject::connect(form.get(), &MainWindow::exportEnded,
                                        [&] { runningWhenEnded.push_back(form->exportRunning()); });
    startExport(programDir.filePath(c.file));
    ASSERT_TRUE(exportEnds());
    QObject::disconnect(watch);
    EXPECT_EQ(runningWhenEnded, std::vector<bool>{false});
    if (c.kind.isEmpty()) {
      EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
      EXPECT_EQ(form->statusPanel->text(), QStringLiteral(" Exported 10 rows to %1.").arg(c.file));
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_EQ(dialogs.boxes[0].kind, c.kind);
      EXPECT_EQ(dialogs.boxes[0].text, c.text);
    }
    EXPECT_EQ(QFile::exists(programDir.filePath(c.file)), c.kind != "error");
    EXPECT_TRUE(form->runButton->isEnabled());
    EXPECT_TRUE(form->exportAction->isEnabled());
    EXPECT_EQ(form->progressBar->value(), 0);
    dialogs.boxes.clear();
  }
}

// Stopping an export (as closing the window does) leaves an earlier file of the name as it was
// and nothing beside it; the export ends from the event loop, after stopExport() has returned,
// without a box.
TEST_F(ConsoleWindowTest, AStoppedExportKeepsTheOldFileAndEndsFromTheEventLoop) {
  const QString path = programDir.filePath("kept.xlsx");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old workbook");
  }
  const QStringList before = QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden);
  run("select seq, sha2(seq, 256) from seq_1_to_200000", form->runButton);
  QSignalSpy ended(form.get(), &MainWindow::exportEnded);
  startExport(path);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->progressBar->value() > 0; }, 60000)) << "never began writing";
  form->stopExport();
  EXPECT_TRUE(form->exportRunning());
  EXPECT_EQ(ended.count(), 0);
  ASSERT_TRUE(exportEnds());
  EXPECT_EQ(ended.count(), 1);
  EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "the old workbook");
  EXPECT_EQ(QDir(programDir.path()).entryList(QDir::Files | QDir::Hidden), before);
  EXPECT_TRUE(form->runButton->isEnabled());
  EXPECT_TRUE(form->exportAction->isEnabled());
  EXPECT_EQ(form->progressBar->value(), 0);
}

// Closing the window during an export asks first; "Stop and close" stops it, keeps the old
// file, and the window closes once the export has ended.
TEST_F(ConsoleWindowTest, ClosingDuringAnExportAsksAndStopsIt) {
  const QString path = programDir.filePath("closing.xlsx");
  {
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("the old workbook");
  }
  run("select seq, sha2(seq, 256) from seq_1_to_200000", form->runButton);
  startExport(path);
  ASSERT_TRUE(form->exportRunning());
  dialogs.questionAnswers = {true};
  EXPECT_FALSE(form->close()) << "the window stays until the export has ended";
  EXPECT_EQ(dialogs.texts("question"), QStringList{"An export is running. Stop it and close?"});
  EXPECT_EQ(dialogs.questionButtons, (QStringList{"Stop and close", "Keep working"}));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10000)) << "the window did not close";
  EXPECT_FALSE(form->exportRunning());
  QFile kept(path);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "the old workbook");
}

// A statement the server works on for long holds nothing of the window: it goes on answering
// (its timers fire and it repaints), Stop ends the statement within a second with no error box,
// and the same session goes on with the next statement.
TEST_F(ConsoleWindowTest, ALongStatementLeavesTheWindowAnsweringAndStopEndsIt) {
  for (QPushButton* button : {form->runButton, form->executeButton}) {
    SCOPED_TRACE(button->text().toStdString());
    form->sqlEdit->setPlainText("select sleep(10)");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(form->statementRunning());
    EXPECT_TRUE(form->stopButton->isEnabled());
    EXPECT_FALSE(form->runButton->isEnabled());
    EXPECT_FALSE(form->executeButton->isEnabled());

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    struct PaintCounter : QObject {
      int paints = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
      }
    } counter;
    form->statusPanel->installEventFilter(&counter);
    form->statusPanel->update();
    QTest::qWait(400);
    EXPECT_GE(ticks, 10) << "the event loop turned while the server worked";
    EXPECT_GE(counter.paints, 1) << "the window repainted";
    EXPECT_TRUE(form->statementRunning());

    QElapsedTimer sinceStop;
    sinceStop.start();
    QTest::mouseClick(form->stopButton, Qt::LeftButton);
    ASSERT_TRUE(vardelo::testing::statementEnds(*form, 5000));
    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
    EXPECT_EQ(form->statusPanel->text(), " Stopped");
    EXPECT_TRUE(form->runButton->isEnabled());
    EXPECT_FALSE(form->stopButton->isEnabled());
    form->statusPanel->removeEventFilter(&counter);
  }
  run("select 1", form->runButton);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(cell(0, 0), "1");
}

// The console works from the keyboard: F5 and Ctrl+Enter run, Ctrl+Shift+Enter executes, and
// the status panel says how many rows came or were changed.
TEST_F(ConsoleWindowTest, KeyboardRunsAndExecutesAndTheStatusCounts) {
  QApplication::setActiveWindow(form.get());  // shortcuts reach the active window only
  form->sqlEdit->setFocus();
  form->sqlEdit->setPlainText("drop table if exists console_keys");
  QTest::keyClick(form->sqlEdit, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  form->sqlEdit->setPlainText("create table console_keys (id int)");
  QTest::keyClick(form->sqlEdit, Qt::Key_Enter, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  form->sqlEdit->setPlainText("insert into console_keys values (1), (2), (3)");
  QTest::keyClick(form->sqlEdit, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes.front().text.toStdString();
  EXPECT_EQ(form->statusPanel->text(), " Rows affected: 3");
  EXPECT_EQ(form->sqlEdit->toPlainText(), "insert into console_keys values (1), (2), (3)") << "no line break typed";

  form->sqlEdit->setPlainText("select id from console_keys order by id");
  QTest::keyClick(form->sqlEdit, Qt::Key_F5);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  EXPECT_EQ(form->resultGrid->model()->rowCount(), 3);
  EXPECT_EQ(form->statusPanel->text(), " Rows: 3");
  form->sqlEdit->setPlainText("select id from console_keys where id > 1");
  QTest::keyClick(form->sqlEdit, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  EXPECT_EQ(form->resultGrid->model()->rowCount(), 2);
  EXPECT_EQ(form->statusPanel->text(), " Rows: 2");

  // A large result is read on as the grid is scrolled or ahead of it: the count follows.
  form->sqlEdit->setPlainText("select seq from seq_1_to_200000");
  QTest::keyClick(form->sqlEdit, Qt::Key_F5);
  ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  EXPECT_TRUE(form->statusPanel->text().startsWith(" Rows read: ")) << form->statusPanel->text().toStdString();
  form->resultGrid->scrollToBottom();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->statusPanel->text() == " Rows: 200000"; }, 60000))
      << form->statusPanel->text().toStdString();

  // A shortcut whose button is off says why: Convert without a workbook, Preview likewise.
  form->pages->setCurrentWidget(form->importPage);
  form->fieldList->setFocus();
  QTest::keyClick(form->fieldList, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(form->statusPanel->text(), " Choose a workbook first (Ctrl+O)");
  QTest::keyClick(form->fieldList, Qt::Key_F3);
  EXPECT_EQ(form->statusPanel->text(), " Preview needs a workbook and its fields (Ctrl+O)");
  form->pages->setCurrentWidget(form->consolePage);

  // Browse from anywhere in the window; the picture buttons are in the tab order.
  QTest::keyClick(form->sqlEdit, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(form->browseButton->focusPolicy() & Qt::TabFocus);
  EXPECT_NE(form->convertButton->toolTip().indexOf("Ctrl+Enter"), -1);
}
