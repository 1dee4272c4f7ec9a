// The check of a sheet before a run and the type suggestion, over the rows a run inserts.
#include <gtest/gtest.h>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "import/sheet_check.h"
#include "import/type_suggestion.h"
#include "workbook/workbook.h"

using vardelo::import::TableColumn;

namespace {

const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

std::vector<TableColumn> columns(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<TableColumn> out;
  for (const auto& [name, type] : fields) out.push_back({name, *vardelo::import::parseColumnType(type)});
  return out;
}

struct Pumps {
  int count = 0;
  int cancelAt = 0;  // the pump after which Cancel is pressed; 0: never
  std::vector<QString> statuses;
  vardelo::import::CheckHooks hooks() {
    return {[this] { ++count; }, [this] { return cancelAt != 0 && count >= cancelAt; },
            [this](const QString& s) { statuses.push_back(s); }};
  }
};

}  // namespace

TEST(SheetCheck, ListsTheFirstTenValuesThatDoNotFitAndCountsTheRest) {
  const auto book = vardelo::workbook::Workbook::open(kFixtures + "run_forty_rows.xls");
  Pumps pumps;
  // Ids 2 to 41 fit TINYINT; "row 2" ... "row 41" are too long for CHAR(3).
  const auto check = vardelo::import::checkSheet(book->activeSheet(), true,
                                                 columns({{"Id", "TINYINT"}, {"Name", "CHAR(3)"}}), pumps.hooks());
  EXPECT_EQ(check.unfitCount, 40u);
  ASSERT_EQ(check.firstUnfit.size(), 10u);
  EXPECT_EQ(check.firstUnfit[9].sheetRow, 11u);
  EXPECT_FALSE(check.cancelled);
  EXPECT_EQ(pumps.statuses, (std::vector<QString>{" Checking row: 13", " Checking row: 26", " Checking row: 39"}));
  const QStringList lines = vardelo::import::checkNotice(check).split('\n');
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], "40 values do not fit their fields' types; the first 10:");
  EXPECT_EQ(lines[1], "Row 2, \"Name\": \"row 2\" as CHAR(3): more than 3 characters");
}

TEST(SheetCheck, CancelStopsItAtThePump) {
  const auto book = vardelo::workbook::Workbook::open(kFixtures + "run_forty_rows.xls");
  Pumps pumps;
  pumps.cancelAt = 1;
  const auto check = vardelo::import::checkSheet(book->activeSheet(), true,
                                                 columns({{"Id", "TINYINT"}, {"Name", "CHAR(3)"}}), pumps.hooks());
  EXPECT_TRUE(check.cancelled);
  EXPECT_EQ(check.unfitCount, 12u) << "rows 2 to 13: read up to the pump, no further";
}

TEST(SheetCheck, SaysWhatLiesBeyondTheEndTheRunStopsAt) {
  struct Case {
    const char* file;
    bool cellTitle;
    std::vector<std::pair<std::string, std::string>> fields;
    std::uint32_t rowsBeyond, columnsBeyond;
    QString notice;
  };
  const std::vector<Case> cases = {
      {"run_gap_in_a.xls",
       true,
       {{"Name", "TEXT"}, {"Age", "INT"}},
       1,
       0,
       "The conversion stops at row 4, whose cell A is empty: 1 row below it will not be converted."},
      // A value in column B of the row that ends the data is below nothing.
      {"run_four_rows.xls", true, {{"Name", "TEXT"}, {"Age", "INT"}}, 0, 0, ""},
      {"scan_gap.xls",
       false,
       {{"A", "TEXT"}, {"B", "TEXT"}},
       0,
       1,
       "Column C has no title: 1 column titled to the right of it will not be converted."},
      // Fields beyond the gap are converted, so the columns they take are not counted.
      {"scan_gap.xls", false, {{"A", "TEXT"}, {"B", "TEXT"}, {"C", "TEXT"}, {"D", "TEXT"}}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto book = vardelo::workbook::Workbook::open(kFixtures + c.file);
    Pumps pumps;
    const auto check = vardelo::import::checkSheet(book->activeSheet(), c.cellTitle, columns(c.fields), pumps.hooks());
    EXPECT_EQ(check.unfitCount, 0u);
    EXPECT_EQ(check.rowsBeyondEnd, c.rowsBeyond);
    EXPECT_EQ(check.columnsBeyondEnd, c.columnsBeyond);
    EXPECT_EQ(check.clean(), c.notice.isEmpty());
    EXPECT_EQ(vardelo::import::checkNotice(check), c.notice);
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

  Pumps pumps;
  vardelo::import::CheckedRows kept;
  const auto check = vardelo::import::checkSheet(
      book->activeSheet(), true, columns({{"Id", "INTEGER"}, {"Name", "CHAR(2)"}}), pumps.hooks(), &kept);
  EXPECT_EQ(check.unfitCount, 2u);
  ASSERT_EQ(check.firstUnfit.size(), 2u);
  EXPECT_EQ(check.firstUnfit[0].sheetRow, 3u);
  EXPECT_EQ(check.firstUnfit[1].sheetRow, 11000u);
  EXPECT_EQ(check.endRow, 12002u);
  EXPECT_EQ(check.rowsBeyondEnd, 1u);
  // The progress counts the rows of both halves: it never goes back, nor past the data.
  ASSERT_FALSE(pumps.statuses.empty());
  std::uint32_t shown = 0;
  for (const QString& status : pumps.statuses) {
    ASSERT_TRUE(status.startsWith(" Checking row: ")) << status.toStdString();
    const std::uint32_t row = status.section(':', 1).trimmed().toUInt();
    EXPECT_GE(row, shown);
    EXPECT_LE(row, 12001u);
    shown = row;
  }
  // Every row kept, in the order of the sheet, with its own values.
  std::vector<vardelo::import::SqlValue> values;
  for (std::uint32_t row = 2; row <= 12001; ++row) {
    ASSERT_TRUE(kept.take(row, values)) << row;
    ASSERT_EQ(values[0].text, std::to_string(row));
  }
  EXPECT_FALSE(kept.take(12002, values));

  // Cancel while the rows are shared out ends the check, with the second thread stopped.
  Pumps cancelling;
  cancelling.cancelAt = 20;
  EXPECT_TRUE(vardelo::import::checkSheet(book->activeSheet(), true, columns({{"Id", "INTEGER"}}), cancelling.hooks())
                  .cancelled);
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
    EXPECT_EQ(vardelo::import::suggestTypes(book->activeSheet(), true, std::uint32_t(c.types.size())), c.types);
  }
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
