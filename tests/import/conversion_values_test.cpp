// The conversion's values and statements against real servers: the strict default, one
// without strict mode (sql_mode=''), and one whose default character set is latin1.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "db/connection.h"
#include "db/query.h"
#include "import/column_scan.h"
#include "import/conversion_outcome.h"
#include "import/conversion_run.h"
#include "../export/read_back.h"
#include "import/set_aside.h"
#include "query_rows.h"
#include "test_server.h"
#include "workbook/sheet_feed.h"
#include "workbook/workbook.h"
#include "xlsx_package.h"
#include "zip_builder.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using vardelo::import::FieldColumn;
using vardelo::import::quoteIdentifier;

const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

struct ServerKind {
  const char* label;
  const char* portVariable;
};
const ServerKind kStrict{"strict", "VARDELO_TEST_DB_PORT"};
const ServerKind kLenient{"lenient", "VARDELO_TEST_LENIENT_DB_PORT"};
const ServerKind kLatin1{"latin1", "VARDELO_TEST_LATIN1_DB_PORT"};

// How a run is made, beyond the fixture and its fields.
struct RunOptions {
  std::vector<std::string> session = {};  // statements run on the run's connection first
  vardelo::import::InsertLimits limits = {};
  // Once the table the rows go to is made, beside the user's, before any row.
  std::function<void(const std::string& sideTable)> onTableCreated = {};
  std::string user = {}, password = {};  // another login than the test server's
  std::optional<std::string> table = {};  // none: named after the file
  vardelo::import::IfTableExists ifExists = vardelo::import::IfTableExists::Replace;
  // The answer to the check's question; by default "Convert anyway".
  std::function<bool(const vardelo::import::SheetCheck&)> answer = {};
  // The question with its third answer, asked in place of `answer` when given.
  std::function<vardelo::import::CheckAnswer(const vardelo::import::SheetCheck&)> answerCheck = {};
  // The workbook is read while the run sends its first rows, as vardelo-load has it.
  bool readWhileSending = false;
  // Cancel, as the worker has it: the flag the run reads, and the run's connection, told
  // once it is made, for the canceller to interrupt.
  const std::atomic<bool>* cancelled = nullptr;
  std::function<void(vardelo::db::Connection&)> connectionMade = {};
  // Cancel as a hook the run asks, in place of the flag.
  std::function<bool()> cancelWhen = {};
  // Rows set aside from the start, as vardelo-load's --set-aside has it.
  bool setAsideChosen = false;
};

using Outcome = vardelo::import::ConversionOutcome;
using Result = Outcome::Result;
using Failure = Outcome::Failure;

// A database of the test's own on one of the servers (tests run in parallel).
class Server {
 public:
  explicit Server(const ServerKind& kind) {
    auto found = vardelo::testing::TestServer::fromEnvironment(kind.portVariable);
    if (!found) throw std::runtime_error(std::string("no ") + kind.label + " test server: run through scripts/test");
    server_ = *found;
    server_.configure(check_);
    check_.connect();
    database_ = vardelo::testing::makeTestDatabase(check_, "val_");
  }
  ~Server() {
    try {
      check_.execute("drop database if exists " + quoteIdentifier(database_));
    } catch (...) {}
  }

  // Converts the fixture with the fields, on a connection of its own as the window has.
  Outcome convert(const std::string& fixture, const std::vector<FieldColumn>& fields, const RunOptions& options = {}) {
    vardelo::db::Connection connection;
    configure(connection);
    if (!options.user.empty()) {
      connection.user = options.user;
      connection.password = options.password;
    }
    for (const std::string& sql : options.session) connection.execute(sql);
    if (options.connectionMade) options.connectionMade(connection);
    vardelo::import::ConversionInput input;
    input.fileBoxText = input.workbookPath = fixture.front() == '/' ? fixture : kFixtures + fixture;
    input.fields = fields;
    input.limits = options.limits;
    input.table = options.table;
    input.ifExists = options.ifExists;
    input.setAsideChosen = options.setAsideChosen;
    if (options.readWhileSending)
      input.feed = std::make_shared<vardelo::workbook::SheetFeed>(input.workbookPath, std::nullopt);
    vardelo::import::ConversionEvents events;
    events.tableCreated = options.onTableCreated;
    if (options.cancelled) events.cancelled = [flag = options.cancelled] { return flag->load(); };
    if (options.cancelWhen) events.cancelled = options.cancelWhen;
    // Values the check would stop go on to the server: what it makes of them is tested here.
    events.convertAnyway = options.answer ? options.answer : [](const vardelo::import::SheetCheck&) { return true; };
    events.answerCheck = options.answerCheck;
    return vardelo::import::runConversion(connection, input, events);
  }

  Rows rows(const std::string& sql) { return vardelo::testing::rows(check_, sql); }
  bool tableExists(const std::string& table) {
    return rows("select count(*) from information_schema.tables where table_schema = database() and table_name = '" +
                check_.escapeString(table) + "'")[0][0] == "1";
  }
  vardelo::db::Connection& check() { return check_; }
  const std::string& database() const { return database_; }
  // Another connection to the test's database, as the test server's user.
  void configure(vardelo::db::Connection& connection) const {
    server_.configure(connection);
    connection.database = database_;
  }

 private:
  vardelo::testing::TestServer server_;
  std::string database_;
  vardelo::db::Connection check_;
};

}  // namespace

TEST(ConversionValues, TypedColumnsGetTheCellsValuesAlikeOnEveryServer) {
  const std::vector<FieldColumn> fields = {{"Day", "DATE"},       {"When", "DATETIME"},   {"Amount", "DOUBLE"},
                                           {"Share", "DOUBLE"},   {"Count", "INTEGER"},   {"Flag", "TINYINT"},
                                           {"Zip", "VARCHAR(8)"}, {"Name", "VARCHAR(30)"}};
  const Rows expected = {
      {"1", "2024-02-05", "2024-02-05 18:30:15", "1234.75", "0.125", "1001", "1", "01017", "Zürich 北京"},
      {"2", "1999-12-31", "2000-01-01 00:00:00", "7.686667", "1", "0", "0", "00501", "Αθήνα Москва"},
      {"3", "1900-03-01", "NULL", "NULL", "NULL", "NULL", "NULL", "", "blanks"},
      {"4", "2024-02-29", "2024-02-29 06:00:00", "-0.5", "1.5", "1000000", "1", "99950", "O'Brien \\ \"q\""},
  };
  struct Setting {
    const ServerKind& kind;
    const char* sql;  // what makes the server the kind it is named for
  };
  for (const Setting& s : {Setting{kStrict, "select @@global.sql_mode like '%STRICT_TRANS_TABLES%'"},
                           Setting{kLenient, "select @@global.sql_mode = ''"},
                           Setting{kLatin1, "select @@global.character_set_server = 'latin1'"}}) {
    SCOPED_TRACE(s.kind.label);
    Server server(s.kind);
    ASSERT_EQ(server.rows(s.sql), Rows{{"1"}});
    const Outcome outcome = server.convert("run_typed.xls", fields);
    EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
    // The server changed nothing.
    EXPECT_EQ(outcome.changedValues, 0u);
    EXPECT_EQ(outcome.storedRows, 4u);
    EXPECT_EQ(server.rows("select * from run_typed order by LUP"), expected);
    EXPECT_EQ(server.rows("select character_set_name from information_schema.columns where table_schema = "
                          "database() and table_name = 'run_typed' and column_name = 'Name'"),
              Rows{{"utf8mb4"}});
  }
}

// A column in a character set of its own gets the texts converted to it, never their UTF-8
// bytes (as a load that takes the bytes as they come, fit for utf8mb4 columns only, would).
TEST(ConversionValues, AColumnOfItsOwnCharacterSetGetsTheTextsConverted) {
  Server server(kLenient);
  const Outcome outcome = server.convert(
      "run_typed.xls", {{"Day", "DATE"}, {"When", "DATETIME"}, {"Amount", "DOUBLE"}, {"Share", "DOUBLE"},
                        {"Count", "INTEGER"}, {"Flag", "TINYINT"}, {"Zip", "NVARCHAR(8)"},
                        {"Name", "VARCHAR(30) CHARACTER SET latin1"}});
  EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
  EXPECT_EQ(server.rows("select Zip, Name from run_typed order by LUP"),
            (Rows{{"01017", "Zürich ??"}, {"00501", "????? ??????"}, {"", "blanks"}, {"99950", "O'Brien \\ \"q\""}}));
  EXPECT_EQ(server.rows("select hex(Name) from run_typed where LUP = 1"), Rows{{"5AFC72696368203F3F"}});
}

// A long text cell goes whole into a text column, and a date-time whose serial lies a
// little below the minute (as several writers store 13:45) is stored as the sheet shows it.
TEST(ConversionValues, TextsWholeAndDateTimesAsTheSheetShowsThem) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string note;
  for (int i = 0; i < 70000; ++i) note += i % 2 ? "\xC3\xA9" : "n";
  vardelo::workbook::test::ZipBuilder zip;
  zip.add("xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")
      .add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                                             "/worksheet\" Target=\"sheet.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                                             rel + "/styles\" Target=\"styles.xml\"/></Relationships>")
      .add("xl/styles.xml", "<styleSheet xmlns=\"" + main +
                                "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"21\"/></cellXfs>"
                                "</styleSheet>")
      .add("xl/sheet.xml",
           "<worksheet xmlns=\"" + main +
               "\"><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>Note</t></is></c><c t=\"inlineStr\">"
               "<is><t>When</t></is></c><c t=\"inlineStr\"><is><t>At</t></is></c></row><row r=\"2\">"
               "<c t=\"inlineStr\"><is><t>" +
               note +
               "</t></is></c><c s=\"1\"><v>45351.57291666666</v></c><c s=\"2\"><v>0.57291666666</v>"
               "</c></row></sheetData></worksheet>");
  QTemporaryDir folder;
  const std::string path = folder.path().toStdString() + "/run_long.xlsx";
  const auto bytes = zip.bytes();
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  file.close();
  for (const ServerKind* kind : {&kStrict, &kLenient}) {
    SCOPED_TRACE(kind->label);
    Server server(*kind);
    const Outcome outcome = server.convert(path, {{"Note", "LONGTEXT"}, {"When", "DATETIME"}, {"At", "TIME"}});
    EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
    EXPECT_EQ(outcome.changedValues, 0u);
    EXPECT_EQ(server.rows("select char_length(Note), Note = '" + server.check().escapeString(note) +
                          "', `When`, `At` from run_long"),
              (Rows{{"70000", "1", "2024-02-29 13:45:00", "13:45:00"}}));
  }
}

TEST(ConversionValues, ATitleNeverBecomesSql) {
  Server server(kStrict);
  const std::string title = "x=TEXT) SELECT 'PWNED' AS x -- ";
  // The scan keeps the title whole as the name; the type is the default.
  vardelo::import::FieldList list;
  const auto book = vardelo::workbook::Workbook::open(kFixtures + "run_injection.xls");
  vardelo::import::scanColumns(book->sheet(), true, list);
  const std::vector<FieldColumn> scanned = vardelo::import::fieldColumns(list);
  ASSERT_EQ(scanned.size(), 1u);
  EXPECT_EQ(scanned[0].name, title);
  EXPECT_EQ(scanned[0].type, "VARCHAR(250)");
  // A column name with a trailing blank, which the server refuses, is refused before anything
  // is sent, and nothing else runs.
  Outcome outcome = server.convert("run_injection.xls", scanned);
  EXPECT_EQ(outcome.failure, Failure::FieldNames);
  EXPECT_FALSE(outcome.tableChanged);
  EXPECT_EQ(outcome.message, "The field \"" + title + "\" ends in a blank.");
  EXPECT_FALSE(server.tableExists("run_injection"));

  // Without the blank it is a column of that name, holding the sheet's value.
  outcome = server.convert("run_injection.xls", {{"x=TEXT) SELECT 'PWNED' AS x --", "VARCHAR(250)"}});
  EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
  EXPECT_EQ(server.rows("select * from run_injection"), (Rows{{"1", "v"}}));
  EXPECT_EQ(server.rows("select column_name from information_schema.columns where table_schema = database() "
                        "and table_name = 'run_injection' order by ordinal_position"),
            (Rows{{"LUP"}, {"x=TEXT) SELECT 'PWNED' AS x --"}}));

  // Pasted, the line splits at its first "=": a type that is no type, refused before anything
  // is sent (the table of the run before is still there).
  list.setText(QString::fromStdString(title + "=VARCHAR(250)\r\n"));
  outcome = server.convert("run_injection.xls", vardelo::import::fieldColumns(list));
  EXPECT_EQ(outcome.failure, Failure::FieldTypes);
  EXPECT_EQ(outcome.message,
            "The field \"x\" has the type \"TEXT) SELECT 'PWNED' AS x -- =VARCHAR(250)\", which is "
            "not a column type; nothing was sent to the server.");
  EXPECT_FALSE(outcome.tableChanged);
  EXPECT_EQ(server.rows("select * from run_injection"), (Rows{{"1", "v"}}));
}

TEST(ConversionValues, AFailedCreateEndsTheRun) {
  Server server(kStrict);
  std::vector<FieldColumn> wide;
  for (int i = 1; i <= 255; ++i) wide.push_back({"c" + std::to_string(i), "VARCHAR(250)"});
  struct Case {
    const char* what;
    std::vector<FieldColumn> fields;
    Failure failure;
    std::string message;  // how it starts
    unsigned int code = 0;
  };
  // Names the server would refuse, and a row it could not hold, are refused before anything is
  // made; the server refuses the create of a type it does not take.
  const std::vector<Case> cases = {
      {"empty title", {{"", "VARCHAR(250)"}}, Failure::FieldNames, "Field row 1 has no name."},
      {"trailing blank", {{"Name ", "VARCHAR(250)"}}, Failure::FieldNames, "The field \"Name \" ends in a blank."},
      {"trailing line break", {{"Name\n", "VARCHAR(250)"}}, Failure::FieldNames,
       "The field \"Name\n\" ends in a tab or a line break."},
      {"emoji", {{"Name \xF0\x9F\x98\x80", "VARCHAR(250)"}}, Failure::FieldNames,
       "The field \"Name \xF0\x9F\x98\x80\" holds \xF0\x9F\x98\x80, a character that a name cannot hold."},
      {"character 0", {{std::string("Na\0me", 5), "VARCHAR(250)"}}, Failure::FieldNames,
       "The field \"Na\\0me\" holds the character 0, which a name cannot hold."},
      {"LUP",
       {{"LUP", "VARCHAR(250)"}},
       Failure::FieldNames,
       "The field \"LUP\" has the name of the row number column LUP."},
      {"255 columns, over the row limit", wide, Failure::FieldTypes,
       "The fields' types need 255,514 bytes a row; the server allows 65,535."},
      {"a type the server refuses", {{"Name", "CHAR(300)"}}, Failure::CreateRefused,
       "SQL Error: Column length too big for column 'Name' (max = 255)", 1074},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = server.convert("run_four_rows.xls", c.fields);
    EXPECT_EQ(outcome.result, Result::Failed);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.message.rfind(c.message, 0), 0u) << outcome.message;
    EXPECT_EQ(outcome.errorCode, c.code);
    EXPECT_FALSE(server.tableExists("run_four_rows"));
  }

  // A table that foreign keys refer to is not replaced: it stays as it was.
  server.check().execute("create table run_four_rows (id int primary key) engine=InnoDB");
  server.check().execute("insert into run_four_rows values (7)");
  server.check().execute("create table child (id int, foreign key (id) references run_four_rows (id)) engine=InnoDB");
  const Outcome outcome = server.convert("run_four_rows.xls", {{"Name", "VARCHAR(250)"}, {"Age", "INTEGER"}});
  EXPECT_EQ(outcome.failure, Failure::CreateRefused);
  EXPECT_EQ(outcome.message,
            "The table `run_four_rows` is referred to by foreign keys of other tables, so it cannot be replaced.");
  EXPECT_EQ(server.rows("select * from run_four_rows"), Rows{{"7"}});
  EXPECT_EQ(outcome.rowsInTable, 1u);
}

TEST(ConversionValues, AnEmptyFirstDataRowGivesNoRow) {
  Server server(kStrict);
  Outcome outcome = server.convert("run_title_only.xls", {{"Name", "VARCHAR(250)"}, {"Age", "INTEGER"}});
  EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
  EXPECT_EQ(outcome.expectedRows, 0u);
  EXPECT_EQ(server.rows("select count(*) from run_title_only"), Rows{{"0"}});

  outcome = server.convert("run_blank_first_row.xls", {{"Name", "VARCHAR(250)"}, {"Age", "INTEGER"}});
  EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
  EXPECT_EQ(outcome.expectedRows, 2u);
  EXPECT_EQ(outcome.storedRows, 2u);
  EXPECT_EQ(server.rows("select * from run_blank_first_row order by LUP"), (Rows{{"1", "a", "1"}, {"2", "b", "2"}}));
}

TEST(ConversionValues, ValuesTheServerChangedAreTold) {
  const std::vector<FieldColumn> fields = {{"Code", "VARCHAR(8)"}, {"Amount", "INT"}};
  const Rows changed = {{"1", "ok", "1"}, {"2", "ok2", "2"}, {"3", "much too", "3"}, {"4", "x", "2147483647"}};
  // Rows in one grouped statement (InnoDB) and one statement each (MyISAM, also where the
  // server puts it in place of the default engine, with a note): the first change is in sheet
  // row 4 either way, the first of the rows held back until the check's question.
  const std::vector<std::vector<std::string>> engines = {
      {"set default_storage_engine = InnoDB"},
      {"set default_storage_engine = MyISAM"},
      {"set default_storage_engine = InnoDB", "set enforce_storage_engine = MyISAM",
       "set sql_mode = replace(@@sql_mode, 'NO_ENGINE_SUBSTITUTION', '')"}};
  for (const std::vector<std::string>& session : engines) {
    SCOPED_TRACE(session.back());
    Server server(kLenient);
    const Outcome outcome = server.convert("run_changed.xls", fields, {session});
    EXPECT_EQ(outcome.result, Result::Succeeded) << outcome.message;
    EXPECT_EQ(outcome.changedValues, 2u);
    ASSERT_TRUE(outcome.firstWarning);
    EXPECT_EQ(outcome.firstWarning->sheetRow, 4u);
    EXPECT_EQ(outcome.firstWarning->field, "Code");
    EXPECT_EQ(outcome.firstWarning->message, "Data truncated for column 'Code' at row 1");
    EXPECT_EQ(server.rows("select * from run_changed order by LUP"), changed);
  }
  // A strict server refuses the value instead, and no table is made.
  Server server(kStrict);
  const Outcome outcome = server.convert("run_changed.xls", fields);
  EXPECT_EQ(outcome.failure, Failure::Server);
  EXPECT_EQ(outcome.errorCode, 1406u);
  EXPECT_EQ(outcome.message, "SQL Error: Data too long for column 'Code' at row 1");
  EXPECT_FALSE(outcome.tableChanged);
  EXPECT_FALSE(outcome.rowsInTable);
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"0"}});
}

// A value rejected in the middle of a group of rows, whatever the table's engine: the
// server's message for that row, and the old table as it was, with no side table left.
TEST(ConversionValues, ARejectedRowChangesNothingOnEveryEngine) {
  struct Case {
    const char* engine;
    const char* file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"InnoDB", "run_reject_in_group.xls", "Incorrect integer value: 'bad'"},
      {"MyISAM", "run_reject_in_group.xls", "Incorrect integer value: 'bad'"},
      {"Aria", "run_strict.xls", "Incorrect integer value: 'three'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    Server server(kStrict);
    const std::string table = c.file == std::string("run_strict.xls") ? "run_strict" : "run_reject_in_group";
    server.check().execute("create table " + table + " (kept int)");
    server.check().execute("insert into " + table + " values (7)");
    const Outcome outcome =
        server.convert(c.file, {{"Amount", "INTEGER"}}, {{std::string("set default_storage_engine = ") + c.engine}});
    EXPECT_EQ(outcome.failure, Failure::Server);
    EXPECT_EQ(outcome.errorCode, 1366u);
    EXPECT_EQ(outcome.message.rfind("SQL Error: " + c.message, 0), 0u) << outcome.message;
    EXPECT_EQ(outcome.message.find("~new~"), std::string::npos) << "the user's table is named, not the side table";
    EXPECT_FALSE(outcome.tableChanged);
    EXPECT_EQ(outcome.rowsInTable, 1u);
    EXPECT_EQ(server.rows("select kept from " + table), Rows{{"7"}});
    EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"),
              Rows{{"1"}})
        << "no side table is left";
  }
}

// The rows before the first value that does not fit are stored in the new table before the
// question, which says how many; the old table stays readable and whole meanwhile, and a "no"
// drops the new table. (On a strict server the misfit would be refused before the question.)
TEST(ConversionValues, TheQuestionComesWithTheRowsBeforeTheFirstMisfitStored) {
  for (const bool goOn : {false, true}) {
    SCOPED_TRACE(goOn ? "convert anyway" : "declined");
    Server server(kStrict);
    server.check().execute("create table run_strict (kept int)");
    server.check().execute("insert into run_strict values (7), (8)");
    std::string side;
    std::uint64_t storedAtQuestion = 0;
    Rows sideAtQuestion, tableAtQuestion;
    RunOptions options;
    options.onTableCreated = [&](const std::string& name) { side = name; };
    options.answer = [&](const vardelo::import::SheetCheck& check) {
      storedAtQuestion = check.storedRows;
      sideAtQuestion = server.rows("select LUP, Amount from " + quoteIdentifier(side) + " order by LUP");
      tableAtQuestion = server.rows("select kept from run_strict");
      return goOn;
    };
    const Outcome outcome = server.convert("run_strict.xls", {{"Amount", "INTEGER"}}, options);
    EXPECT_EQ(storedAtQuestion, 2u);
    EXPECT_EQ(sideAtQuestion, (Rows{{"1", "1"}, {"2", "2"}})) << "sheet rows 2 and 3, before 'three' in row 4";
    EXPECT_EQ(tableAtQuestion, (Rows{{"7"}, {"8"}}));
    EXPECT_EQ(outcome.result, goOn ? Result::Failed : Result::Declined);
    if (goOn) { EXPECT_EQ(outcome.errorCode, 1366u) << "the strict server refuses the misfit after the answer"; }
    EXPECT_EQ(outcome.rowsInTable, 2u);
    EXPECT_EQ(server.rows("select kept from run_strict"), (Rows{{"7"}, {"8"}}));
    EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"),
              Rows{{"1"}})
        << "no side table is left";
  }
}

// The choice of what a run does with a table that is there: replace it whole, add the rows
// after its own (numbered on from its highest LUP, its other columns given their defaults), or
// stop. Adding is all or nothing too: a field without a column, or a value the server refuses,
// leaves the table as it was.
TEST(ConversionValues, ATableThatIsThereIsReplacedAddedToOrLeft) {
  using vardelo::import::IfTableExists;
  struct Case {
    const char* what;
    IfTableExists ifExists;
    const char* file;
    std::vector<FieldColumn> fields;
    Result result;
    Failure failure;
    Rows contents;  // select * from people order by LUP
  };
  const Rows before = {{"1", "old1", "30", "kept"}, {"2", "old2", "40", "kept"}};
  const std::vector<Case> cases = {
      {"replace", IfTableExists::Replace, "run_four_rows.xls", {{"Name", "TEXT"}, {"Age", "INTEGER"}},
       Result::Succeeded, Failure::None, {{"1", "n2", "2"}, {"2", "n3", "3"}, {"3", "n4", "4"}, {"4", "n5", "5"}}},
      {"add", IfTableExists::Add, "run_four_rows.xls", {{"name", "TEXT"}, {"Age", "TEXT"}}, Result::Succeeded,
       Failure::None, [&] {
         Rows r = before;
         for (int i = 0; i < 4; ++i) r.push_back({std::to_string(i + 3), "n" + std::to_string(i + 2), std::to_string(i + 2), "x"});
         return r;
       }()},
      {"stop", IfTableExists::Stop, "run_four_rows.xls", {{"Name", "TEXT"}, {"Age", "INTEGER"}}, Result::Stopped,
       Failure::None, before},
      {"add, a field without a column", IfTableExists::Add, "run_four_rows.xls", {{"Name", "TEXT"}, {"Town", "TEXT"}},
       Result::Failed, Failure::MissingColumns, before},
      // The table's INTEGER column, not the field's TEXT, judges 'three'; the strict server
      // refuses it after "Convert anyway".
      {"add, a refused value", IfTableExists::Add, "run_strict.xls", {{"Age", "TEXT"}}, Result::Failed,
       Failure::Server, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(kStrict);
    server.check().execute(
        "create table people (LUP int primary key, Name varchar(20), Age int, Note varchar(10) default 'x')");
    server.check().execute("insert into people values (1, 'old1', 30, 'kept'), (2, 'old2', 40, 'kept')");
    RunOptions options;
    options.table = "people";
    options.ifExists = c.ifExists;
    std::vector<FieldColumn> fields = c.fields;
    if (c.file == std::string("run_strict.xls")) fields = {{"Age", "TEXT"}};
    const Outcome outcome = server.convert(c.file, fields, options);
    EXPECT_EQ(outcome.result, c.result) << outcome.message;
    EXPECT_EQ(outcome.failure, c.failure) << outcome.message;
    EXPECT_EQ(server.rows("select * from people order by LUP"), c.contents);
    EXPECT_EQ(outcome.rowsInTable, c.contents.size());
    EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"),
              Rows{{"1"}})
        << "no side table is left";
    if (c.failure == Failure::MissingColumns) {
      EXPECT_EQ(outcome.message, "The table `people` has no column for the field \"Town\".");
    }
    if (c.ifExists == IfTableExists::Add && c.result == Result::Succeeded) {
      EXPECT_TRUE(outcome.rowsAdded);
      EXPECT_EQ(outcome.storedRows, 4u);
    }
  }
}

// Adding to a table without LUP gives its own numbering its way; adding where there is no
// table makes one, as replacing does.
TEST(ConversionValues, RowsAddedToATableWithoutLupOrToNoTable) {
  Server server(kStrict);
  server.check().execute("create table people (id int auto_increment primary key, Name text, Age int)");
  server.check().execute("insert into people (Name, Age) values ('old', 1)");
  RunOptions options;
  options.table = "people";
  options.ifExists = vardelo::import::IfTableExists::Add;
  const std::vector<FieldColumn> fields = {{"Name", "TEXT"}, {"Age", "INTEGER"}};
  Outcome outcome = server.convert("run_four_rows.xls", fields, options);
  EXPECT_TRUE(outcome.succeeded()) << outcome.message;
  EXPECT_EQ(server.rows("select * from people order by id"),
            (Rows{{"1", "old", "1"}, {"2", "n2", "2"}, {"3", "n3", "3"}, {"4", "n4", "4"}, {"5", "n5", "5"}}));
  options.table = "fresh";
  outcome = server.convert("run_four_rows.xls", fields, options);
  EXPECT_TRUE(outcome.succeeded()) << outcome.message;
  EXPECT_FALSE(outcome.rowsAdded);
  EXPECT_EQ(server.rows("select LUP, Name from fresh order by LUP"),
            (Rows{{"1", "n2"}, {"2", "n3"}, {"3", "n4"}, {"4", "n5"}}));
}

// The table's name: the file's, cut to the 64 characters the server takes, or the one given,
// which is checked before anything is sent.
TEST(ConversionValues, TheTableIsNamedByTheFileOrTheUser) {
  Server server(kStrict);
  QTemporaryDir dir;
  const std::string longName(72, 'w');
  const std::string path = dir.filePath(QString::fromStdString(longName + ".xls")).toStdString();
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kFixtures + "run_four_rows.xls"), QString::fromStdString(path)));
  const std::vector<FieldColumn> fields = {{"Name", "TEXT"}, {"Age", "INTEGER"}};
  Outcome outcome = server.convert(path, fields);
  EXPECT_TRUE(outcome.succeeded()) << outcome.message;
  EXPECT_EQ(outcome.table, std::string(64, 'w'));
  EXPECT_TRUE(server.tableExists(std::string(64, 'w')));

  struct Case {
    std::string table;
    std::string message;  // empty: converts
  };
  const std::vector<Case> cases = {
      {"orders_2026", ""},
      {"quote'back`tick", ""},
      {"", "The table has no name."},
      {"orders ", "The table name \"orders \" ends in a blank."},
      {std::string(65, 'x'), "The table name \"" + std::string(65, 'x') + "\" is longer than 64 characters."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    RunOptions options;
    options.table = c.table;
    outcome = server.convert("run_four_rows.xls", fields, options);
    if (c.message.empty()) {
      EXPECT_TRUE(outcome.succeeded()) << outcome.message;
      EXPECT_TRUE(server.tableExists(c.table));
    } else {
      EXPECT_EQ(outcome.failure, Failure::TableName);
      EXPECT_EQ(outcome.message, c.message);
      EXPECT_FALSE(outcome.serverReached);
    }
  }
}

// Two runs of the same table at once, of two different workbooks with one file name: the
// second runs whole while the first has made its table beside the old one, and swaps its
// rows in; the first then goes on and swaps in its own. Neither takes the other's table
// beside for a leftover, both succeed, and the table holds the rows of the last to swap.
TEST(ConversionValues, TwoRunsAtOnceEachSwapInTheirOwnRows) {
  Server server(kStrict);
  QTemporaryDir first, second;
  const std::string firstPath = first.filePath("same.xls").toStdString();
  const std::string secondPath = second.filePath("same.xls").toStdString();
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kFixtures + "run_forty_rows.xls"), QString::fromStdString(firstPath)));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kFixtures + "run_four_rows.xls"), QString::fromStdString(secondPath)));
  Outcome secondOutcome;
  Rows whileFirstLoads;
  RunOptions firstOptions;
  firstOptions.onTableCreated = [&](const std::string&) {
    std::thread run([&] { secondOutcome = server.convert(secondPath, {{"Name", "TEXT"}, {"Age", "INTEGER"}}); });
    run.join();
    whileFirstLoads = server.rows("select count(*) from same");
  };
  const Outcome firstOutcome = server.convert(firstPath, {{"Id", "INTEGER"}, {"Name", "TEXT"}}, firstOptions);
  EXPECT_TRUE(secondOutcome.succeeded()) << secondOutcome.message;
  EXPECT_EQ(whileFirstLoads, Rows{{"4"}}) << "the second run's table, swapped in while the first loaded";
  EXPECT_TRUE(firstOutcome.succeeded()) << firstOutcome.message;
  EXPECT_EQ(firstOutcome.rowsInTable, 40u);
  EXPECT_EQ(server.rows("select count(*), max(LUP), min(Id) from same"), (Rows{{"40", "40", "2"}}));
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}})
      << "a side table is left";

  // The table dropped by someone else while a run loads: the run's own table takes its place.
  RunOptions dropping;
  dropping.onTableCreated = [&](const std::string&) { server.check().execute("drop table same"); };
  const Outcome afterDrop = server.convert(secondPath, {{"Name", "TEXT"}, {"Age", "INTEGER"}}, dropping);
  EXPECT_TRUE(afterDrop.succeeded()) << afterDrop.message;
  EXPECT_EQ(server.rows("select count(*) from same"), Rows{{"4"}});
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});
}

// Users without one privilege or another: each run either does what it can without it and
// says how, or refuses before a row is sent, naming the privilege; the old table is whole
// either way, and what a DBA added to it (an index) stays where the rows are replaced in place.
TEST(ConversionValues, AUserWithoutSomePrivilegeNeverLosesTheTable) {
  Server server(kStrict);
  const std::string db = quoteIdentifier(server.database());
  struct User {
    const char* name;
    const char* grants;
  };
  const std::vector<User> users = {
      {"conv_no_alter", "create, drop, insert, select, delete"},
      {"conv_no_alter_delete", "create, drop, insert, select"},
      {"conv_no_drop", "create, alter, insert, select, delete"},
  };
  for (const User& u : users) {
    const std::string account = std::string("'") + u.name + "'@'127.0.0.1'";
    server.check().execute("drop user if exists " + account);
    server.check().execute("create user " + account + " identified by 'pw'");
    server.check().execute(std::string("grant ") + u.grants + " on " + db + ".* to " + account);
  }
  const std::vector<FieldColumn> fields = {{"Name", "VARCHAR(250)"}, {"Age", "INTEGER"}};
  const std::vector<FieldColumn> otherFields = {{"Name", "TEXT"}, {"Age", "INTEGER"}};
  struct Case {
    const char* what;
    const char* user;
    bool oldTable;  // run_four_rows there first, with 3 rows of its own and an index
    std::vector<FieldColumn> fields;
    Result result;
    Failure failure;
    const char* missing;  // the privilege named
    Rows after;           // count(*) and the index's count, or the table's absence
  };
  const std::vector<Case> cases = {
      {"new table, no ALTER: made by a copy", "conv_no_alter", false, fields, Result::Succeeded, Failure::None, "",
       {{"4", "0"}}},
      {"same columns, no ALTER: rows replaced in place", "conv_no_alter", true, fields, Result::Succeeded, Failure::None,
       "", {{"4", "1"}}},
      {"other columns, no ALTER: refused", "conv_no_alter", true, otherFields, Result::Failed, Failure::Privilege,
       "ALTER", {{"3", "1"}}},
      {"no ALTER nor DELETE: refused", "conv_no_alter_delete", true, fields, Result::Failed, Failure::Privilege,
       "ALTER", {{"3", "1"}}},
      {"no DROP: refused", "conv_no_drop", false, fields, Result::Failed, Failure::Privilege, "DROP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.check().execute("drop table if exists run_four_rows");
    if (c.oldTable) {
      const Outcome made = server.convert("run_four_rows.xls", fields);
      ASSERT_TRUE(made.succeeded()) << made.message;
      server.check().execute("delete from run_four_rows where LUP = 4");
      server.check().execute("create index by_age on run_four_rows (Age)");
    }
    const Outcome outcome = server.convert("run_four_rows.xls", c.fields, {.user = c.user, .password = "pw"});
    EXPECT_EQ(outcome.result, c.result) << outcome.message;
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.missingPrivilege, c.missing);
    EXPECT_EQ(outcome.rebuiltOnServer, c.result == Result::Succeeded);
    if (c.after.empty()) {
      EXPECT_FALSE(server.tableExists("run_four_rows"));
    } else {
      EXPECT_EQ(server.rows("select count(*), (select count(distinct index_name) from information_schema.statistics "
                            "where table_schema = database() and table_name = 'run_four_rows' and index_name = "
                            "'by_age') from run_four_rows"),
                c.after);
      EXPECT_EQ(outcome.rowsInTable, std::stoull(c.after[0][0]));
    }
    EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database() and "
                          "table_name <> 'run_four_rows'"),
              Rows{{"0"}})
        << "a side table is left";
  }

  // A refused value in the middle of a group gets the server's own message and leaves nothing.
  const Outcome refused = server.convert("run_reject_in_group.xls", {{"Amount", "INTEGER"}},
                                         {.user = "conv_no_alter", .password = "pw"});
  EXPECT_EQ(refused.failure, Failure::Server);
  EXPECT_EQ(refused.errorCode, 1366u);
  EXPECT_EQ(refused.message, "SQL Error: Incorrect integer value: 'bad' for column `" + server.database() +
                                 "`.`run_reject_in_group`.`Amount` at row 1");
  EXPECT_FALSE(server.tableExists("run_reject_in_group"));

  // The rows replaced in place wait for a lock another session holds on the table, past every
  // retry: the replacement is undone whole, and the old rows are all there.
  ASSERT_TRUE(server.convert("run_four_rows.xls", fields).succeeded());
  server.check().execute("delete from run_four_rows where LUP = 4");
  vardelo::db::Connection blocker;
  server.configure(blocker);
  blocker.execute("start transaction");
  blocker.execute("select count(*) from run_four_rows for update");
  RunOptions waiting{.user = "conv_no_alter", .password = "pw"};
  waiting.session = {"set innodb_lock_wait_timeout = 1"};
  waiting.limits.wholeStatementRetries = 1;
  waiting.limits.retryPauseMs = 50;
  const Outcome timedOut = server.convert("run_four_rows.xls", fields, waiting);
  blocker.execute("rollback");
  EXPECT_EQ(timedOut.errorCode, 1205u) << timedOut.message;
  EXPECT_FALSE(timedOut.tableChanged);
  EXPECT_EQ(server.rows("select count(*) from run_four_rows"), Rows{{"3"}});
  EXPECT_EQ(timedOut.rowsInTable, 3u);

  // Adding rows needs no rename: the same user adds to the table.
  RunOptions adding{.user = "conv_no_alter", .password = "pw"};
  adding.ifExists = vardelo::import::IfTableExists::Add;
  const Outcome added = server.convert("run_four_rows.xls", fields, adding);
  EXPECT_EQ(added.result, Result::Succeeded) << added.message;
  EXPECT_TRUE(added.rowsAdded);
  EXPECT_EQ(server.rows("select count(*), max(LUP) from run_four_rows"), (Rows{{"7", "7"}}));
  for (const User& u : users) server.check().execute(std::string("drop user '") + u.name + "'@'127.0.0.1'");
}

// A group that waits too long for a lock that another session holds (here on LUP 7) failed
// for no fault of its rows: it is sent again whole, a bounded number of times, and the groups
// before it are kept whether a retry succeeds, or nothing is changed when the lock wait is
// finally reported.
TEST(ConversionValues, AGroupUndoneByALockWaitIsRetriedWhole) {
  struct Case {
    const char* what;
    int lockWaitSeconds;
    int releaseAfterMs;  // when the other session lets go
    std::string error;   // the message; empty: the run succeeds
    Rows stored;         // count, min and max LUP
  };
  const std::vector<Case> cases = {
      {"released during the retry", 2, 3000, "", {{"40", "1", "40"}}},
      // Held past every retry: reported, the run changes nothing, and its side table goes.
      {"held", 1, 5000, "SQL Error: Lock wait timeout exceeded; try restarting transaction", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(kStrict);
    vardelo::db::Connection blocker;
    server.configure(blocker);
    std::thread release;
    RunOptions options;
    options.session = {"set innodb_lock_wait_timeout = " + std::to_string(c.lockWaitSeconds)};
    options.limits.groupRows = 5;
    options.limits.wholeStatementRetries = 2;
    options.limits.retryPauseMs = 50;
    options.onTableCreated = [&](const std::string& side) {
      blocker.execute("start transaction");
      blocker.execute("insert into " + quoteIdentifier(side) + " (LUP, Id, Name) values (7, 0, 'blocker')");
      if (c.releaseAfterMs > 0)
        release = std::thread([&blocker, ms = c.releaseAfterMs] {
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
          blocker.execute("rollback");
        });
    };
    const Outcome outcome = server.convert("run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}}, options);
    if (release.joinable()) release.join();
    else blocker.execute("rollback");
    EXPECT_EQ(outcome.message, c.error);
    EXPECT_EQ(outcome.succeeded(), c.error.empty());
    if (!c.error.empty()) { EXPECT_EQ(outcome.errorCode, 1205u); }
    if (c.stored.empty()) {
      // The side table, still locked by the other session when the run ended, is not waited
      // for: it is left, marked, for the next run, which removes it.
      EXPECT_FALSE(server.tableExists("run_forty_rows"));
      EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database() and "
                            "table_comment not like 'Converted from run_forty_rows.xls, run %'"),
                Rows{{"0"}});
      const Outcome next = server.convert("run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}});
      EXPECT_TRUE(next.succeeded()) << next.message;
      EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"),
                Rows{{"1"}});
    } else {
      EXPECT_EQ(server.rows("select count(*), min(LUP), max(LUP) from run_forty_rows"), c.stored);
    }
  }
}

// A workbook still being read gives its rows as they come: the table holds the rows of the
// sheet read whole, also when its cells come out of order (the run then starts again on the
// sheet read whole); a part broken further on ends the run with the workbook's fault and
// leaves the table as it was.
TEST(ConversionValues, RowsSentWhileTheWorkbookIsReadAreTheSheetsRows) {
  Server server(kStrict);
  QTemporaryDir dir;
  constexpr std::uint32_t kLast = 40000;  // rows in bands of 16,384 and one more
  const std::string rows = vardelo::workbook::test::numberedRows(2, kLast);
  const std::string moved = vardelo::workbook::test::numberedRows(2, 9);
  auto write = [&](const char* name, const std::string& sheetRows) {
    const std::string path = dir.filePath(name).toStdString();
    const auto bytes = vardelo::workbook::test::numberedPackage(sheetRows).bytes();
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
  };
  const std::vector<FieldColumn> fields = {
      {"Id", "INTEGER"}, {"Name", "VARCHAR(20)"}, {"Kind", "TEXT"}, {"Day", "DATE"}};
  RunOptions whole, fed;
  whole.table = "whole";
  fed.table = "fed";
  fed.readWhileSending = true;
  const std::string reordered = rows.substr(moved.size()) + moved;
  for (const auto& [name, sheetRows] : {std::pair{"in order", rows}, std::pair{"out of order", reordered}}) {
    SCOPED_TRACE(name);
    const std::string path = write("long.xlsx", sheetRows);
    const Outcome wholeOutcome = server.convert(path, fields, whole);
    ASSERT_TRUE(wholeOutcome.succeeded()) << wholeOutcome.message;
    const Outcome fedOutcome = server.convert(path, fields, fed);
    ASSERT_TRUE(fedOutcome.succeeded()) << fedOutcome.message;
    EXPECT_EQ(fedOutcome.storedRows, kLast - 1);
    EXPECT_EQ(fedOutcome.rowsInTable, kLast - 1);
    const Rows expected = server.rows("select LUP, Id, Name, Kind, Day from whole order by LUP");
    EXPECT_EQ(expected.size(), kLast - 1);
    EXPECT_EQ(expected[3], (Rows::value_type{"4", "5", "row 5", "odd", "2009-07-11"}));
    EXPECT_EQ(server.rows("select LUP, Id, Name, Kind, Day from fed order by LUP"), expected);
  }

  // Broken past two bands, while the rows before were sent.
  const Outcome broken = server.convert(write("broken.xlsx", rows + "<row r=\""), fields, fed);
  EXPECT_EQ(broken.result, Result::Failed);
  EXPECT_EQ(broken.failure, Failure::Workbook);
  EXPECT_EQ(broken.workbookError, vardelo::workbook::WorkbookErrorKind::Damaged);
  EXPECT_NE(broken.message.find("broken.xlsx\": the part xl/worksheets/sheet0.xml is not well-formed XML"),
            std::string::npos)
      << broken.message;
  EXPECT_EQ(server.rows("select count(*) from fed"), Rows{{std::to_string(kLast - 1)}});
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"2"}})
      << "a side table is left";
}

namespace {

// An .xlsx of inline texts, one vector a row, written into the folder.
std::string textWorkbook(const QTemporaryDir& dir, const char* name, const std::vector<std::vector<std::string>>& rows) {
  const auto bytes = vardelo::workbook::test::textPackage(rows).bytes();
  const std::string path = dir.filePath(name).toStdString();
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  return path;
}

}  // namespace

// Targets that cannot take the rows all or nothing are refused before a row is sent, and
// left exactly as they were: a view, and adding to or emptying a table whose engine cannot
// undo. A table emptied keeps what a DBA gave it; one replaced says what did not come along.
TEST(ConversionValues, TheTableIsKeptAtItsEdges) {
  Server server(kStrict);
  const std::vector<FieldColumn> fields = {{"Name", "VARCHAR(250)"}, {"Age", "INTEGER"}};
  using vardelo::import::IfTableExists;
  struct Case {
    const char* what;
    std::vector<std::string> setUp;  // run_four_rows made from these
    IfTableExists ifExists;
    Result result;
    Failure failure;
    const char* named;  // objectKind or engine
  };
  const std::vector<Case> cases = {
      {"a view",
       {"create table base (LUP int, Name varchar(250), Age int)", "insert into base values (1, 'a', 1), (2, 'b', 2)",
        "create view run_four_rows as select * from base"},
       IfTableExists::Replace, Result::Failed, Failure::NotATable, "VIEW"},
      {"a view, adding", {"create view run_four_rows as select * from base"}, IfTableExists::Add, Result::Failed,
       Failure::NotATable, "VIEW"},
      {"MyISAM, adding",
       {"create table run_four_rows (LUP int unique, Name varchar(250), Age int) engine=MyISAM",
        "insert into run_four_rows values (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)"},
       IfTableExists::Add, Result::Failed, Failure::NoTransactions, "MyISAM"},
      {"Aria, emptying",
       {"create table run_four_rows (LUP int unique, Name varchar(250), Age int) engine=Aria",
        "insert into run_four_rows values (1, 'a', 1), (2, 'b', 2), (3, 'c', 3)"},
       IfTableExists::Empty, Result::Failed, Failure::NoTransactions, "Aria"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.check().execute("drop view if exists run_four_rows");
    server.check().execute("drop table if exists run_four_rows");
    for (const std::string& sql : c.setUp) server.check().execute(sql);
    const Rows before = server.rows("select count(*), group_concat(Name order by LUP) from run_four_rows");
    const Rows tables = server.rows("select group_concat(table_name, ':', table_type order by table_name) from "
                                    "information_schema.tables where table_schema = database()");
    RunOptions options;
    options.ifExists = c.ifExists;
    const Outcome outcome = server.convert("run_four_rows.xls", fields, options);
    EXPECT_EQ(outcome.result, c.result) << outcome.message;
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(c.failure == Failure::NotATable ? outcome.objectKind : outcome.engine, c.named);
    EXPECT_FALSE(outcome.tableChanged);
    EXPECT_EQ(server.rows("select count(*), group_concat(Name order by LUP) from run_four_rows"), before);
    EXPECT_EQ(server.rows("select group_concat(table_name, ':', table_type order by table_name) from "
                          "information_schema.tables where table_schema = database()"),
              tables)
        << "a table came or went";
  }

  // Emptied: the rows are the sheet's, numbered from 1; the index, the trigger and the
  // column's own type stay. A value the table's unique key refuses undoes the whole move.
  server.check().execute("drop view if exists run_four_rows");
  server.check().execute("drop table if exists run_four_rows");
  server.check().execute("create table run_four_rows (LUP int unique, Name varchar(20) not null, Age int, "
                         "Stamp int default 0, index by_age (Age))");
  server.check().execute("create trigger stamp before insert on run_four_rows for each row set new.Stamp = 7");
  server.check().execute("insert into run_four_rows (LUP, Name, Age) values (10, 'old', 1)");
  RunOptions emptying;
  emptying.ifExists = IfTableExists::Empty;
  const Outcome emptied = server.convert("run_four_rows.xls", fields, emptying);
  EXPECT_EQ(emptied.result, Result::Succeeded) << emptied.message;
  EXPECT_TRUE(emptied.tableEmptied);
  EXPECT_EQ(emptied.rowsInTable, 4u);
  EXPECT_EQ(server.rows("select min(LUP), max(LUP), count(*), sum(Stamp), group_concat(Name order by LUP) from "
                        "run_four_rows"),
            (Rows{{"1", "4", "4", "28", "n2,n3,n4,n5"}}));
  EXPECT_EQ(server.rows("select column_type from information_schema.columns where table_schema = database() and "
                        "table_name = 'run_four_rows' and column_name = 'Name'"),
            Rows{{"varchar(20)"}});
  server.check().execute("alter table run_four_rows add unique index one_name (Name)");
  QTemporaryDir dir;
  RunOptions emptyingOther = emptying;
  emptyingOther.table = "run_four_rows";
  const Outcome refused = server.convert(
      textWorkbook(dir, "twice.xlsx", {{"Name", "Age"}, {"same", "1"}, {"same", "2"}}), fields, emptyingOther);
  EXPECT_EQ(refused.result, Result::Failed);
  EXPECT_EQ(refused.errorCode, 1062u) << refused.message;
  EXPECT_FALSE(refused.tableChanged);
  EXPECT_EQ(refused.rowsInTable, 4u);
  EXPECT_EQ(server.rows("select group_concat(Name order by LUP) from run_four_rows"), Rows{{"n2,n3,n4,n5"}});

  // A table that another table's foreign key refers to takes added rows, but is neither
  // replaced (the key would follow the old table) nor emptied (the key refuses or cascades).
  server.check().execute("create table refers (Name varchar(20), foreign key (Name) references run_four_rows (Name))");
  server.check().execute("insert into refers values ('n3')");
  for (const auto& [choice, stores] : {std::pair{IfTableExists::Add, true}, std::pair{IfTableExists::Replace, false},
                                       std::pair{IfTableExists::Empty, false}}) {
    SCOPED_TRACE(static_cast<int>(choice));
    RunOptions referenced;
    referenced.ifExists = choice;
    referenced.table = "run_four_rows";
    const Outcome o = server.convert(
        textWorkbook(dir, "more.xlsx", {{"Name", "Age"}, {"n9", "9"}}), fields, referenced);
    EXPECT_EQ(o.succeeded(), stores) << o.message;
    EXPECT_EQ(o.rowsInTable, 5u);  // the one row added first, and kept
    if (!stores) { EXPECT_EQ(o.failure, Failure::CreateRefused); }
  }
  server.check().execute("drop table refers");
  server.check().execute("delete from run_four_rows where Name = 'n9'");

  // Replaced: the old table's index and trigger did not come along, and the box says so.
  const Outcome replaced = server.convert("run_four_rows.xls", fields);
  EXPECT_EQ(replaced.result, Result::Succeeded) << replaced.message;
  EXPECT_EQ(replaced.oldIndexes, 2u);  // by_age and one_name
  EXPECT_EQ(replaced.oldTriggers, 1u);
}

// Several runs adding to one table at once: a deadlock between their final moves is sent
// again, so every run stores its rows, each once.
TEST(ConversionValues, RunsAddingToOneTableAtOnceAllSucceed) {
  Server server(kStrict);
  const std::vector<FieldColumn> fields = {{"Id", "INTEGER"}, {"Name", "TEXT"}};
  ASSERT_TRUE(server.convert("run_forty_rows.xls", fields).succeeded());
  constexpr int kRuns = 8;
  std::vector<Outcome> outcomes(kRuns);
  std::vector<std::thread> runs;
  RunOptions adding;
  adding.ifExists = vardelo::import::IfTableExists::Add;
  adding.limits.retryPauseMs = 20;
  for (int i = 0; i < kRuns; ++i)
    runs.emplace_back([&, i] { outcomes[i] = server.convert("run_forty_rows.xls", fields, adding); });
  for (std::thread& t : runs) t.join();
  for (const Outcome& o : outcomes) EXPECT_TRUE(o.succeeded()) << o.message;
  EXPECT_EQ(server.rows("select count(*), count(distinct LUP), max(LUP) from run_forty_rows"),
            (Rows{{"360", "360", "360"}}));
}

// The TIMESTAMP range as the session sees it: with the session two hours east of UTC, the
// check takes what the server stores and stops what it refuses.
TEST(ConversionValues, TheTimestampRangeIsTheSessionsTimeZones) {
  Server server(kStrict);
  QTemporaryDir dir;
  const std::string path = textWorkbook(dir, "stamps.xlsx",
                                        {{"When"}, {"2038-01-19 04:00:00"}, {"1970-01-01 01:30:00"},
                                         {"1970-01-01 02:00:01"}});
  RunOptions options;
  options.session = {"set time_zone = '+02:00'"};
  vardelo::import::SheetCheck seen;
  options.answer = [&](const vardelo::import::SheetCheck& check) {
    seen = check;
    return false;
  };
  const Outcome declined = server.convert(path, {{"When", "TIMESTAMP"}}, options);
  EXPECT_EQ(declined.result, Result::Declined);
  ASSERT_EQ(seen.firstUnfit.size(), 1u);
  EXPECT_EQ(seen.firstUnfit[0].sheetRow, 3u);
  EXPECT_EQ(seen.firstUnfit[0].reason, "outside TIMESTAMP's 1970 to 2038");
  // The rows the check passed are what the strict server stores, in that time zone.
  const std::string fitting =
      textWorkbook(dir, "fitting.xlsx", {{"When"}, {"2038-01-19 04:00:00"}, {"1970-01-01 02:00:01"}});
  const Outcome stored = server.convert(fitting, {{"When", "TIMESTAMP"}}, options);
  EXPECT_TRUE(stored.succeeded()) << stored.message;
  EXPECT_EQ(server.rows("select count(*) from fitting"), Rows{{"2"}});
}

// Cancel while the swap waits for a lock that another session holds on the side table: the
// run ends at once, and the side table, whose drop would wait for the same lock, is left,
// marked, for the next run, which removes it.
TEST(ConversionValues, CancelNeverWaitsForTheSideTablesDrop) {
  Server server(kStrict);
  const std::vector<FieldColumn> fields = {{"Id", "INTEGER"}, {"Name", "TEXT"}};
  ASSERT_TRUE(server.convert("run_forty_rows.xls", fields).succeeded());
  vardelo::db::Connection reader;
  server.configure(reader);
  std::atomic<bool> cancel{false};
  std::atomic<unsigned long> session{0};
  RunOptions options;
  options.cancelled = &cancel;
  vardelo::db::Connection* running = nullptr;
  options.connectionMade = [&](vardelo::db::Connection& c) { running = &c; };
  options.onTableCreated = [&](const std::string& side) {
    session = running->sessionId();
    reader.execute("start transaction");
    reader.execute("select count(*) from " + quoteIdentifier(side));
  };
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread canceller([&] {
    vardelo::db::Connection watcher;
    server.configure(watcher);
    for (int i = 0; i < 400; ++i) {
      if (vardelo::testing::rows(watcher, "select count(*) from information_schema.processlist where info like "
                                          "'rename table%' and db = database()")[0][0] == "1")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    cancelledAt = std::chrono::steady_clock::now();
    cancel = true;
    running->interrupt();
    watcher.execute("kill connection " + std::to_string(session.load()));
  });
  const Outcome outcome = server.convert("run_forty_rows.xls", fields, options);
  const auto ended = std::chrono::steady_clock::now();
  canceller.join();
  EXPECT_EQ(outcome.result, Result::Cancelled) << outcome.message;
  EXPECT_LT(ended - cancelledAt, std::chrono::seconds(2)) << "the run waited for the side table's drop";
  EXPECT_EQ(outcome.rowsInTable, 40u);
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"2"}})
      << "the side table is left for the next run";
  // A leftover that cannot be dropped yet blocks no run, which names it.
  const Outcome meanwhile = server.convert("run_forty_rows.xls", fields);
  EXPECT_TRUE(meanwhile.succeeded()) << meanwhile.message;
  ASSERT_EQ(meanwhile.leftoversKept.size(), 1u);
  EXPECT_EQ(meanwhile.leftoversKept[0].rfind("run_forty_rows~new~", 0), 0u);
  reader.execute("rollback");
  ASSERT_TRUE(server.convert("run_forty_rows.xls", fields).succeeded());
  EXPECT_EQ(server.rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});
}

// The row limit foreseen before anything is made: a table the count says is over the limit is
// one the server refuses, also at the edge, and a run of such fields says so and what to do.
TEST(ConversionValues, ARowOverTheServersLimitIsSaidBeforeAnythingIsMade) {
  Server server(kStrict);
  auto fieldsOf = [](std::size_t count, const char* type) {
    std::vector<FieldColumn> fields;
    for (std::size_t i = 1; i <= count; ++i) fields.push_back({"F" + std::to_string(i), type});
    return fields;
  };
  struct Case {
    const char* what;
    std::vector<FieldColumn> fields;
    bool over;
  };
  const std::vector<Case> cases = {
      {"65 of VARCHAR(250)", fieldsOf(65, "VARCHAR(250)"), false},
      {"66 of VARCHAR(250)", fieldsOf(66, "VARCHAR(250)"), true},
      {"300 of VARCHAR(250)", fieldsOf(300, "VARCHAR(250)"), true},
      {"300 of TEXT", fieldsOf(300, "TEXT"), false},
      {"one VARCHAR(16383)", fieldsOf(1, "VARCHAR(16383)"), true},
      {"one VARCHAR(16382)", fieldsOf(1, "VARCHAR(16382)"), false},
      {"latin1 texts", fieldsOf(200, "VARCHAR(300) CHARACTER SET latin1"), false},
      {"latin1 texts, more", fieldsOf(220, "VARCHAR(300) CHARACTER SET latin1"), true},
      {"numbers and dates", fieldsOf(1000, "DECIMAL(30,10)"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<vardelo::import::TableColumn> columns = vardelo::import::tableColumns(c.fields);
    EXPECT_EQ(vardelo::import::rowBytes(columns) > vardelo::import::kRowByteLimit, c.over)
        << vardelo::import::rowBytes(columns);
    bool refused = false;
    try {
      server.check().execute(vardelo::import::createStatement("edge", columns));
      server.check().execute("drop table edge");
    } catch (const vardelo::db::DbError& e) {
      refused = true;
      EXPECT_EQ(e.code(), 1118u) << e.what();
    }
    if (c.over) { EXPECT_TRUE(refused) << "counted over the limit, but the server takes it"; }
  }
  const Outcome wide = server.convert("run_four_rows.xls", fieldsOf(2, "VARCHAR(16000)"));
  EXPECT_EQ(wide.failure, Failure::FieldTypes);
  EXPECT_EQ(wide.message, "The fields' types need 128,008 bytes a row; the server allows 65,535. Suggest types, or "
                          "use TEXT for the long ones.");
  EXPECT_FALSE(server.tableExists("run_four_rows"));
}

namespace {

// Every cell of the sheet's rows as it shows them, up to its last row and column.
Rows shownRows(const std::string& path) {
  const auto book = vardelo::workbook::Workbook::open(path);
  const vardelo::workbook::Sheet& sheet = book->sheet();
  Rows out;
  for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
    out.emplace_back();
    for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) out.back().push_back(sheet.displayedText(r, c));
  }
  return out;
}

const std::vector<FieldColumn> kSetAsideFields = {
    {"Id", "INTEGER"}, {"Amount", "INTEGER"}, {"Code", "CHAR(3)"}, {"Day", "DATE"}};

// Rows of each kind of misfit between rows that fit, one row with two.
const Rows kSetAsideSheet = {
    {"Id", "Amount", "Code", "Day"},          {"1", "10", "abc", "2024-01-05"},  {"2", "ten", "abc", "2024-01-05"},
    {"3", "20", "abcd", "2024-01-05"},        {"4", "30", "ab", "2024-02-30"},   {"5", "2.5", "wxyz", "2024-01-05"},
    {"6", "40", "ok", "2024-03-01"},
};

}  // namespace

// "Store the rows that fit": the table holds exactly the rows whose values fit, numbered by
// their place in the sheet, and the workbook beside the sheet's exactly the others, as the
// sheet shows them, with where each came from and why; together they are the sheet's rows.
TEST(ConversionValues, RowsThatDoNotFitAreSetAsideAndTheRestStored) {
  Server server(kStrict);
  QTemporaryDir dir;
  const std::string book = textWorkbook(dir, "orders.xlsx", kSetAsideSheet);
  RunOptions options;
  std::uint64_t rowsAsked = 0;
  options.answerCheck = [&](const vardelo::import::SheetCheck& check) {
    rowsAsked = check.unfitRows;
    return vardelo::import::CheckAnswer::SetAside;
  };
  const Outcome outcome = server.convert(book, kSetAsideFields, options);
  ASSERT_EQ(outcome.result, Result::Succeeded) << outcome.message;
  EXPECT_EQ(rowsAsked, 4u) << "the question counts rows, not values";
  EXPECT_EQ(outcome.storedRows, 2u);
  EXPECT_EQ(outcome.rowsSetAside, 4u);
  const std::string setAside = dir.filePath("orders - set aside.xlsx").toStdString();
  EXPECT_EQ(outcome.setAsideFile, setAside);
  EXPECT_EQ(server.rows("select LUP, Id, Amount, Code, Day from orders order by LUP"),
            (Rows{{"1", "1", "10", "abc", "2024-01-05"}, {"6", "6", "40", "ok", "2024-03-01"}}));

  const Rows expected = {
      {"Id", "Amount", "Code", "Day", "Sheet row", "Fields", "Reasons"},
      {"2", "ten", "abc", "2024-01-05", "3", "Amount", "not a number"},
      {"3", "20", "abcd", "2024-01-05", "4", "Code", "more than 3 characters"},
      {"4", "30", "ab", "2024-02-30", "5", "Day", "not a date"},
      {"5", "2.5", "wxyz", "2024-01-05", "6", "Amount; Code", "not a whole number; more than 3 characters"},
  };
  EXPECT_EQ(shownRows(setAside), expected);
  // Another program reads the same cells: texts, and the sheet row a number.
  const vardelo::testing::ReadBack back = vardelo::testing::readWithOpenpyxl(setAside);
  ASSERT_EQ(back.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(back.rows[r].size(), expected[r].size()) << "row " << r + 1;
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_EQ(back.rows[r][c], (r > 0 && c == 4 ? "number " : "text ") + expected[r][c]) << r + 1 << ":" << c + 1;
  }
  // Each of the sheet's rows is in the table or in the workbook, and in one only.
  std::multiset<std::string> ids;
  for (const auto& row : server.rows("select Id from orders")) ids.insert(row[0]);
  for (std::size_t r = 1; r < expected.size(); ++r) ids.insert(expected[r][0]);
  EXPECT_EQ(ids, (std::multiset<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// Rows the check passes but the table refuses (here a unique key on the table the rows are
// added to) are set aside too, with the server's words, where the user chose to set rows
// aside; the rest are added, numbered by their place in the sheet. Without that choice the
// run fails on the first such row and the table stays as it was.
TEST(ConversionValues, RowsTheTableRefusesAreSetAsideWithTheServersWords) {
  const Rows sheetRows = {{"Id", "Code"}, {"1", "x"}, {"2", "a"}, {"3", "y"}, {"4", "b"}, {"5", "z"}};
  // One more row, whose value the check finds does not fit.
  Rows withMisfit = sheetRows;
  withMisfit.push_back({"six", "w"});
  const Rows before = {{"1", "100", "a"}, {"2", "101", "b"}};
  const Rows added = {{"1", "100", "a"}, {"2", "101", "b"}, {"3", "1", "x"}, {"5", "3", "y"}, {"7", "5", "z"}};
  struct Case {
    const char* what;
    const Rows& sheet;
    bool chosen;  // set aside from the start
    vardelo::import::CheckAnswer answer;
    Rows table;     // LUP, Id, Code after the run
    Rows setAside;  // Id, Code, Sheet row, Fields, and the reason's start
  };
  using vardelo::import::CheckAnswer;
  const Rows duplicates = {{"2", "a", "3", "", "Duplicate entry 'a' for key"},
                           {"4", "b", "5", "", "Duplicate entry 'b' for key"}};
  auto after = [&](std::vector<std::string> first) {
    Rows rows{std::move(first)};
    rows.insert(rows.end(), duplicates.begin(), duplicates.end());
    return rows;
  };
  const std::vector<Case> cases = {
      {"chosen from the start", sheetRows, true, CheckAnswer::Stop, added, duplicates},
      // Sent all the same, the misfit is refused by the side table already, with its column.
      {"chosen, the misfit sent", withMisfit, true, CheckAnswer::ConvertAnyway, added,
       after({"six", "w", "7", "Id", "Incorrect integer value: 'six' for column"})},
      {"the check's answer", withMisfit, false, CheckAnswer::SetAside, added,
       after({"six", "w", "7", "Id", "not a number"})},
      {"not chosen", sheetRows, false, CheckAnswer::ConvertAnyway, before, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(kStrict);
    QTemporaryDir dir;
    const std::string book = textWorkbook(dir, "orders.xlsx", c.sheet);
    server.check().execute(
        "create table orders (LUP int not null primary key, Id int, Code varchar(10), unique key code (Code))");
    server.check().execute("insert into orders values (1, 100, 'a'), (2, 101, 'b')");
    RunOptions options;
    options.ifExists = vardelo::import::IfTableExists::Add;
    options.setAsideChosen = c.chosen;
    options.answerCheck = [&](const vardelo::import::SheetCheck&) { return c.answer; };
    const Outcome outcome = server.convert(book, {{"Id", "INTEGER"}, {"Code", "VARCHAR(10)"}}, options);
    EXPECT_EQ(server.rows("select LUP, Id, Code from orders order by LUP"), c.table);
    const QString setAside = dir.filePath("orders - set aside.xlsx");
    if (c.setAside.empty()) {
      EXPECT_EQ(outcome.result, Result::Failed);
      EXPECT_EQ(outcome.failure, Failure::Server);
      EXPECT_EQ(outcome.errorCode, 1062u) << outcome.message;
      EXPECT_EQ(outcome.rowsSetAside, 0u);
      EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"orders.xlsx"});
      continue;
    }
    ASSERT_EQ(outcome.result, Result::Succeeded) << outcome.message;
    EXPECT_EQ(outcome.rowsSetAside, c.setAside.size());
    EXPECT_EQ(outcome.storedRows, c.table.size() - before.size());
    EXPECT_EQ(outcome.rowsInTable, c.table.size());
    EXPECT_EQ(outcome.setAsideFile, setAside.toStdString());
    Rows written = shownRows(setAside.toStdString());
    ASSERT_EQ(written.size(), c.setAside.size() + 1);
    EXPECT_EQ(written[0], (std::vector<std::string>{"Id", "Code", "Sheet row", "Fields", "Reasons"}));
    for (std::size_t r = 0; r < c.setAside.size(); ++r) {
      std::vector<std::string> row = written[r + 1];
      ASSERT_EQ(row.size(), 5u);
      // The server's own words, whatever it calls the key.
      EXPECT_TRUE(row[4].starts_with(c.setAside[r][4])) << row[4];
      row[4] = c.setAside[r][4];
      EXPECT_EQ(row, c.setAside[r]);
    }
  }
}

// A run that ends before the table changes leaves no set-aside workbook, nor its file in
// the making; a file of its name already there is the user's, and fails the run untouched.
TEST(ConversionValues, SetAsideRowsGoOnlyWithTheTable) {
  Server server(kStrict);
  QTemporaryDir dir;
  const std::string book = textWorkbook(dir, "orders.xlsx", kSetAsideSheet);
  const QString setAside = dir.filePath("orders - set aside.xlsx");

  // Cancelled once the first row after the answer is set aside: the run asks between rows.
  bool answered = false;
  int askedSince = 0;
  RunOptions cancelling;
  cancelling.cancelWhen = [&] { return answered && ++askedSince > 1; };
  cancelling.answerCheck = [&](const vardelo::import::SheetCheck&) {
    answered = true;
    return vardelo::import::CheckAnswer::SetAside;
  };
  const Outcome cancelled = server.convert(book, kSetAsideFields, cancelling);
  EXPECT_EQ(cancelled.result, Result::Cancelled);
  EXPECT_EQ(cancelled.rowsSetAside, 0u);
  EXPECT_FALSE(server.tableExists("orders"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"orders.xlsx"});

  {
    QFile mine(setAside);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
  }
  RunOptions options;
  options.answerCheck = [](const vardelo::import::SheetCheck&) { return vardelo::import::CheckAnswer::SetAside; };
  const Outcome refused = server.convert(book, kSetAsideFields, options);
  EXPECT_EQ(refused.result, Result::Failed);
  EXPECT_EQ(refused.failure, Failure::SetAsideFile) << refused.message;
  EXPECT_FALSE(server.tableExists("orders"));
  QFile mine(setAside);
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), "mine");
}
