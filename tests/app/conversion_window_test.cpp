#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <iostream>
#include <sstream>

#include <functional>

#include "app/connection_dialog.h"
#include "app/field_list_editor.h"
#include "app/icon_button.h"
#include "app/connection_group.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "console/result_model.h"
#include "corpus_files.h"
#include "db/query.h"
#include "import/statements.h"
#include "own_server.h"
#include "query_rows.h"
#include "reference_csv.h"
#include "scripted_dialogs.h"
#include "statement_wait.h"
#include "test_server.h"
#include "tool_run.h"
#include "workbook/workbook.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;
using Rows = std::vector<std::vector<std::string>>;

namespace {

QString fixture(const char* name) { return QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/") + name; }

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vardelo::testing::connectToOwnDatabase(server, check, "conv_", database));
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->workbookReading(); }, 60000));
    return path;
  }
  void pasteFields(const QString& text) {
    QApplication::clipboard()->setText(text);
    form->pasteFieldsAction->trigger();
  }
  // The information boxes with the figures of "Conversion successful! N rows in `t`." left
  // out: most tests check what else a box says, and the texts' own test the figures.
  QStringList informationWithoutFigures() const {
    static const QRegularExpression figures(QStringLiteral("^Conversion successful! [\\d,]+ rows? in `(?:[^`]|``)*`\\."));
    QStringList texts = dialogs.texts("information");
    for (QString& text : texts) text.replace(figures, QStringLiteral("Conversion successful!"));
    return texts;
  }
  // Clicks Convert and waits for the run on its worker to end, boxes answered.
  void convert() {
    startConvert();
    waitForTheRun();
  }
  void startConvert() { QTest::mouseClick(form->convertButton, Qt::LeftButton); }
  // Also until the run's thread has dropped the table it replaced, after the closing box, and
  // a workbook read again at the user's word is read.
  void waitForTheRun(int timeoutMs = 120000) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return !form->conversionRunning() && form->findChildren<vardelo::import::ConversionWorker*>().isEmpty() &&
                 !form->workbookReading();
        },
        timeoutMs))
        << "the run did not end";
  }

  Rows rows(const std::string& sql) { return vardelo::testing::rows(check, sql); }
  std::string count(const std::string& table) { return rows("select count(*) from " + table)[0][0]; }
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

// A new user's workbooks of today: an .xlsx and an .ods from the corpus become tables that hold
// what the reference spreadsheet shows.
TEST_F(ConversionTest, NewerWorkbooksBecomeTablesOfWhatTheyShow) {
  VARDELO_REQUIRE_CORPUS();
  const std::vector<std::pair<std::string, QString>> workbooks = {
      {"xlsx/calamine/readings.xlsx", "corpus_readings.xlsx"},
      {"ods/readods/starwars.ods", "corpus_starwars.ods"},
  };
  for (const auto& [relative, copyName] : workbooks) {
    SCOPED_TRACE(relative);
    const std::string source = std::string(VARDELO_CORPUS_DIR) + "/../" + relative;
    const QString path = programDir.filePath(copyName);
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(source), path));
    dialogs.boxes.clear();
    dialogs.fileAnswers.push_back(path);
    QTest::mouseClick(form->browseButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->workbookReading(); }, 60000));
    std::ifstream in(source + ".shown.csv", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto shown = vardelo::workbook::test::parseCsv(text.str());
    const int fields = form->fieldList->fields().count();
    ASSERT_GT(fields, 2);
    for (int k = 0; k < fields; ++k) EXPECT_EQ(form->fieldList->fields().name(k).toStdString(), shown[0][k]);
    convert();
    EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
    std::string columns;
    for (int k = 0; k < fields; ++k) columns += (k ? ", `" : "`") + shown[0][k] + "`";
    const std::string table = QFileInfo(copyName).completeBaseName().toStdString();
    const Rows stored = rows("select " + columns + " from " + table + " order by LUP");
    ASSERT_EQ(stored.size(), shown.size() - 1);
    for (std::size_t r = 1; r < shown.size(); ++r)
      for (int k = 0; k < fields; ++k)
        EXPECT_EQ(stored[r - 1][std::size_t(k)], std::size_t(k) < shown[r].size() ? shown[r][std::size_t(k)] : "")
            << "row " << r << ", field " << k;
  }
}

}  // namespace

TEST_F(ConversionTest, WorkbooksBecomeTables) {
  struct Case {
    const char* file;
    bool cellTitle;
    QString pastedFields;  // empty: the scanned rows
    Rows contents;         // every column, LUP first
    QString lastStatus;
    QString question = {};  // what the check asks, answered "Convert anyway"; empty: nothing
  };
  // The question comes once the rows are stored, and says how many.
  auto gapQuestion = [](int stored) {
    return QString("The conversion stops at row 4, whose cell A is empty: 1 row below it will not be converted.\n\n"
                   "%1 rows stored in the new table so far; the old table is replaced only once every row is stored.")
        .arg(stored);
  };
  const std::vector<Case> cases = {
      // A sheet of titles only gives no row (and no count).
      {"run_title_only.xls", true, {}, {}, ""},
      {"run_four_rows.xls",
       true,
       {},
       {{"1", "n2", "2"}, {"2", "n3", "3"}, {"3", "n4", "4"}, {"4", "n5", "5"}},
       " Record append: 4 of 4"},
      {"run_gap_in_a.xls", true, {}, {{"1", "a", "1"}, {"2", "b", "2"}}, " Record append: 2 of 2", gapQuestion(2)},
      {"run_gap_in_a.xls",
       false,
       {},
       {{"1", "Name", "Age"}, {"2", "a", "1"}, {"3", "b", "2"}},
       " Record append: 3 of 3",
       gapQuestion(3)},
      // More field rows than filled columns: the extra values are empty texts.
      {"run_gap_in_a.xls",
       true,
       "x=TEXT\r\ny=TEXT\r\nz=TEXT\r\n",
       {{"1", "a", "1", ""}, {"2", "b", "2", ""}},
       " Record append: 2 of 2",
       gapQuestion(2)},
      // Fewer: the columns to the right are not read; empty cells give empty texts.
      {"run_wide.xls", true, "A=TEXT\r\nB=TEXT\r\n", {{"1", "a1", "b1"}, {"2", "a2", ""}}, " Record append: 2 of 2"},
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
      expectRunControlsEnabled(true);
    };
    dialogs.boxes.clear();
    if (!c.question.isEmpty()) dialogs.questionAnswers = {true};
    convert();
    if (!c.question.isEmpty()) {
      ASSERT_EQ(dialogs.texts("question"), QStringList{c.question});
      dialogs.boxes.erase(dialogs.boxes.begin());
    }
    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.boxes.front().text.toStdString();
    EXPECT_EQ(dialogs.boxes[0].kind, "information");
    EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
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
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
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
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  const Rows expected = {
      {"it's \"quoted\"", "1,234,567.89", "2009-03-14"},
      {"back\\slash; drop table t; --", "-0.50", "1999-12-31"},
      {"line\nbreak", "100,000,000,000,000,000,000.00", "2024-02-29"},
      {"Grüße ☃ 日本", "0.00", "1900-03-01"},
  };
  EXPECT_EQ(rows("select Text, Number, Date from run_values order by LUP"), expected);
}

// The run holds on the server (a lock on the table keeps its swap waiting) until Cancel: the
// status says so at once, the statement in flight ends, and the old table is as it was.
TEST_F(ConversionTest, CancelEndsTheStatementInFlightAndKeepsTheOldTable) {
  browse("run_forty_rows.xls");
  convert();
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  // By the button and by Escape.
  struct Case {
    const char* name;
    std::function<void()> cancel;
    std::function<void()> start;
  };
  const std::vector<Case> cases = {
      {"the button", [&] { QTest::mouseClick(form->cancelButton, Qt::LeftButton); }, [&] { startConvert(); }},
      {"Escape", [&] { QTest::keyClick(form.get(), Qt::Key_Escape); }, [&] { startConvert(); }},
  };
  // A lock on the test's own table, which other tests running meanwhile do not meet.
  vardelo::db::Connection locker;
  server.configure(locker);
  locker.database = database;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.boxes.clear();
    locker.execute("lock tables run_forty_rows read");
    // About, shown in the case before, took the activation that Escape needs.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    c.start();
    // The window answers while the run waits on the server: About opens and closes.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return rows(
                     "select count(*) from information_schema.processlist where db = database() and info like "
                     "'rename table%' and state like '%lock%'")[0][0] == "1";
        },
        20000))
        << "the run's swap never waited for the lock";
    ASSERT_TRUE(form->conversionRunning()) << (dialogs.boxes.empty() ? "" : dialogs.boxes[0].text.toStdString());
    QTest::mouseClick(form->aboutButton, Qt::LeftButton);
    EXPECT_EQ(dialogs.modalCount, 1 + (c.name == std::string("Escape")));
    QElapsedTimer cancelled;
    cancelled.start();
    c.cancel();
    EXPECT_EQ(form->statusPanel->text(), " Cancelling\u2026");
    waitForTheRun(10000);
    const qint64 ms = cancelled.elapsed();
    std::cout << "cancel to end: " << ms << " ms\n";
    EXPECT_LT(ms, 3000) << "Cancel must end the statement in flight, not wait for the lock";
    locker.execute("unlock tables");
    ASSERT_EQ(dialogs.texts("information").size(), 1);
    EXPECT_EQ(dialogs.texts("information")[0],
              "User abort!\n\nNothing was changed: the table `run_forty_rows` still holds its 40 rows.");
    EXPECT_EQ(count("run_forty_rows"), "40");
    expectRunControlsEnabled(true);
    EXPECT_EQ(form->statusPanel->text(), "");

    // The next run starts with the flag cleared, and Escape outside a run does nothing.
    dialogs.boxes.clear();
    QTest::keyClick(form.get(), Qt::Key_Escape);
    convert();
    EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
    EXPECT_EQ(count("run_forty_rows"), "40");
  }
}

// Closing the window while a run waits on the server asks first: "Keep working" lets the run
// finish, "Stop and close" cancels it and the window closes once it has ended.
TEST_F(ConversionTest, ClosingDuringARunAsksAndStopsTheRun) {
  browse("run_forty_rows.xls");
  convert();
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  // A lock on the test's own table keeps the run's drop waiting.
  vardelo::db::Connection locker;
  server.configure(locker);
  locker.database = database;
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop and close" : "Keep working");
    dialogs.boxes.clear();
    locker.execute("lock tables run_forty_rows read");
    startConvert();
    ASSERT_TRUE(form->conversionRunning());
    dialogs.questionAnswers = {stop};
    EXPECT_FALSE(form->close()) << "the window stays while the run is going";
    EXPECT_EQ(dialogs.texts("question"), QStringList{"A conversion is running. Stop it and close?"});
    EXPECT_EQ(dialogs.questionButtons, (QStringList{"Stop and close", "Keep working"}));
    if (stop) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000)) << "the window did not close";
      EXPECT_FALSE(form->conversionRunning());
      EXPECT_TRUE(dialogs.texts("information").isEmpty()) << "no box for a window that closes";
      locker.execute("unlock tables");
    } else {
      EXPECT_TRUE(form->isVisible());
      locker.execute("unlock tables");
      waitForTheRun();
      EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
      EXPECT_EQ(count("run_forty_rows"), "40");
    }
  }
}

// What the console does to its session stays there: a conversion after SET NAMES latin1, USE
// of another database and an open transaction stores every character exactly, in the database
// the box names, on a server that takes local files and on one that does not.
TEST_F(ConversionTest, TheConsolesSessionNeverReachesAConversion) {
  vardelo::testing::OwnServer noLocalFiles("--local-infile=0");
  struct Target {
    const char* what;
    QString host, user, password;
    vardelo::db::Connection* check;
  };
  vardelo::db::Connection ownCheck;
  ownCheck.hostName = noLocalFiles.hostText();
  ownCheck.database = "test";
  ownCheck.user = "root";
  ownCheck.connect();
  const std::vector<Target> targets = {
      {"local files on", QString::fromStdString(server.hostText()), QString::fromStdString(server.user),
       QString::fromStdString(server.password), &check},
      {"local files off", QString::fromStdString(noLocalFiles.hostText()), "root", "", &ownCheck},
  };
  const QString path = browse("run_values.xls", "session_values.xls");
  for (const Target& t : targets) {
    SCOPED_TRACE(t.what);
    const std::string db = t.check == &check ? database : "test";
    t.check->execute("create database if not exists other_db");
    form->hostEdit->setText(t.host);
    form->databaseEdit->setText(QString::fromStdString(db));
    form->userEdit->setText(t.user);
    form->passwordEdit->setText(t.password);
    dialogs.boxes.clear();
    for (const char* sql : {"set names latin1", "use other_db", "set sql_mode = ''", "start transaction"}) {
      form->sqlEdit->setPlainText(sql);
      QTest::mouseClick(form->executeButton, Qt::LeftButton);
      ASSERT_TRUE(vardelo::testing::statementEnds(*form));
    }
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.boxes[0].text.toStdString();
    convert();
    ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
    vardelo::db::Query stored(*t.check);
    stored.setSql({"select Text from " + vardelo::import::quoteIdentifier(db) + ".session_values where LUP = 4"});
    stored.open();
    EXPECT_EQ(stored.value(0).value_or(""), "Grüße ☃ 日本");
    stored.close();
    vardelo::db::Query other(*t.check);
    other.setSql({"select count(*) from information_schema.tables where table_schema = 'other_db'"});
    other.open();
    EXPECT_EQ(other.value(0).value_or(""), "0") << "the run went where the console's USE pointed";
    other.close();
    t.check->execute("drop database other_db");
  }
  QFile::remove(path);
}

TEST_F(ConversionTest, ADeletedFileOrAnEmptySheetIsSaidAndNothingIsSent) {
  const QString path = browse("run_title_only.xls", "gone.xls");
  QFile::remove(path);
  convert();
  EXPECT_EQ(dialogs.texts("error"), QStringList{"The file " + path + " no longer exists."});
  EXPECT_TRUE(form->convertButton->isEnabled());
  EXPECT_FALSE(form->connection.isConnected()) << "nothing was even connected";

  // An empty sheet is said to be empty, not taken for a field without a name.
  browse("scan_empty.xls");
  dialogs.boxes.clear();
  convert();
  EXPECT_EQ(dialogs.texts("error"), QStringList{"The sheet \"Sheet1\" is empty."});
}

TEST_F(ConversionTest, FailuresAndWhatTheyLeave) {
  struct Case {
    const char* file;
    QString fields;
    QStringList plain;      // the create's message, shown in a plain box
    QString errorStart;     // the default error box; empty: none
    QString errorContains;  // ... and what it says of the table
    std::string rowsLeft;   // rows in the table afterwards ("none": no table)
  };
  // A failed create ends the run after its message: no insert, no further box.
  const std::vector<Case> cases = {
      // Names the server would refuse end the run before anything is sent.
      {"run_four_rows.xls",
       "Name=INTEGER\r\nNAME=TEXT\r\nLUP=INT\r\nAge =INT\r\n=INT\r\n" + QString(65, 'x') + "=INT\r\n",
       {},
       "The fields \"Name\" and \"NAME\" have the same name.\n"
       "The field \"LUP\" has the name of the row number column LUP.\n"
       "The field \"Age \" ends in a blank.\n"
       "Field row 5 has no name.\n"
       "The field \"" +
           QString(65, 'x') + "\" is longer than 64 characters.",
       "",
       "none"},
      // A type that is not one ends the run before anything is sent.
      {"run_four_rows.xls",
       "Name=TEXT) SELECT 'PWNED' AS x -- =VARCHAR(250)\r\n",
       {},
       "The field \"Name\" has the type \"TEXT) SELECT 'PWNED' AS x -- =VARCHAR(250)\", which is not a column type",
       "",
       "none"},
      // Strict mode rejects "three": nothing is made, no closing box.
      {"run_strict.xls",
       "Amount=INTEGER\r\n",
       {},
       "SQL Error: Incorrect integer value: 'three'",
       "\n\nNothing was changed: no table `run_strict` was created.",
       "none"},
      // A type the parser takes but the server refuses for a column: its own words, plainly,
      // and no table.
      {"run_four_rows.xls",
       "Name=CHAR(300)\r\nAge=INT\r\n",
       {"SQL Error: Column length too big for column 'Name' (max = 255); use BLOB or TEXT instead"},
       "",
       "",
       "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    form->fileEdit->clear();
    browse(c.file);
    pasteFields(c.fields);
    dialogs.boxes.clear();
    // Convert anyway: what the server does with the value is the point here.
    dialogs.questionAnswers = {true};
    dialogs.onBox = [&](const ScriptedDialogs::Box& box) {
      if (box.kind != "error") return;
      EXPECT_EQ(form->statusPanel->text(), "") << "clean-ups run before the error box";
      expectRunControlsEnabled(true);
    };
    convert();
    EXPECT_EQ(dialogs.texts("plain"), c.plain);
    EXPECT_TRUE(dialogs.texts("information").isEmpty());
    if (c.errorStart.isEmpty()) {
      EXPECT_TRUE(dialogs.texts("error").isEmpty());
    } else {
      ASSERT_EQ(dialogs.texts("error").size(), 1);
      const QString error = dialogs.texts("error")[0];
      EXPECT_TRUE(error.startsWith(c.errorStart)) << error.toStdString();
      EXPECT_TRUE(error.contains(c.errorContains)) << error.toStdString();
    }
    const std::string table = QFileInfo(c.file).completeBaseName().toStdString();
    const std::string exists =
        rows("select count(*) from information_schema.tables where table_schema = database() and table_name = '" +
             table + "'")[0][0];
    EXPECT_EQ(exists == "0" ? "none" : count(table), c.rowsLeft);
  }
}

// A value the server refuses, on a strict server and on one without strict mode.
TEST_F(ConversionTest, WhatTheServerMakesOfAValueIsTold) {
  struct Case {
    const char* what;
    const char* portVariable;
    const char* file;
    Rows contents;         // LUP and the column, in order
    QString errorStart;    // empty: the run succeeds
    QString changed = {};  // the closing box's second line, if any
  };
  const QString column = QString("`%1`.`run_reject_in_group`.`Amount`").arg(QString::fromStdString(database));
  const std::vector<Case> cases = {
      // A value rejected in the middle of a group of rows: the server's message for that row,
      // naming the user's table, and no table made.
      {"strict",
       "VARDELO_TEST_DB_PORT",
       "run_reject_in_group.xls",
       {},
       "SQL Error: Incorrect integer value: 'bad' for column " + column + " at row 1"},
      // Without strict mode the server stores what it can make of the value, and says so.
      {"lenient",
       "VARDELO_TEST_LENIENT_DB_PORT",
       "run_strict.xls",
       {{"1", "1"}, {"2", "2"}, {"3", "0"}, {"4", "4"}},
       "",
       "\nThe server changed 1 value: sheet row 4, field \"Amount\": Incorrect integer value: 'three' for column " +
           QString(column).replace("run_reject_in_group", "run_strict") + " at row 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = vardelo::testing::TestServer::fromEnvironment(c.portVariable);
    ASSERT_TRUE(target);
    vardelo::db::Connection where;
    target->configure(where);
    where.connect();
    where.execute("create database if not exists " + vardelo::import::quoteIdentifier(database));
    where.execute("use " + vardelo::import::quoteIdentifier(database));
    form->hostEdit->setText(QString::fromStdString(target->hostText()));
    form->fileEdit->clear();
    browse(c.file);
    pasteFields("Amount=INTEGER\r\n");
    dialogs.boxes.clear();
    dialogs.questionAnswers = {true};  // the server's way with the value is the point here
    convert();
    const std::string table = QFileInfo(c.file).completeBaseName().toStdString();
    const Rows contents =
        vardelo::testing::rows(where,
                               "select count(*) from information_schema.tables where table_schema = database() "
                               "and table_name = '" +
                                   table + "'")[0][0] == "1"
            ? vardelo::testing::rows(where, "select LUP, Amount from " + table + " order by LUP")
            : Rows{};
    EXPECT_EQ(contents, c.contents);
    if (c.errorStart.isEmpty()) {
      EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!" + c.changed});
      EXPECT_TRUE(dialogs.texts("error").isEmpty());
    } else {
      EXPECT_TRUE(dialogs.texts("information").isEmpty());
      ASSERT_EQ(dialogs.texts("error").size(), 1);
      EXPECT_TRUE(dialogs.texts("error")[0].startsWith(c.errorStart)) << dialogs.texts("error")[0].toStdString();
    }
    if (where.hostName != server.hostText())
      where.execute("drop database " + vardelo::import::quoteIdentifier(database));
  }
}

// Each Convert and Run goes to the server, database and login that the boxes say at that
// moment, also after an earlier run connected elsewhere.
TEST_F(ConversionTest, EachRunGoesWhereTheBoxesSay) {
  browse("run_four_rows.xls");
  convert();
  ASSERT_EQ(dialogs.texts("information"), QStringList{"Conversion successful! 4 rows in `run_four_rows`."});
  // Marks the first table, so that re-creating it would show.
  check.execute("insert into run_four_rows (Name) values ('first')");

  const std::string second = database + "_2";
  check.execute("drop database if exists " + vardelo::import::quoteIdentifier(second));
  check.execute("create database " + vardelo::import::quoteIdentifier(second));
  auto lenient = vardelo::testing::TestServer::fromEnvironment("VARDELO_TEST_LENIENT_DB_PORT");
  ASSERT_TRUE(lenient);
  vardelo::db::Connection lenientCheck;
  lenient->configure(lenientCheck);
  lenientCheck.connect();
  lenientCheck.execute("drop database if exists " + vardelo::import::quoteIdentifier(second));
  lenientCheck.execute("create database " + vardelo::import::quoteIdentifier(second));

  struct Case {
    const char* what;
    QString host, database, user, password;
    QString error;                             // how the error box starts; empty: success
    vardelo::db::Connection* where = nullptr;  // where the table must be, with 4 rows
  };
  const QString host = QString::fromStdString(server.hostText()), user = QString::fromStdString(server.user),
                password = QString::fromStdString(server.password), secondDb = QString::fromStdString(second);
  const std::vector<Case> cases = {
      {"another database", host, secondDb, user, password, "", &check},
      {"another server", QString::fromStdString(lenient->hostText()), secondDb, user, password, "", &lenientCheck},
      {"a user that does not exist", host, secondDb, "nobody_here", password, "SQL Error: Access denied"},
      {"a wrong password", host, secondDb, user, password + "-wrong", "SQL Error: Access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->hostEdit->setText(c.host);
    form->databaseEdit->setText(c.database);
    form->userEdit->setText(c.user);
    form->passwordEdit->setText(c.password);
    dialogs.boxes.clear();
    convert();
    if (c.error.isEmpty()) {
      EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
      vardelo::db::Query count(*c.where);
      count.setSql({"select count(*) from " + vardelo::import::quoteIdentifier(second) + ".run_four_rows"});
      count.open();
      EXPECT_EQ(count.value(0).value_or(""), "4");
    } else {
      ASSERT_EQ(dialogs.boxes.size(), 1u);
      EXPECT_TRUE(dialogs.texts("error").value(0).startsWith(c.error)) << dialogs.boxes[0].text.toStdString();
    }
    // The console follows the boxes too.
    dialogs.boxes.clear();
    form->sqlEdit->setPlainText("select database(), @@port");
    QTest::mouseClick(form->runButton, Qt::LeftButton);
    ASSERT_TRUE(vardelo::testing::statementEnds(*form));
    if (c.error.isEmpty()) {
      EXPECT_TRUE(dialogs.boxes.empty());
      EXPECT_EQ(form->resultModel->data(form->resultModel->index(0, 0)).toString(), secondDb);
      EXPECT_EQ(form->resultModel->data(form->resultModel->index(0, 1)).toString(), c.host.section(':', 1));
    } else {
      EXPECT_EQ(dialogs.texts("error").size(), 1);
    }
  }
  EXPECT_EQ(count("run_four_rows"), "5") << "the first database's table was left alone";
  check.execute("drop database " + vardelo::import::quoteIdentifier(second));
  lenientCheck.execute("drop database " + vardelo::import::quoteIdentifier(second));
}

// One box at a time: a run that ends while "Stop it and close?" is open closes the question, and
// its closing words come after it, not on top; the window stays for them.
TEST_F(ConversionTest, ARunEndingUnderTheCloseQuestionClosesItAndThenSaysItsWords) {
  browse("run_forty_rows.xls");
  convert();
  vardelo::db::Connection locker;
  server.configure(locker);
  locker.database = database;
  locker.execute("lock tables run_forty_rows read");
  dialogs.boxes.clear();
  startConvert();
  ASSERT_TRUE(form->conversionRunning());
  bool endedUnderTheQuestion = false;
  dialogs.whileQuestionOpen = [&] {
    locker.execute("unlock tables");
    endedUnderTheQuestion = QTest::qWaitFor([&] { return !form->conversionRunning(); }, 10000);
    EXPECT_TRUE(dialogs.texts("information").isEmpty()) << "no box on top of the question";
  };
  dialogs.questionAnswers = {true};
  EXPECT_FALSE(form->close());
  dialogs.whileQuestionOpen = nullptr;
  EXPECT_TRUE(endedUnderTheQuestion);
  EXPECT_EQ(dialogs.questionsClosed, 1);
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_EQ(dialogs.boxes[0].kind, "question");
  EXPECT_EQ(dialogs.boxes[1].text, "Conversion successful! 40 rows in `run_forty_rows`.");
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(count("run_forty_rows"), "40");
}

// The "Secure connection" choice and the files of "More..." reach the run and the console: a
// login that requires a client certificate stores its rows over TLS with the server verified,
// and a CA that did not sign the server's certificate is refused in those words.
TEST_F(ConversionTest, TheSecureConnectionChoiceReachesTheRunAndTheConsole) {
  const auto tls = vardelo::testing::TlsTestServer::fromEnvironment();
  if (!tls) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  vardelo::db::Connection tlsCheck;
  tls->server.configure(tlsCheck);
  tlsCheck.connect();
  const std::string tlsDatabase = vardelo::testing::makeTestDatabase(tlsCheck, "conv_tls_");
  tlsCheck.execute("grant all on " + vardelo::import::quoteIdentifier(tlsDatabase) + ".* to vardelo_x509@'%'");
  form->hostEdit->setText(QString::fromStdString(tls->server.hostText()));
  form->databaseEdit->setText(QString::fromStdString(tlsDatabase));
  form->userEdit->setText("vardelo_x509");
  form->passwordEdit->setText(QString::fromStdString(tls->server.password));
  form->tlsCombo->setCurrentIndex(form->tlsCombo->findText("Required, verify the server"));
  browse("run_four_rows.xls");

  for (const char* ca : {"other-ca.pem", "ca.pem"}) {
    SCOPED_TRACE(ca);
    dialogs.onModal = [&](QDialog& dialog) {
      auto* more = qobject_cast<vardelo::app::ConnectionDialog*>(&dialog);
      ASSERT_NE(more, nullptr);
      more->caFileEdit->setText(QString::fromStdString(tls->file(ca)));
      more->certFileEdit->setText(QString::fromStdString(tls->file("client.pem")));
      more->keyFileEdit->setText(QString::fromStdString(tls->file("client.key")));
      if (std::string(ca) == "ca.pem")
        more->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/connection-settings.png"));
    };
    QTest::mouseClick(form->connectionMoreButton, Qt::LeftButton);
    dialogs.onModal = nullptr;
    dialogs.boxes.clear();
    convert();
    if (std::string(ca) == "other-ca.pem") {
      EXPECT_TRUE(dialogs.texts("error").value(0).startsWith("The server's certificate is not signed by the CA in "
                                                              "other-ca.pem"))
          << dialogs.texts("error").join(" | ").toStdString();
      continue;
    }
    EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
    form->grab().save(QStringLiteral(VARDELO_BINARY_DIR "/screenshots/main-tls.png"));
    EXPECT_EQ(vardelo::testing::rows(tlsCheck, "select count(*) from run_four_rows"), Rows{{"4"}});
    form->sqlEdit->setPlainText("show session status like 'Ssl_cipher'");
    QTest::mouseClick(form->runButton, Qt::LeftButton);
    ASSERT_TRUE(vardelo::testing::statementEnds(*form));
    EXPECT_NE(form->resultModel->data(form->resultModel->index(0, 1)).toString(), "");
  }
  tlsCheck.execute("drop database " + vardelo::import::quoteIdentifier(tlsDatabase));
}

// A server stopped and started again between two actions: the next Convert and Run work
// without restarting the program, and while it is down each action shows one box.
TEST_F(ConversionTest, AServerRestartedBetweenRunsIsReconnected) {
  vardelo::testing::OwnServer own;
  form->hostEdit->setText(QString::fromStdString(own.hostText()));
  form->databaseEdit->setText("test");
  form->userEdit->setText("root");
  form->passwordEdit->clear();
  browse("run_four_rows.xls");
  auto runSelect = [&] {
    form->sqlEdit->setPlainText("select count(*) from run_four_rows");
    QTest::mouseClick(form->runButton, Qt::LeftButton);
    ASSERT_TRUE(vardelo::testing::statementEnds(*form));
  };
  convert();
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});

  own.stop();
  own.start();
  dialogs.boxes.clear();
  convert();
  EXPECT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  dialogs.boxes.clear();
  runSelect();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(form->resultModel->data(form->resultModel->index(0, 0)).toString(), "4");

  own.stop();
  dialogs.boxes.clear();
  convert();
  runSelect();
  ASSERT_EQ(dialogs.boxes.size(), 2u) << "one box for each action";
  for (const ScriptedDialogs::Box& box : dialogs.boxes) {
    EXPECT_EQ(box.kind, "error");
    EXPECT_TRUE(box.text.startsWith(QString::fromStdString("No server accepts connections at " + own.hostText())))
        << box.text.toStdString();
  }

  own.start();
  dialogs.boxes.clear();
  runSelect();
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_EQ(form->resultModel->data(form->resultModel->index(0, 0)).toString(), "4");
}

// A value that does not fit its field's type is found before the drop; the box's Cancel, its
// default, leaves the table of the run before as it was.
TEST_F(ConversionTest, TheCheckBoxCancelLeavesTheOldTable) {
  browse("run_strict.xls");
  convert();  // every field VARCHAR(250): "three" fits
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  pasteFields("Amount=INTEGER\r\n");
  dialogs.boxes.clear();
  dialogs.onBox = [&](const ScriptedDialogs::Box&) { expectRunControlsEnabled(false); };
  convert();
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0].kind, "question");
  EXPECT_EQ(dialogs.boxes[0].text,
            "1 value does not fit its field's type:\n"
            "Row 4, \"Amount\": \"three\" as INTEGER: not a number\n\n"
            "2 rows stored in the new table so far; the old table is replaced only once every row is stored.\n"
            "\"Store the rows that fit\" sets 1 row aside in a workbook beside this one, with the reasons.");
  EXPECT_EQ(dialogs.questionButtons, (QStringList{"Convert anyway", "Store the rows that fit", "Cancel"}));
  EXPECT_EQ(rows("select Amount from run_strict order by LUP"), (Rows{{"1"}, {"2"}, {"three"}, {"4"}}));
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}})
      << "the new table is dropped";
  EXPECT_EQ(rows("select data_type from information_schema.columns where table_schema = database() and "
                 "table_name = 'run_strict' and column_name = 'Amount'"),
            Rows{{"varchar"}});
  EXPECT_EQ(form->statusPanel->text(), "");
  expectRunControlsEnabled(true);
}

// Convert anyway goes on as a run without the check: the strict server refuses the value.
TEST_F(ConversionTest, TheCheckBoxConvertAnywayGoesOn) {
  browse("run_strict.xls");
  pasteFields("Amount=INTEGER\r\n");
  dialogs.questionAnswers = {true};
  convert();
  EXPECT_EQ(dialogs.texts("question").size(), 1);
  ASSERT_EQ(dialogs.texts("error").size(), 1);
  EXPECT_TRUE(dialogs.texts("error")[0].startsWith("SQL Error: Incorrect integer value: 'three'"));
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"0"}})
      << "neither the table nor its side table";
}

// Convert reads the workbook that Browse read only while the file is unchanged: one written
// over in place since then is read again. When its titles are no longer those the field list
// was made from, nothing is sent: the user is asked to read it again, and the next Convert
// loads the new sheet under its own fields.
TEST_F(ConversionTest, ConvertReadsAWorkbookWrittenOverSinceBrowse) {
  const QString path = browse("run_four_rows.xls", "written_over.xls");
  auto writeOver = [&](const char* fixtureName) {
    QFile file(path);
    QFile replacement(fixture(fixtureName));
    ASSERT_TRUE(replacement.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_GT(file.write(replacement.readAll()), 0);
  };
  // The same titles, other rows.
  writeOver("run_blank_first_row.xls");
  convert();
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  EXPECT_EQ(count("written_over"), "2");

  // Other titles: Id and Name where Name and Age were.
  writeOver("run_forty_rows.xls");
  dialogs.questionAnswers = {true};
  convert();
  ASSERT_EQ(dialogs.texts("question"),
            QStringList{"The workbook changed since it was read: its titles are now Id, Name, where the fields were "
                        "made from Name, Age. Nothing was sent. Read it again?"});
  EXPECT_EQ(dialogs.questionButtons, (QStringList{"Read it again", "Cancel"}));
  EXPECT_EQ(count("written_over"), "2") << "the table is as it was";
  EXPECT_EQ(form->fieldList->fields().text(), "Id=VARCHAR(250)\r\nName=VARCHAR(250)\r\n");
  convert();
  EXPECT_EQ(dialogs.texts("information").size(), 2);
  EXPECT_EQ(rows("select count(*), max(cast(Id as unsigned)) from written_over"), (Rows{{"40", "41"}}));
}

// The check's third answer through the window: the rows that fit are stored, the others are
// handed back as a workbook beside the sheet, and the closing words say both.
TEST_F(ConversionTest, StoreTheRowsThatFitSetsTheOthersAside) {
  const QString workbook = browse("run_strict.xls", "amounts.xls");
  pasteFields("Amount=INTEGER\r\n");
  dialogs.choiceAnswers = {1, 1};
  convert();
  ASSERT_EQ(dialogs.texts("question").size(), 2);
  EXPECT_EQ(dialogs.texts("question")[1], "Conversion successful!\n3 rows stored; 1 row set aside in amounts - set aside.xlsx.");
  EXPECT_EQ(dialogs.questionButtons, (QStringList{"Open the folder", "OK"}));
  EXPECT_EQ(rows("select LUP, Amount from amounts order by LUP"), (Rows{{"1", "1"}, {"2", "2"}, {"4", "4"}}));
  const QString setAside = programDir.filePath("amounts - set aside.xlsx");
  ASSERT_TRUE(QFileInfo::exists(setAside));
  const auto book = vardelo::workbook::Workbook::open(setAside.toStdString());
  EXPECT_EQ(book->sheet().lastRow(), 2u);
  EXPECT_EQ(book->sheet().displayedText(2, 1), "three");
}

// Cancel while the run waits for the check's question: the rows stored so far go, the old
// table stays whole, also when the question is then answered "Convert anyway".
TEST_F(ConversionTest, CancelAtTheQuestionKeepsTheOldTable) {
  browse("run_strict.xls");
  convert();
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  check.execute("insert into run_strict (Amount) values ('marker')");
  pasteFields("Amount=INTEGER\r\n");
  dialogs.boxes.clear();
  dialogs.questionAnswers = {true};
  dialogs.onBox = [&](const ScriptedDialogs::Box& box) {
    if (box.kind == "question") QTest::mouseClick(form->cancelButton, Qt::LeftButton);
  };
  convert();
  EXPECT_EQ(dialogs.texts("information"),
            QStringList{"User abort!\n\nNothing was changed: the table `run_strict` still holds its 5 rows."});
  EXPECT_EQ(count("run_strict"), "5");
  expectRunControlsEnabled(true);
}

// A file the reader refuses ends the run with its message before the drop; the table named
// after it is not made with the earlier file's columns.
TEST_F(ConversionTest, AnUnreadableWorkbookEndsTheRunBeforeTheDrop) {
  browse("run_four_rows.xls");
  const QString csv = programDir.filePath("renamed.xls");
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Name,Age\na,1\n");
  file.close();
  check.execute("create table renamed (kept int)");
  dialogs.fileAnswers.push_back(csv);
  QTest::mouseClick(form->browseButton, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->workbookReading(); }, 60000));
  ASSERT_EQ(dialogs.texts("error").size(), 1) << "the scan tells first";
  dialogs.boxes.clear();
  convert();
  ASSERT_EQ(dialogs.texts("error").size(), 1);
  EXPECT_TRUE(dialogs.texts("error")[0].contains("renamed.xls")) << dialogs.texts("error")[0].toStdString();
  EXPECT_EQ(rows("select column_name from information_schema.columns where table_schema = database() and "
                 "table_name = 'renamed'"),
            Rows{{"kept"}});
}

// Suggest types, then Convert: the table takes the suggested types and every value arrives,
// without a question.
TEST_F(ConversionTest, SuggestedTypesTakeEveryValue) {
  emit form->fieldListMenu->aboutToShow();
  EXPECT_FALSE(form->suggestTypesAction->isEnabled()) << "no fields yet";
  browse("run_typed.xls");
  emit form->fieldListMenu->aboutToShow();
  ASSERT_TRUE(form->suggestTypesAction->isEnabled());
  form->suggestTypesAction->trigger();
  EXPECT_EQ(form->fieldList->fields().text(),
            "Day=DATE\r\nWhen=DATETIME\r\nAmount=DOUBLE\r\nShare=DOUBLE\r\nCount=MEDIUMINT\r\nFlag=TINYINT\r\n"
            "Zip=CHAR(5)\r\nName=VARCHAR(15)\r\n");
  startConvert();
  emit form->fieldListMenu->aboutToShow();
  EXPECT_FALSE(form->suggestTypesAction->isEnabled()) << "not while a run holds the list";
  waitForTheRun();
  EXPECT_EQ(dialogs.texts("question"), QStringList{});
  ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});
  EXPECT_EQ(rows("select column_type from information_schema.columns where table_schema = database() and "
                 "table_name = 'run_typed' order by ordinal_position"),
            (Rows{{"int(10) unsigned"},
                  {"date"},
                  {"datetime"},
                  {"double"},
                  {"double"},
                  {"mediumint(9)"},
                  {"tinyint(4)"},
                  {"char(5)"},
                  {"varchar(15)"}}));
  EXPECT_EQ(rows("select Day, `When`, Amount, Share, Count, Flag, Zip, Name from run_typed where LUP in (1, 4) "
                 "order by LUP"),
            (Rows{{"2024-02-05", "2024-02-05 18:30:15", "1234.75", "0.125", "1001", "1", "01017", "Zürich 北京"},
                  {"2024-02-29", "2024-02-29 06:00:00", "-0.5", "1.5", "1000000", "1", "99950", "O'Brien \\ \"q\""}}));
}

// A name is edited in the list and the run creates and fills that column.
TEST_F(ConversionTest, AnEditedNameIsTheColumnsName) {
  browse("run_four_rows.xls");
  QTableView* list = form->fieldList;
  const QModelIndex name = list->model()->index(1, 0);
  list->setCurrentIndex(name);
  QTest::keyClick(list, Qt::Key_F2);
  auto* editor = list->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->accessibleName(), "Field name");
  editor->selectAll();
  QTest::keyClicks(editor, "Years");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(form->fieldList->fields().text(), "Name=VARCHAR(250)\r\nYears=VARCHAR(250)\r\n");
  convert();
  EXPECT_EQ(rows("select Years from run_four_rows where LUP = 1"), Rows{{"2"}});
}

// Where the rows go, chosen by the controls' accessible names as a screen reader finds them:
// another table's name, rows added twice, a stop when the table is there, and an added run
// that the user cancels at the question, which leaves the table as it was.
TEST_F(ConversionTest, TheRowsGoWhereTheUserChooses) {
  auto control = [&](const QString& accessibleName) -> QWidget* {
    for (QWidget* w : form->findChildren<QWidget*>())
      if (w->accessibleName() == accessibleName) return w;
    ADD_FAILURE() << "no control named " << accessibleName.toStdString();
    return nullptr;
  };
  auto* table = qobject_cast<QLineEdit*>(control("Table"));
  auto* ifExists = qobject_cast<QComboBox*>(control("If the table exists"));
  ASSERT_TRUE(table && ifExists);
  browse("run_four_rows.xls");
  EXPECT_EQ(table->text(), "run_four_rows");
  pasteFields("Name=VARCHAR(250)\r\nAge=INTEGER\r\n");
  table->setText("orders_2026");
  ifExists->setCurrentText("Add the rows");
  for (const char* holds : {"4", "8"}) {
    dialogs.boxes.clear();
    convert();
    EXPECT_EQ(count("orders_2026"), holds);
  }
  EXPECT_EQ(dialogs.texts("information"),
            QStringList{"Conversion successful!\n4 rows added; the table `orders_2026` now holds 8 rows."});
  EXPECT_EQ(rows("select min(LUP), max(LUP), count(distinct LUP) from orders_2026"), (Rows{{"1", "8", "8"}}));
  // Adding to a table that is there, the list shows the table's own types, read only.
  emit table->editingFinished();
  EXPECT_EQ(form->fieldList->fields().text(), "Name=varchar(250)\r\nAge=int(11)\r\n");
  EXPECT_TRUE(form->fieldList->fields().rowProperties(1)->readOnly);
  ifExists->setCurrentText("Replace it");
  EXPECT_EQ(form->fieldList->fields().text(), "Name=VARCHAR(250)\r\nAge=INTEGER\r\n") << "the user's own list back";
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});

  ifExists->setCurrentText("Stop");
  dialogs.boxes.clear();
  convert();
  EXPECT_EQ(dialogs.texts("information"), QStringList{"The table `orders_2026` exists; nothing was changed."});
  EXPECT_EQ(count("orders_2026"), "8");

  // The table's INTEGER Age judges the sheet's "three": the question, answered Cancel.
  browse("run_strict.xls");
  table->setText("orders_2026");
  pasteFields("Age=VARCHAR(250)\r\n");
  ifExists->setCurrentText("Add the rows");
  dialogs.boxes.clear();
  dialogs.questionAnswers = {false};
  convert();
  EXPECT_EQ(dialogs.texts("question").size(), 1);
  EXPECT_EQ(count("orders_2026"), "8");
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});

  // A field the table has no column for is marked, and stops the run before anything is sent.
  pasteFields("Amount=INTEGER\r\n");
  EXPECT_EQ(form->fieldList->fields().text(), "Amount=(no column in the table)\r\n");
  dialogs.boxes.clear();
  convert();
  ASSERT_EQ(dialogs.texts("error").size(), 1);
  EXPECT_TRUE(dialogs.texts("error")[0].startsWith(
      "The table `orders_2026` has no column for the field \"Amount\".\n\nNothing was changed: the table "
      "`orders_2026` still holds its 8 rows."))
      << dialogs.texts("error")[0].toStdString();
}

// The window and vardelo-load make the same table of the same workbook with the same types:
// the same columns, and the same values in every row.
TEST_F(ConversionTest, TheCommandLineMakesTheWindowsTable) {
  struct Case {
    const char* fixture;
    const char* types;  // vardelo-load's --types; the window takes the same choice
  };
  for (const Case c : {Case{"run_typed.xls", "suggest"}, Case{"run_values.xls", "varchar"}}) {
    SCOPED_TRACE(c.fixture);
    dialogs.boxes.clear();
    browse(c.fixture);
    form->tableEdit->setText("by_window");
    if (std::string(c.types) == "suggest") form->suggestTypesAction->trigger();
    convert();
    ASSERT_EQ(informationWithoutFigures(), QStringList{"Conversion successful!"});

    const vardelo::testing::ToolRun run = vardelo::testing::runTool(
        VARDELO_LOAD_TOOL,
        {fixture(c.fixture).toStdString(), "--table", "by_command", "--types", c.types, "--host", server.hostText(),
         "--database", database, "--user", server.user},
        programDir.path().toStdString(), {{"VARDELO_PASSWORD", server.password}});
    ASSERT_EQ(run.status, 0) << run.err;

    auto columns = [&](const char* table) {
      return rows(std::string("select column_name, column_type, is_nullable, column_default, column_key, extra, "
                              "collation_name from information_schema.columns where table_schema = database() and "
                              "table_name = '") +
                  table + "' order by ordinal_position");
    };
    EXPECT_EQ(columns("by_command"), columns("by_window"));
    const Rows windowRows = rows("select * from by_window order by LUP");
    EXPECT_GT(windowRows.size(), 1u);
    EXPECT_EQ(rows("select * from by_command order by LUP"), windowRows);
    check.execute("drop table by_window, by_command");
  }
}
