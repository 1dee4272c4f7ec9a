// The check of a sheet before a run and the type suggestion, over the rows a run inserts.
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "biff_builder.h"
#include "import/sheet_check.h"
#include "import/type_suggestion.h"
#include "ods_package.h"
#include "workbook/sheet_feed.h"
#include "workbook/workbook.h"
#include "xlsx_package.h"

using vardelo::import::TableColumn;

namespace {

const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

std::vector<TableColumn> columns(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<TableColumn> out;
  for (const auto& [name, type] : fields) out.push_back({name, *vardelo::import::parseColumnType(type)});
  return out;
}

// The progress a check reports, and Cancel pressed after a number of reports.
struct Progress {
  std::size_t cancelAfter = 0;                                   // 0: never
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;  // rows checked, of
  vardelo::import::CheckHooks hooks() {
    return {[this](std::uint64_t checked, std::uint64_t total) { reports.emplace_back(checked, total); },
            [this] { return cancelAfter != 0 && reports.size() >= cancelAfter; }};
  }
};

}  // namespace

TEST(SheetCheck, ListsTheFirstTenValuesThatDoNotFitAndCountsTheRest) {
  const auto book = vardelo::workbook::Workbook::open(kFixtures + "run_forty_rows.xls");
  // Ids 2 to 41 fit TINYINT; "row 2" ... "row 41" are too long for CHAR(3).
  const auto check =
      vardelo::import::checkSheet(book->sheet(), true, columns({{"Id", "TINYINT"}, {"Name", "CHAR(3)"}}), {});
  EXPECT_EQ(check.unfitCount, 40u);
  ASSERT_EQ(check.firstUnfit.size(), 10u);
  EXPECT_EQ(check.firstUnfit[0].sheetRow, 2u);
  EXPECT_EQ(check.firstUnfit[0].field, "Name");
  EXPECT_EQ(check.firstUnfit[0].displayedText, "row 2");
  EXPECT_EQ(check.firstUnfit[0].reason, "more than 3 characters");
  EXPECT_EQ(check.firstUnfit[9].sheetRow, 11u);
  EXPECT_FALSE(check.cancelled);
}

TEST(SheetCheck, SaysWhatLiesBeyondTheEndTheRunStopsAt) {
  struct Case {
    const char* file;
    bool cellTitle;
    std::vector<std::pair<std::string, std::string>> fields;
    std::uint32_t rowsBeyond, columnsBeyond;
    std::uint32_t endRow, endColumn;  // the row whose cell A ends the data; the first untitled column
  };
  const std::vector<Case> cases = {
      {"run_gap_in_a.xls", true, {{"Name", "TEXT"}, {"Age", "INT"}}, 1, 0, 4, 3},
      // A value in column B of the row that ends the data is below nothing.
      {"run_four_rows.xls", true, {{"Name", "TEXT"}, {"Age", "INT"}}, 0, 0, 6, 3},
      {"scan_gap.xls", false, {{"A", "TEXT"}, {"B", "TEXT"}}, 0, 1, 2, 3},
      // Fields beyond the gap are converted, so the columns they take are not counted.
      {"scan_gap.xls", false, {{"A", "TEXT"}, {"B", "TEXT"}, {"C", "TEXT"}, {"D", "TEXT"}}, 0, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto book = vardelo::workbook::Workbook::open(kFixtures + c.file);
    const auto check = vardelo::import::checkSheet(book->sheet(), c.cellTitle, columns(c.fields), {});
    EXPECT_EQ(check.unfitCount, 0u);
    EXPECT_EQ(check.rowsBeyondEnd, c.rowsBeyond);
    EXPECT_EQ(check.columnsBeyondEnd, c.columnsBeyond);
    EXPECT_EQ(check.clean(), c.rowsBeyond == 0 && c.columnsBeyond == 0);
    EXPECT_EQ(check.endRow, c.endRow);
    EXPECT_EQ(check.endColumn, c.endColumn);
  }
}

// A long sheet is checked by two threads, each over half of the rows: what it finds, the
// values it keeps for the run and the end it sees must be what one thread finds in order.
TEST(SheetCheck, ALongSheetGivesTheSameResultsFromTwoThreads) {
  QTemporaryDir dir;
  const QString path = dir.filePath("long.xls");
  // Ids 2 to 12001, names "ok" but too long in rows 3 (first half) and 11000 (second half);
  // column A ends at row 12002, and row 12004 holds a value below the end.
  const QString script = QStringLiteral(
      "import sys, xlwt\n"
      "wb = xlwt.Workbook(); ws = wb.add_sheet('S')\n"
      "ws.write(0, 0, 'Id'); ws.write(0, 1, 'Name')\n"
      "for r in range(1, 12001):\n"
      "    ws.write(r, 0, r + 1); ws.write(r, 1, 'too long' if r + 1 in (3, 11000) else 'ok')\n"
      "ws.write(12003, 1, 'below')\n"
      "wb.save(sys.argv[1])\n");
  QProcess writer;
  writer.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
  ASSERT_TRUE(writer.waitForFinished(60000) && writer.exitCode() == 0) << writer.readAllStandardError().toStdString();
  const auto book = vardelo::workbook::Workbook::open(path.toStdString());

  Progress progress;
  vardelo::import::CheckedRows kept;
  const auto check = vardelo::import::checkSheet(
      book->sheet(), true, columns({{"Id", "INTEGER"}, {"Name", "CHAR(2)"}}), progress.hooks(), &kept);
  EXPECT_EQ(check.unfitCount, 2u);
  ASSERT_EQ(check.firstUnfit.size(), 2u);
  EXPECT_EQ(check.firstUnfit[0].sheetRow, 3u);
  EXPECT_EQ(check.firstUnfit[1].sheetRow, 11000u);
  EXPECT_EQ(check.endRow, 12002u);
  EXPECT_EQ(check.rowsBeyondEnd, 1u);
  // The progress counts the rows of both halves: it never goes back, nor past the data.
  ASSERT_FALSE(progress.reports.empty());
  std::uint64_t shown = 0;
  for (const auto& [checked, total] : progress.reports) {
    EXPECT_EQ(total, 12000u);
    EXPECT_GE(checked, shown);
    EXPECT_LE(checked, total);
    shown = checked;
  }
  // Every row kept, in the order of the sheet, with its own values.
  std::vector<vardelo::import::SqlValue> values;
  for (std::uint32_t row = 2; row <= 12001; ++row) {
    ASSERT_TRUE(kept.take(row, values)) << row;
    ASSERT_EQ(values[0].text, std::to_string(row));
  }
  EXPECT_FALSE(kept.take(12002, values));

  // Cancel while the rows are shared out ends the check, with the second thread stopped.
  for (const std::size_t after : {1u, 20u}) {
    Progress cancelling;
    cancelling.cancelAfter = after;
    const auto cancelled = vardelo::import::checkSheet(
        book->sheet(), true, columns({{"Id", "INTEGER"}, {"Name", "CHAR(2)"}}), cancelling.hooks());
    EXPECT_TRUE(cancelled.cancelled) << after;
    EXPECT_EQ(cancelling.reports.size(), after) << "no report after Cancel";
  }
}

// One cell in the last corner of the grid makes the last row and column a million rows and
// thousands of columns; the walks of the check, the bounds and the type suggestion go over the
// cells there are, in every format, and on a sheet still being read (the test's timeout is
// the guard: over the grid, they took minutes to hours).
TEST(SheetCheck, ACellInTheGridsLastCornerIsOneCellMore) {
  using vardelo::workbook::test::Biff;
  using vardelo::workbook::test::odsNumber;
  using vardelo::workbook::test::odsText;
  // Each: "Id" and "Name" over rows 2 to 4, a title at the end of row 1, and a value in the
  // last cell of the grid.
  std::string xlsxRows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Id</t></is></c><c r=\"B1\" "
      "t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"XFD1\" t=\"inlineStr\"><is><t>Far</t>"
      "</is></c></row>";
  for (int r = 2; r <= 4; ++r) {
    const std::string n = std::to_string(r);
    xlsxRows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
                "\" t=\"inlineStr\"><is><t>" + char('a' + r - 2) + "</t></is></c></row>";
  }
  xlsxRows += "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
  vardelo::workbook::test::Package xlsx;
  xlsx.sheets = {vardelo::workbook::test::sheetXml(xlsxRows)};

  std::string odsRows = "<table:table><table:table-row>" + odsText("Id") + odsText("Name") +
                        "<table:table-cell table:number-columns-repeated=\"16381\"/>" + odsText("Far") +
                        "</table:table-row>";
  for (int r = 2; r <= 4; ++r)
    odsRows += "<table:table-row>" + odsNumber(std::to_string(r)) + odsText(std::string(1, char('a' + r - 2))) +
               "</table:table-row>";
  odsRows +=
      "<table:table-row table:number-rows-repeated=\"1048571\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row><table:table-row><table:table-cell "
      "table:number-columns-repeated=\"16383\"/>" +
      odsNumber("1") + "</table:table-row></table:table>";

  // A .xls column is a 16-bit number: its grid is 65,536 by 65,536.
  Biff xls;
  xls.bof().label(0, 0, "Id").label(0, 1, "Name").label(0, 0xFFFF, "Far");
  for (std::uint16_t r = 1; r <= 3; ++r) xls.rkInteger(r, 0, r + 1).label(r, 1, std::string(1, char('a' + r - 1)));
  xls.rkInteger(0xFFFF, 0xFFFF, 1).eof();

  QTemporaryDir dir;
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
  };
  const std::string files[] = {write("far.xlsx", xlsx.bytes()),
                               write("far.ods", vardelo::workbook::test::odsPackage("", odsRows)),
                               write("far.xls", xls.bytes())};
  const auto fields = columns({{"Id", "INT"}, {"Name", "VARCHAR(20)"}});
  const std::vector<std::optional<std::string>> types = {"TINYINT", "CHAR(1)"};
  auto expectBounds = [](const vardelo::import::DataBounds& bounds) {
    EXPECT_EQ(bounds.endRow, 5u);
    EXPECT_EQ(bounds.rowsBeyondEnd, 1u);
    EXPECT_EQ(bounds.endColumn, 3u);
    EXPECT_EQ(bounds.columnsBeyondEnd, 1u);
    EXPECT_FALSE(bounds.endColumnLeftOut);
  };
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const auto book = vardelo::workbook::Workbook::open(path);
    ASSERT_GE(book->sheet().lastRow(), 65536u);
    expectBounds(vardelo::import::dataBounds(book->sheet(), true, 2));
    const auto check = vardelo::import::checkSheet(book->sheet(), true, fields, {});
    EXPECT_EQ(check.unfitCount, 0u);
    EXPECT_EQ(check.rowsBeyondEnd, 1u);
    EXPECT_EQ(check.columnsBeyondEnd, 1u);
    EXPECT_EQ(vardelo::import::suggestTypes(book->sheet(), true, 2), types);
  }
  // The .xlsx as vardelo-load reads it, band by band: the bounds once the whole sheet is read.
  vardelo::workbook::SheetFeed feed(files[0], std::nullopt);
  expectBounds(vardelo::import::dataBounds(feed.workbook()->sheet(), true, 2));
}

// A row of a few cells repeated down the sheet and a title repeated across it: a million rows
// and 16,384 fields from a few hundred bytes. The check goes over the cells the rows hold, and
// counts the empty cells that do not fit (here a NOT NULL column) without reading them one by
// one; the type suggestion reads only the cells there are.
TEST(SheetCheck, AWideLongSheetOfRepeatedCellsIsCheckedByItsCells) {
  using vardelo::workbook::test::odsNumber;
  using vardelo::workbook::test::odsText;
  const std::string table = "<table:table><table:table-row>" + odsText("Id") +
                            odsText("t", " table:number-columns-repeated=\"16383\"") +
                            "</table:table-row><table:table-row table:number-rows-repeated=\"1048575\">" +
                            odsNumber("7") + "</table:table-row></table:table>";
  const auto book = vardelo::workbook::openWorkbookBytes(vardelo::workbook::test::odsPackage("", table), "wide.ods");
  std::vector<std::pair<std::string, std::string>> fields = {{"Id", "TINYINT"}, {"t", "INT NOT NULL"}};
  for (int k = 3; k <= 16384; ++k) fields.emplace_back("t", "VARCHAR(250)");

  const auto check = vardelo::import::checkSheet(book->sheet(), true, columns(fields), {});
  EXPECT_EQ(check.endRow, 1048577u);
  EXPECT_EQ(check.unfitCount, 1048575u);
  ASSERT_EQ(check.firstUnfit.size(), 10u);
  for (std::uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(check.firstUnfit[i].sheetRow, i + 2);
    EXPECT_EQ(check.firstUnfit[i].field, "t");
    EXPECT_EQ(check.firstUnfit[i].reason, "empty in a NOT NULL column");
  }
  std::vector<std::optional<std::string>> types(16384);
  types[0] = "TINYINT";
  EXPECT_EQ(vardelo::import::suggestTypes(book->sheet(), true, 16384), types);
}

TEST(TypeSuggestion, EachColumnGetsTheNarrowestTypeItsValuesFit) {
  struct Case {
    const char* file;
    std::vector<std::optional<std::string>> types;
  };
  const std::vector<Case> cases = {
      {"run_typed.xls", {"DATE", "DATETIME", "DOUBLE", "DOUBLE", "MEDIUMINT", "TINYINT", "CHAR(5)", "VARCHAR(15)"}},
      {"suggest_columns.xls",
       {"TINYINT", "SMALLINT", "BIGINT", "DOUBLE", "VARCHAR(15)", "CHAR(3)", "CHAR(5)", std::nullopt, "VARCHAR(8)",
        "TEXT", "CHAR(5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto book = vardelo::workbook::Workbook::open(kFixtures + c.file);
    EXPECT_EQ(vardelo::import::suggestTypes(book->sheet(), true, std::uint32_t(c.types.size())), c.types);
  }
}

// A long sheet is summed up by two threads, and a sheet still being read row by row as it
// comes: the types are those of one pass over every row, whichever half holds the value that
// widens a column.
TEST(TypeSuggestion, ALongSheetGetsTheSameTypesInHalvesAndAsItIsRead) {
  using vardelo::workbook::test::numberedRows;
  const std::string wideText = "<row r=\"101\"><c r=\"A101\"><v>101</v></c><c r=\"B101\" t=\"inlineStr\"><is><t>" +
                               std::string(40, 'x') + "</t></is></c></row>";
  const std::string wideNumber = "<row r=\"11001\"><c r=\"A11001\"><v>10000000</v></c></row>";
  const auto bytes = vardelo::workbook::test::numberedPackage(numberedRows(2, 100) + wideText +
                                                              numberedRows(102, 11000) +
                                                              wideNumber + numberedRows(11002, 12001))
                         .bytes();
  QTemporaryDir dir;
  const std::string path = dir.filePath("long.xlsx").toStdString();
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  file.close();
  const std::vector<std::optional<std::string>> expected = {"INTEGER", "VARCHAR(50)", "CHAR(5)", "DATE"};

  const auto book = vardelo::workbook::Workbook::open(path);
  EXPECT_EQ(vardelo::import::suggestTypes(book->sheet(), true, 4), expected);
  vardelo::workbook::SheetFeed feed(path, std::nullopt);
  std::uint32_t waitedFor = 0;
  const auto types = vardelo::import::suggestTypes(feed.sheet(), true, 4, [&](std::uint32_t row) {
    while (feed.waitForRow(row, std::chrono::milliseconds(100)) == vardelo::workbook::SheetFeed::Rows::NotYet) {}
    waitedFor = row;
  });
  EXPECT_EQ(types, expected);
  EXPECT_EQ(waitedFor, 12002u) << "the rows end at the first blank in column A";
}

// What the check then sends a suggested column fits it, and is stored as the sheet shows it:
// an error cell's text in a text column, a text's trailing blanks in a VARCHAR.
TEST(TypeSuggestion, TheCheckAfterASuggestionFindsNothingAndNoValueIsCut) {
  using vardelo::workbook::test::odsNumber;
  using vardelo::workbook::test::odsText;
  const std::string divide =
      "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
      "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>";
  const std::string missing =
      "<table:table-cell table:formula=\"of:=NA()\" office:value-type=\"float\" office:value=\"0\" "
      "calcext:value-type=\"error\"><text:p>#N/A</text:p></table:table-cell>";
  const auto row = [](const std::string& cells) { return "<table:table-row>" + cells + "</table:table-row>"; };
  const std::string table = "<table:table table:name=\"S\">" +
                            row(odsText("Id") + odsText("Code") + odsText("Note") + odsText("Count")) +
                            row(odsNumber("1") + odsText("a") + odsText("ab<text:s text:c=\"8\"/>") + odsNumber("1")) +
                            row(odsNumber("2") + divide + odsText("x") + missing) +
                            row(odsNumber("3") + odsText("b") + odsText("y") + odsNumber("2")) + "</table:table>";
  const auto book = vardelo::workbook::openWorkbookBytes(vardelo::workbook::test::odsPackage("", table), "s.ods");
  const auto types = vardelo::import::suggestTypes(book->sheet(), true, 4);
  EXPECT_EQ(types, (std::vector<std::optional<std::string>>{"TINYINT", "VARCHAR(8)", "VARCHAR(15)", "TINYINT"}));
  std::vector<std::pair<std::string, std::string>> fields;
  for (const char* name : {"Id", "Code", "Note", "Count"}) fields.emplace_back(name, *types[fields.size()]);
  EXPECT_EQ(vardelo::import::checkSheet(book->sheet(), true, columns(fields), {}).unfitCount, 0u);
}

TEST(TypeSuggestion, ADisplayedTextShowsOnlyItsNumberOrMore) {
  for (const char* only : {"1,234.75", "-0.5", "12.5%", "(3)", "$1,000", "1.5E+10", "0.25", "0", "1 000"})
    EXPECT_TRUE(vardelo::import::showsOnlyTheNumber(only)) << only;
  for (const char* more : {"01017", "(555) 123-4567", "12 kg", "", "#"})
    EXPECT_FALSE(vardelo::import::showsOnlyTheNumber(more)) << more;
}

// The values kept for the run are always the first rows' and in order, whichever half of the
// rows ran out of room first; the run renders the rest again.
TEST(CheckedRows, KeepsOnlyAPrefixOfTheRows) {
  struct Case {
    std::size_t budget;
    std::uint32_t kept;
  };
  // Each row: one value of 10 bytes and 5 bytes of bookkeeping; each half gets half the room.
  for (const Case& c : std::vector<Case>{{1000, 10}, {150, 10}, {100, 3}, {0, 0}}) {
    SCOPED_TRACE(c.budget);
    vardelo::import::CheckedRows first(c.budget);
    vardelo::import::CheckedRows later(first.shareBudget());
    const std::vector<vardelo::import::SqlValue> row = {vardelo::import::SqlValue::string("0123456789")};
    for (std::uint32_t r = 1; r <= 5; ++r) first.keep(r, row);
    for (std::uint32_t r = 6; r <= 10; ++r) later.keep(r, row);
    first.append(std::move(later));
    std::vector<vardelo::import::SqlValue> values;
    std::uint32_t taken = 0;
    while (taken < 10 && first.take(taken + 1, values)) ++taken;
    EXPECT_EQ(taken, c.kept);
    EXPECT_FALSE(first.take(taken + 1, values));
  }
}

// Texts come back whole and in order across the blocks they are kept in: empty ones, ones
// that end a block exactly, ones larger than a block, and across the join of two halves.
TEST(CheckedRows, GivesBackEveryTextAcrossBlocks) {
  const std::vector<std::string> texts = {"abc", "", "defgh", "12345678", "", "x", std::string(20, 'L'), "yz", "", "q"};
  vardelo::import::CheckedRows first(vardelo::import::CheckedRows::kDefaultBudget, 8);
  vardelo::import::CheckedRows later(first.shareBudget(), 8);
  auto row = [&](std::uint32_t r) {
    return std::vector<vardelo::import::SqlValue>{vardelo::import::SqlValue::string(texts[(r - 1) % texts.size()]),
                                                  vardelo::import::SqlValue::string(texts[r % texts.size()])};
  };
  for (std::uint32_t r = 1; r <= 12; ++r) first.keep(r, row(r));
  for (std::uint32_t r = 13; r <= 25; ++r) later.keep(r, row(r));
  first.append(std::move(later));
  std::vector<vardelo::import::SqlValue> values;
  for (std::uint32_t r = 1; r <= 25; ++r) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(first.take(r, values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, row(r)[0].text);
    EXPECT_EQ(values[1].text, row(r)[1].text);
  }
}
