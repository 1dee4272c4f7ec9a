// The connection boxes survive a restart: the host, database and user in main.ini beside the
// program, the password in the keyring (run through scripts/test, which starts one).
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include "Unit1.h"
#include "scripted_dialogs.h"
#include "settings/password_store.h"

using vardelo::app::TForm1;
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
    TForm1 form({&dialogs, programDir.path(), &store});
    EXPECT_EQ(form.Edit01->text(), "localhost");
    EXPECT_EQ(form.Edit04->text(), "");
    form.Edit01->setText("db.example:3307");
    form.Edit02->setText("sales");
    form.Edit03->setText("clerk");
    form.Edit04->setText(secret);
  }
  const QString ini = readAll(programDir.filePath("main.ini"));
  EXPECT_TRUE(ini.contains("[system]"));
  EXPECT_TRUE(ini.contains("sHost=db.example:3307"));
  EXPECT_FALSE(ini.contains(secret)) << ini.toStdString();
  EXPECT_FALSE(ini.contains("spass", Qt::CaseInsensitive));
  {
    TForm1 form({&dialogs, programDir.path(), &store});
    EXPECT_EQ(form.Edit01->text(), "db.example:3307");
    EXPECT_EQ(form.Edit02->text(), "sales");
    EXPECT_EQ(form.Edit03->text(), "clerk");
    EXPECT_EQ(form.Edit04->text(), secret);
    form.Edit04->clear();  // an empty box removes the entry
  }
  EXPECT_FALSE(store.load().has_value());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST(SettingsWindow, AnUnwritableSettingsFileIsReportedWhileTheProgramCloses) {
  QTemporaryDir dir;
  // The program's folder is a file, so main.ini cannot be written (also as root).
  const QString notAFolder = dir.filePath("program");
  QFile file(notAFolder);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ScriptedDialogs dialogs;
  vardelo::settings::PasswordStore store("Vardelo test", QUuid::createUuid().toString());
  auto form = std::make_unique<TForm1>(vardelo::app::FormServices{&dialogs, notAFolder, &store});
  form->Edit04->setText("not saved");
  form.reset();
  ASSERT_EQ(dialogs.texts("error").size(), 1);
  EXPECT_EQ(dialogs.texts("error")[0], "Unable to write to " + notAFolder + "/main.ini.");
  EXPECT_FALSE(store.load().has_value()) << "settings after the failing key are not saved";
}
