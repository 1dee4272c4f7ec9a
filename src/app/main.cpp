#include <QApplication>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "settings/password_store.h"
#include "settings/settings_location.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vardelo");
  // No display name: the desktop would append it to every window title.
  QApplication::setWindowIcon(QIcon(":/icons/vardelo.svg"));

  vardelo::app::DesktopDialogs dialogs;
  int status = 0;
  {
    vardelo::settings::PasswordStore passwordStore;
    vardelo::app::MainWindow form({&dialogs, QCoreApplication::applicationDirPath(), &passwordStore,
                                   QString::fromStdString(vardelo::settings::userConfigFolder())});
    form.show();
    status = QApplication::exec();
  }  // the window's destruction saves the settings, after the event loop has ended
  return status;
}
