// The connection boxes survive a restart: the host, database and user in main.ini beside the
// program, the password in the keyring (run through scripts/test, which starts one).
#include <gtest/gtest.h>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include "app/main_window.h"
#include "scripted_dialogs.h"
#include "settings/password_store.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;

namespace {

QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(SettingsWindow, BoxesComeBackAtTheNextStartAndThePasswordStaysInTheKeyring) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_FAIL() << "no keyring: run through scripts/test";
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  // A key of the test's own keeps the user's real entry out of reach.
  vardelo::settings::PasswordStore store("Vardelo test", QUuid::createUuid().toString());
  const QString secret = "pa'ss=wörd;" + QUuid::createUuid().toString();
  {
    MainWindow form({&dialogs, programDir.path(), &store});
    EXPECT_EQ(form.hostEdit->text(), "localhost");
    EXPECT_EQ(form.passwordEdit->text(), "");
    form.hostEdit->setText("db.example:3307");
    form.databaseEdit->setText("sales");
    form.userEdit->setText("clerk");
    form.passwordEdit->setText(secret);
    form.ifExistsCombo->setCurrentText("Add the rows");
    form.cellTitleCheck->setChecked(false);
  }
  const QString ini = readAll(programDir.filePath("main.ini"));
  EXPECT_TRUE(ini.contains("[system]"));
  EXPECT_TRUE(ini.contains("sHost=db.example:3307"));
  EXPECT_TRUE(ini.contains("sIfExists=add"));
  EXPECT_TRUE(ini.contains("bCellTitle=0"));
  EXPECT_FALSE(ini.contains(secret)) << ini.toStdString();
  EXPECT_FALSE(ini.contains("spass", Qt::CaseInsensitive));
  {
    MainWindow form({&dialogs, programDir.path(), &store});
    EXPECT_EQ(form.hostEdit->text(), "db.example:3307");
    EXPECT_EQ(form.databaseEdit->text(), "sales");
    EXPECT_EQ(form.userEdit->text(), "clerk");
    EXPECT_EQ(form.passwordEdit->text(), secret);
    EXPECT_EQ(form.ifExistsCombo->currentText(), "Add the rows");
    EXPECT_FALSE(form.cellTitleCheck->isChecked());
    form.passwordEdit->clear();  // an empty box removes the entry
  }
  EXPECT_FALSE(store.load().has_value());
  EXPECT_TRUE(dialogs.boxes.empty()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text.toStdString());
}

// main.ini is the program's, wherever the dialogs were last: a Browse into a workbook's folder
// (read-only, as a shared data folder may be) changes neither the file the close writes nor
// the one the next start reads. A program folder that takes no new file (here a path under a
// plain file, which holds for root too) sends the settings to the configuration folder.
TEST(SettingsWindow, TheSettingsStayWithTheProgramAfterABrowseElsewhere) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) GTEST_FAIL() << "no keyring: run through scripts/test";
  struct Case {
    const char* name;
    const char* program;  // the program's folder, in the test's folder
    const char* written;  // the folder whose main.ini holds the settings
  };
  for (const Case c : {Case{"a program folder of ours", "program", "program"},
                       Case{"a program folder that takes no file", "plain/program", "config"}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QDir(dir.path()).mkpath("program");
    ASSERT_TRUE(QDir(dir.path()).mkpath("data"));
    const QString data = dir.filePath("data");
    const QString workbook = data + "/sales.xls";
    ASSERT_TRUE(QFile::copy(VARDELO_SOURCE_DIR "/tests/import/fixtures/run_forty_rows.xls", workbook));
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    ScriptedDialogs dialogs;
    vardelo::settings::PasswordStore store("Vardelo test", QUuid::createUuid().toString());
    const vardelo::app::WindowServices services{&dialogs, dir.filePath(c.program), &store, dir.filePath("config")};
    {
      MainWindow form(services);
      dialogs.fileAnswers.push_back(workbook);
      form.onBrowseClicked();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form.workbookReading(); }, 60000));
      ASSERT_EQ(form.openDialogFolder, data);
      form.hostEdit->setText("db.example");
    }
    EXPECT_EQ(dialogs.texts("error"), QStringList{});
    EXPECT_TRUE(readAll(dir.filePath(c.written) + "/main.ini").contains("sHost=db.example"));
    EXPECT_FALSE(QFile::exists(data + "/main.ini"));
    {
      MainWindow form(services);
      EXPECT_EQ(form.openDialogFolder, data) << "the open dialog remembers the workbook's folder";
      EXPECT_EQ(form.hostEdit->text(), "db.example");
    }
    QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

TEST(SettingsWindow, AnUnwritableSettingsFileIsReportedWhileTheProgramCloses) {
  QTemporaryDir dir;
  // The program's folder is a file, so main.ini cannot be written (also as root), and without
  // a configuration folder there is nowhere else for it.
  const QString notAFolder = dir.filePath("program");
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ScriptedDialogs dialogs;
  vardelo::settings::PasswordStore store("Vardelo test", QUuid::createUuid().toString());
  auto form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&dialogs, notAFolder, &store});
  form->passwordEdit->setText("not saved");
  form.reset();
  ASSERT_EQ(dialogs.texts("error").size(), 1);
  EXPECT_EQ(dialogs.texts("error")[0], "Unable to write to " + notAFolder + "/main.ini.");
  EXPECT_FALSE(store.load().has_value()) << "settings after the failing key are not saved";
}

// Without a keyring the user is told once, as the program closes, that the password was not
// remembered and why; it goes into no file instead. Run in a child process without a
// session bus, because the bus connection of this one is made once.
TEST(SettingsWindow, APasswordTheKeyringCannotTakeIsToldOnce) {
  if (qEnvironmentVariableIsSet("VARDELO_NO_KEYRING_CHILD")) {
    QTemporaryDir programDir;
    ScriptedDialogs dialogs;
    vardelo::settings::PasswordStore store("Vardelo test", QUuid::createUuid().toString());
    {
      MainWindow form({&dialogs, programDir.path(), &store});
      form.passwordEdit->setText("typed-once");
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, "plain");
    EXPECT_TRUE(
        dialogs.boxes[0].text.startsWith("The password was not remembered: the desktop keyring could not store it ("))
        << dialogs.boxes[0].text.toStdString();
    EXPECT_FALSE(readAll(programDir.filePath("main.ini")).contains("typed-once"));
    return;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("VARDELO_NO_KEYRING_CHILD", "1");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=SettingsWindow.APasswordTheKeyringCannotTakeIsToldOnce"});
  ASSERT_TRUE(child.waitForFinished(60000)) << "closing hung without a keyring";
  const std::string output = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
