// The .xlsx export of real query results, read back by python3-openpyxl.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/connection.h"
#include "db/query.h"
#include "export/export_command.h"
#include "export/xlsx_writer.h"
#include "read_back.h"
#include "test_server.h"
#include "workbook/workbook.h"

namespace vardelo {
namespace {

namespace fs = std::filesystem;
using exporting::ExportFormat;
using exporting::ExportTarget;

// Exports results of real queries to .xlsx and reads the files back twice, with openpyxl and with
// the project's own reader, so an error that writer and reader share would still show. The first
// tests need no server: they check the choice of format, the date serials and the escaping on
// their own. The others open a query through the fixture, pass it to exportWalk, call runToEnd,
// which returns the number of altered cells, and then examine the file. Failures must leave the
// folder as it was.
QCoreApplication& app() {
  // QCoreApplication keeps references to argc and argv, so both are static and initialised before
  // the instance. The name is a writable array because argv takes char*, not const char*.
  static int argc = 1;
  static char name[] = "xlsx_export_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

using testing::ReadBack, testing::readWithOpenpyxl;

// Gives each test a folder of its own and a query on the server connection. The folder is removed
// afterwards with whatever the test left in it, so tests can count its entries exactly.
class XlsxExportTest : public testing::ServerTest {
 protected:
  void SetUp() override {
    app();
    ServerTest::SetUp();
    // The process number keeps test processes that run at the same time out of each other's
    // folders.
    folder = fs::temp_directory_path() / ("vardelo-xlsx-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Leaves the query open, since the export takes its columns and rows from it; call this before
  // exportWalk.
  void open(const std::string& sql) {
    query.setSql({sql});
    query.open();
  }
  std::string file(const char* name) const { return (folder / name).string(); }

  db::Query query{connection};
  exporting::ExportHooks hooks;
  fs::path folder;
};

// A typed .xls or .xlsx wins over the filter, whatever its case, and the path stays as typed.
// Otherwise the filter's extension is added to the end and nothing is replaced: "/d/r.csv" with
// the Xlsx filter becomes "/d/r.csv.xlsx".
TEST(XlsxExport, TheTypedNameOrTheChosenFilterDecidesTheFormat) {
  const std::vector<std::tuple<std::string, ExportFormat, ExportTarget>> cases = {
      {"/d/r.xlsx", ExportFormat::Xls, {"/d/r.xlsx", ExportFormat::Xlsx}},
      {"/d/r.XLS", ExportFormat::Xlsx, {"/d/r.XLS", ExportFormat::Xls}},
      {"/d/r", ExportFormat::Xlsx, {"/d/r.xlsx", ExportFormat::Xlsx}},
      {"/d/r", ExportFormat::Xls, {"/d/r.xls", ExportFormat::Xls}},
      {"/d/r.csv", ExportFormat::Xlsx, {"/d/r.csv.xlsx", ExportFormat::Xlsx}},
  };
  for (const auto& [typed, filter, want] : cases) EXPECT_EQ(exporting::exportTarget(typed, filter), want) << typed;
}

// A serial counts days, with the time as a fraction: 2024-01-31 is 45322, noon that day 45322.5,
// and 06:00:00 alone 0.25. No value means that the text has no serial and the cell stays text.
// That is so for zero dates, a month of zero, a day before 1900, a negative time and a time of 838
// hours.
TEST(XlsxExport, DatesAndTimesBecomeSerialsOrStayText) {
  using exporting::CellKind;
  const std::vector<std::tuple<CellKind, std::string, std::optional<double>>> cases = {
      {CellKind::Date, "2024-01-31", 45322},
      {CellKind::Date, "1900-03-01", 61},
      {CellKind::DateTime, "2024-01-31 12:00:00", 45322.5},
      {CellKind::DateTime, "2024-01-31 00:00:00.5", 45322 + 0.5 / 86400},
      {CellKind::Time, "06:00:00", 0.25},
      {CellKind::Date, "0000-00-00", std::nullopt},
      {CellKind::DateTime, "2024-00-10 00:00:00", std::nullopt},
      {CellKind::Date, "1899-12-31", std::nullopt},
      {CellKind::Time, "838:59:59", std::nullopt},
      {CellKind::Time, "-01:00:00", std::nullopt},
  };
  for (const auto& [kind, text, want] : cases) {
    const auto got = exporting::sheetSerial(kind, text);
    // An assertion, not an expectation, because the next line dereferences both values.
    ASSERT_EQ(got.has_value(), want.has_value()) << text;
    // The tolerance of 1e-9 day is about 86 microseconds, far below the half second that one of
    // the cases has to show.
    if (want) { EXPECT_NEAR(*got, *want, 1e-9) << text; }
  }
  std::string accents;
  // Each character here is two bytes, so 40,000 characters are 80,000 bytes. The limit counts
  // characters: 32,767 of them remain, which is 65,534 bytes. A cut by bytes would leave half as
  // many.
  for (int i = 0; i < 40000; ++i) accents += "\xC3\xA9";
  EXPECT_TRUE(exporting::cutToCharacters(accents, 32767));
  EXPECT_EQ(accents.size(), 2u * 32767);
}

// A character that XML cannot carry is written as _xHHHH_. The carriage return is escaped too, as
// an XML parser would turn it into a line feed. Text that already looks like an escape gets its
// first underscore written as _x005F_, so a reader does not decode it by mistake; _x004_ has too
// few digits and stays. Of bytes that are not UTF-8, each becomes U+FFFD in these cases, two for
// C0 AF and three for ED A0 80.
TEST(XlsxExport, TextsAreEscapedWhereXmlCannotHoldThem) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"plain \xC3\xA9\t\n", "plain \xC3\xA9\t\n", false},
      {std::string("a\0b", 3), "a_x0000_b", false},
      {"\x01\x1F\r", "_x0001__x001F__x000D_", false},
      {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "_xFFFE__xFFFF_\xEF\xBF\xBD", false},
      {"_x0041_ _x00e9_ _x004_ _y0041_", "_x005F_x0041_ _x005F_x00e9_ _x004_ _y0041_", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      // Bytes that are no UTF-8: cut short, overlong, a surrogate.
      {"a\xC3", "a\xEF\xBF\xBD", true},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},
  };
  for (const auto& [text, written, replaced] : cases) {
    std::string escaped = text;
    // The text is changed in place. The result tells only of replaced bytes, which are lost; an
    // escape can be undone, so it returns false.
    EXPECT_EQ(exporting::escapeForSheet(escaped), replaced) << text;
    EXPECT_EQ(escaped, written) << text;
  }
}

// Every kind of value, every script, NULLs and a text too long for a cell, read back by
// another program with its types.
TEST_F(XlsxExportTest, EveryKindReadsBackTyped) {
  // Dropped first, so the test can run again in a database that still has the table.
  connection.execute("drop table if exists xlsx_kinds");
  connection.execute(
      "create table xlsx_kinds (n int primary key, `Größe ☃` int, name varchar(40), price decimal(10,2), "
      "d double, day date, at datetime, t time, big bigint, ub bigint unsigned, note mediumtext, b blob)");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it must arrive as text, as must
  // the largest unsigned bigint. The second row puts -5 and 7 into the same two columns and
  // expects numbers: the choice is made for each value, not for the column.
  connection.execute(
      "insert into xlsx_kinds values "
      "(1, 42, 'Ελληνικά 中文 Кириллица', 1234.5, -0.25, '2024-01-31', '2024-01-31 12:30:00', '06:00:00', "
      "9007199254740993, 18446744073709551615, repeat('\xC3\xA9', 40000), x'00ff'),"
      "(2, null, null, null, null, null, null, '838:59:59', -5, 7, '', null)");
  open("select `Größe ☃`, name, price, d, day, at, t, big, ub, note, b from xlsx_kinds order by n");
  const std::string path = file("kinds.xlsx");
  // Of the first row's values only the note counts as altered: its 40,000 characters are cut to
  // 32,767. Integers written as text and the blob's placeholder do not count.
  const std::int64_t altered = exporting::exportWalk(query, hooks, ExportTarget{path, ExportFormat::Xlsx})->runToEnd();
  EXPECT_EQ(altered, 1) << "the text longer than a cell";
  EXPECT_NE(exporting::alteredCellsNotice(altered, ExportFormat::Xlsx).find("32767"), std::string::npos);

  const ReadBack back = readWithOpenpyxl(path);
  EXPECT_EQ(back.title, "Result");
  // The header and two rows; the assertion guards the indexing below.
  ASSERT_EQ(back.rows.size(), 3u);
  const std::vector<std::string> header = {"text Größe ☃", "text name", "text price", "text d",
                                           "text day",     "text at",   "text t",     "text big",
                                           "text ub",      "text note", "text b"};
  EXPECT_EQ(back.rows[0], header);
  std::string cut;
  for (int i = 0; i < 32767; ++i) cut += "\xC3\xA9";
  const std::vector<std::string> first = {"number 42",
                                          "text Ελληνικά 中文 Кириллица",
                                          "number 1234.5",
                                          "number -0.25",
                                          "date 2024-01-31 00:00:00 [yyyy-mm-dd]",
                                          "date 2024-01-31 12:30:00 [yyyy-mm-dd hh:mm:ss]",
                                          "time 06:00:00 [hh:mm:ss]",
                                          "text 9007199254740993",
                                          "text 18446744073709551615",
                                          "text " + cut,
                                          "text (BLOB)"};
  EXPECT_EQ(back.rows[1], first);
  // The time of 838:59:59 stays text because it has no serial, while the same column in the row
  // above held a real time.
  const std::vector<std::string> second = {"empty ",         "empty ",    "empty ",   "empty ", "empty ", "empty ",
                                           "text 838:59:59", "number -5", "number 7", "empty ", "empty "};
  EXPECT_EQ(back.rows[2], second) << "NULLs are empty cells; an empty text is no cell either";

  // The project's own reader reads the same values back, dates in their formats.
  const auto book = workbook::Workbook::open(path);
  const workbook::Sheet& sheet = book->sheet();
  const std::vector<std::string> ownFirst = {"42",
                                             "Ελληνικά 中文 Кириллица",
                                             "1234.5",
                                             "-0.25",
                                             "2024-01-31",
                                             "2024-01-31 12:30:00",
                                             "06:00:00",
                                             "9007199254740993",
                                             "18446744073709551615"};
  // Rows and columns count from 1 and row 1 is the header, so index 0 here is the cell in row 2,
  // column 1. The list stops before the note, which is compared with its cut text below.
  for (std::size_t c = 0; c < ownFirst.size(); ++c)
    EXPECT_EQ(sheet.displayedText(2, std::uint32_t(c + 1)), ownFirst[c]) << "column " << c + 1;
  EXPECT_EQ(sheet.displayedText(2, 10), cut);
  EXPECT_EQ(sheet.displayedText(3, 7), "838:59:59");
  EXPECT_EQ(sheet.displayedText(3, 1), "");
}

// Texts that XML cannot hold as they are come back whole, and so does every row after them.
TEST_F(XlsxExportTest, TextsXmlCannotHoldReadBackWhole) {
  connection.execute("drop table if exists xlsx_escapes");
  connection.execute("create table xlsx_escapes (n int primary key, t text) character set utf8mb4");
  // The hex literals put in bytes that are awkward to type: NULs between letters, U+FFFF, U+FFFE,
  // and a carriage return between x and y. The last row is ordinary and shows that the rows after
  // the awkward ones still arrive.
  connection.execute(
      "insert into xlsx_escapes values (1, x'6100620063'), (2, x'EFBFBF'), (3, x'EFBFBE'), (4, '_x0041_'), "
      "(5, x'780D79'), (6, 'after')");
  open("select t from xlsx_escapes order by n");
  const std::string path = file("escapes.xlsx");
  // Zero, because escaping loses nothing and so does not count as an alteration.
  EXPECT_EQ(exporting::exportWalk(query, hooks, ExportTarget{path, ExportFormat::Xlsx})->runToEnd(), 0);
  const std::vector<std::string> texts = {
      std::string("a\0b\0c", 5), "\xEF\xBF\xBF", "\xEF\xBF\xBE", "_x0041_", "x\ry", "after"};
  // openpyxl opens the file and reads every row; this version leaves the escapes of cell
  // texts as they are written.
  const std::vector<std::string> written = {"a_x0000_b_x0000_c", "_xFFFF_",   "_xFFFE_",
                                            "_x005F_x0041_",     "x_x000D_y", "after"};
  const ReadBack back = readWithOpenpyxl(path);
  ASSERT_EQ(back.rows.size(), texts.size() + 1);
  for (std::size_t r = 0; r < written.size(); ++r)
    EXPECT_EQ(back.rows[r + 1], std::vector<std::string>{"text " + written[r]});
  // The project's own reader gets every text back as it was.
  const auto book = workbook::Workbook::open(path);
  // Here the escapes must be undone, unlike in the comparison above, so the original bytes are
  // expected. The first text is in sheet row 2, below the header.
  for (std::size_t r = 0; r < texts.size(); ++r)
    EXPECT_EQ(book->sheet().valueText(std::uint32_t(r + 2), 1), texts[r]) << "row " << r + 2;
}

TEST_F(XlsxExportTest, MoreRowsThanASheetHoldsAreRefusedBeforeAFileExists) {
  // The sequence engine supplies the rows without a table. A sheet has 1,048,576 rows and the
  // header takes one, so this result is too long by exactly one row.
  open("select seq from seq_1_to_1048576");
  const std::string path = file("long.xlsx");
  try {
    exporting::exportWalk(query, hooks, ExportTarget{path, ExportFormat::Xlsx})->runToEnd();
    ADD_FAILURE() << "exported";
  } catch (const exporting::ExportError& e) {
    EXPECT_NE(std::string(e.what()).find("1048576 rows"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(path));
  // No entry at all, so a file in the making under another name would fail the test too.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

// A failure part way keeps the old file whole and leaves nothing beside it.
TEST_F(XlsxExportTest, AFailureKeepsTheOldFile) {
  const std::string path = file("old.xlsx");
  std::ofstream(path) << "the old workbook";
  // A SHA-512 in hex is 128 digits that pack to about 64 bytes at best, so 5,000 rows need some
  // 320,000 bytes, far over the limit set below.
  open("select seq, sha2(seq, 512) from seq_1_to_5000");  // hashes do not compress
  // By default this signal ends the process when a write passes the file size limit. Ignored, the
  // write fails with an error that the exporter can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // Only the soft limit is lowered, which lets the process raise it again later without special
  // rights.
  limited.rlim_cur = 20000;
  setrlimit(RLIMIT_FSIZE, &limited);
  try {
    exporting::exportWalk(query, hooks, ExportTarget{path, ExportFormat::Xlsx})->runToEnd();
    ADD_FAILURE() << "exported";
  } catch (const std::runtime_error& e) {
    // Tests that the message starts this way; the system's reason after it is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"" + path + "\". ", 0), 0u) << e.what();
  }
  // The limit holds for the whole process, so it is put back before anything else is written.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::stringstream old;
  old << std::ifstream(path).rdbuf();
  EXPECT_EQ(old.str(), "the old workbook");
  // One entry is the old file alone; a partly written new one beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vardelo
