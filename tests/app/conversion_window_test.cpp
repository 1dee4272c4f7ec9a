#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

#include "app/main_window.h"
#include "app/icon_button.h"
#include "app/status_panel.h"
#include "db/query.h"
#include "scripted_dialogs.h"
#include "import/statements.h"
#include "test_server.h"
#include "app/field_list_editor.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;
using Rows = std::vector<std::vector<std::string>>;

namespace {

QString fixture(const char* name) { return QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/") + name; }

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = vardelo::testing::TestServer::fromEnvironment();
    if (!found) GTEST_FAIL() << "no test database: run through scripts/test";
    server = *found;
    server.configure(check);
    check.connect();
    // A database of the test's own: tests run in parallel and use the same file names.
    database = std::string("conv_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    database = database.substr(0, 64);
    check.execute("drop database if exists " + vardelo::import::quoteIdentifier(database));
    check.execute("create database " + vardelo::import::quoteIdentifier(database));
    check.execute("use " + vardelo::import::quoteIdentifier(database));
    form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&dialogs, programDir.path()});
    form->hostEdit->setText(QString::fromStdString(server.hostText()));
    form->databaseEdit->setText(QString::fromStdString(database));
    form->userEdit->setText(QString::fromStdString(server.user));
    form->passwordEdit->setText(QString::fromStdString(server.password));
    form->show();
  }

  // Browse to a copy of the fixture named as the table should be, then Convert.
  QString browse(const char* fixtureName, const QString& asName = {}) {
    QString path = fixture(fixtureName);
    if (!asName.isEmpty()) {
      path = programDir.filePath(asName);
      QFile::remove(path);
      EXPECT_TRUE(QFile::copy(fixture(fixtureName), path));
    }
    dialogs.fileAnswers.push_back(path);
    QTest::mouseClick(form->browseButton, Qt::LeftButton);
    return path;
  }
  void pasteFields(const QString& text) {
    QApplication::clipboard()->setText(text);
    form->pasteFieldsAction->trigger();
  }
  void convert() { QTest::mouseClick(form->convertButton, Qt::LeftButton); }

  Rows rows(const std::string& sql) {
    vardelo::db::Query query(check);
    query.setSql({sql});
    query.open();
    Rows out;
    for (query.first(); !query.eof(); query.next()) {
      std::vector<std::string> row;
      for (int i = 0; i < query.fieldCount(); ++i) row.push_back(query.value(i).value_or("NULL"));
      out.push_back(row);
    }
    return out;
  }
  std::string count(const std::string& table) {
    return rows("select count(*) from " + table)[0][0];
  }
  void expectRunControlsEnabled(bool enabled) {
    for (QWidget* w : QList<QWidget*>{form->browseButton, form->fieldGroup, form->connectGroup, form->fileEdit,
                                      form->convertButton, form->runButton, form->executeButton, form->resultGrid})
      EXPECT_EQ(w->isEnabled(), enabled) << w->objectName().toStdString();
  }

  void TearDown() override {
    form.reset();
    if (check.isConnected()) check.execute("drop database if exists " + vardelo::import::quoteIdentifier(database));
  }

  vardelo::testing::TestServer server;
  std::string database;
  vardelo::db::Connection check;
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> form;
};

}  // namespace

TEST_F(ConversionTest, WorkbooksBecomeTables) {
  struct Case {
    const char* file;
    bool cellTitle;
    QString pastedFields;  // empty: the scanned rows
    Rows contents;         // every column, LUP first
    QString lastStatus;
  };
  const std::vector<Case> cases = {
      // A sheet of titles only gives no row (and no count).
      {"run_title_only.xls", true, {}, {}, ""},
      {"run_four_rows.xls", true, {}, {{"1", "n2", "2"}, {"2", "n3", "3"}, {"3", "n4", "4"}, {"4", "n5", "5"}},
       " Record append: 4"},
      {"run_gap_in_a.xls", true, {}, {{"1", "a", "1"}, {"2", "b", "2"}}, " Record append: 2"},
      {"run_gap_in_a.xls", false, {}, {{"1", "Name", "Age"}, {"2", "a", "1"}, {"3", "b", "2"}}, " Record append: 3"},
      // More field rows than filled columns: the extra values are empty texts.
      {"run_gap_in_a.xls", true, "x=TEXT\r\ny=TEXT\r\nz=TEXT\r\n", {{"1", "a", "1", ""}, {"2", "b", "2", ""}},
       " Record append: 2"},
      // Fewer: the columns to the right are not read; empty cells give empty texts.
      {"run_wide.xls", true, "A=TEXT\r\nB=TEXT\r\n", {{"1", "a1", "b1"}, {"2", "a2", ""}}, " Record append: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    form->fileEdit->clear();  // back to "no workbook", so that "Cell title" can change
    form->cellTitleCheck->setChecked(c.cellTitle);
    browse(c.file);
    if (!c.pastedFields.isEmpty()) pasteFields(c.pastedFields);
    QString statusAtClose;
    dialogs.onBox = [&](const ScriptedDialogs::Box& box) {
      if (box.kind != "information") return;
      statusAtClose = form->statusPanel->text();
      expectRunControlsEnabled(false);
    };
    dialogs.boxes.clear();
    convert();
    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.boxes.front().text.toStdString();
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(dialogs.boxes[0].text, "Conversion successful!");
    EXPECT_EQ(statusAtClose, c.lastStatus);
    EXPECT_EQ(form->statusPanel->text(), "");
    expectRunControlsEnabled(true);
    const std::string table = vardelo::import::quoteIdentifier(QFileInfo(c.file).completeBaseName().toStdString());
    EXPECT_EQ(rows("select * from " + table + " order by LUP"), c.contents);
  }
}

TEST_F(ConversionTest, NamesFromOutsideStayNames) {
  // The file and its fields are named with backquotes, quotes, semicolons and SQL text.
  browse("run_wide.xls", "x`; drop table t; --.xls");
  check.execute("create table if not exists t (a int)");
  pasteFields("First name=TEXT\r\nit's `q`; drop table t; --=TEXT\r\nwhat?:x=TEXT\r\n");
  convert();
  ASSERT_EQ(dialogs.texts("information"), QStringList{"Conversion successful!"});
  const Rows columns = rows(
      "select column_name from information_schema.columns where table_schema = database() "
      "and table_name = 'x`; drop table t; --' order by ordinal_position");
  EXPECT_EQ(columns, (Rows{{"LUP"}, {"First name"}, {"it's `q`; drop table t; --"}, {"what?:x"}}));
  EXPECT_EQ(count("`x``; drop table t; --`"), "2");
  EXPECT_EQ(count("t"), "0") << "table t is still there";

  const std::vector<std::pair<QString, std::string>> files = {{"Sales 2009.xls", "`Sales 2009`"},
                                                              {"data.old.xls", "`data.old`"}};
  for (const auto& [file, table] : files) {
    form->fileEdit->clear();
    browse("run_four_rows.xls", file);
    convert();
    EXPECT_EQ(count(table), "4") << file.toStdString();
  }
}

TEST_F(ConversionTest, ValuesAreStoredExactlyAsDisplayed) {
  browse("run_values.xls");
  convert();
  ASSERT_EQ(dialogs.texts("information"), QStringList{"Conversion successful!"});
  const Rows expected = {
      {"it's \"quoted\"", "1,234,567.89", "2009-03-14"},
      {"back\\slash; drop table t; --", "-0.50", "1999-12-31"},
      {"line\nbreak", "100,000,000,000,000,000,000.00", "2024-02-29"},
      {"Grüße ☃ 日本", "0.00", "1900-03-01"},
  };
  EXPECT_EQ(rows("select Text, Number, Date from run_values order by LUP"), expected);
}

TEST_F(ConversionTest, CancelEndsTheRunAtTheNextPump) {
  browse("run_forty_rows.xls");
  // By the button and by Escape; Ctrl+Enter starts the second run as Convert does.
  struct Case {
    const char* name;
    std::function<void()> cancel;
    std::function<void()> start;
  };
  const std::vector<Case> cases = {
      {"the button", [&] { QTest::mouseClick(form->cancelButton, Qt::LeftButton); }, [&] { convert(); }},
      {"Escape", [&] { QTest::keyClick(form.get(), Qt::Key_Escape); },
       [&] { QTest::keyClick(form->fileEdit, Qt::Key_Return, Qt::ControlModifier); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.boxes.clear();
    QString statusAtCancel;
    // The first timer fires at the pump before the first row; the click it queues is then
    // handled at the next pump, after sheet row 13.
    QTimer::singleShot(0, form.get(), [&] {
      QTimer::singleShot(0, form.get(), [&] {
        statusAtCancel = form->statusPanel->text();
        c.cancel();
      });
    });
    c.start();
    EXPECT_EQ(statusAtCancel, " Record append: 12");
    EXPECT_EQ(dialogs.texts("information"), QStringList{"User abort!"});
    EXPECT_EQ(count("run_forty_rows"), "12");

    // The next run starts with the flag cleared, and Escape outside a run does nothing.
    dialogs.boxes.clear();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    convert();
    EXPECT_EQ(dialogs.texts("information"), QStringList{"Conversion successful!"});
    EXPECT_EQ(count("run_forty_rows"), "40");
  }
}


