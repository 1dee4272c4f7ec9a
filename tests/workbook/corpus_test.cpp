// Compares the displayed texts of every corpus workbook with what the reference spreadsheet
// shows in the CSV beside it. Differences are accepted only for the reasons listed here.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_files.h"
#include "reference_csv.h"
#include "workbook/core/sheet_data.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {
namespace {

// Workbooks the reference opens and we refuse.
const std::map<std::string, std::string> kRefused = {
    // Encrypted with the default password that Excel applies to a workbook whose structure
    // is protected; refused like every FILEPASS workbook.
    {"calamine/issue_385.xls", "encrypted"},
    {"exceldatareader/TestExcel_2040.xls", "encrypted"},
    {"exceldatareader/protectedsheet-xxx.xls", "encrypted"},
    {"phpspreadsheet/pwtest.xls", "encrypted"},
    {"phpspreadsheet/pwtest3.xls", "encrypted"},
    {"poi/50833.xls", "encrypted"},
    {"poi/60284.xls", "encrypted"},
    {"spreadsheet-parseexcel/pers-protected.xls", "encrypted"},
    // The compound file's allocation table is inconsistent; libgsf refuses it, the
    // reference repairs it.
    {"exceldatareader/ExcelLibrary_newdoc.xls", "damaged container"},
    {"poi/clusterfuzz-testcase-minimized-POIHSSFFuzzer-4651309315719168.xls", "damaged container"},
    {"poi/clusterfuzz-testcase-minimized-POIHSSFFuzzer-5816431116615680.xls", "damaged container"},
};

// Workbooks whose shown text differs for a reason of the reference's own, outside formula
// cells (where the reference's recalculation is accepted for every file).
const std::map<std::string, std::string> kDifferences = {
    // The active sheet is a chart sheet: we read the first worksheet, the reference
    // exports the chart's empty sheet.
    {"phpspreadsheet/chartsheet.xls", "active chart sheet"},
    {"poi/44010-TwoCharts.xls", "active chart sheet"},
    {"poi/ex42570-20305.xls", "active chart sheet"},
    // A format tagged with a Spanish locale ([$-1010C0A]): the reference shows its decimal
    // comma; we show every number the en-US way.
    {"exceldatareader/Test_Row1217NotRead.xls", "locale-tagged format"},
    // A byte that Mac Central European leaves undefined: the reference gives it a
    // private-use character, iconv none.
    {"phpspreadsheet/maccentraleurope.biff5.xls", "undefined code page byte"},
};

bool acceptedCellDifference(const SheetData& sheet, std::uint32_t r, std::uint32_t c, const std::string& ours,
                            const std::string& theirs) {
  // The reference shows booleans as 1 and 0.
  if ((ours == "TRUE" && theirs == "1") || (ours == "FALSE" && theirs == "0")) return true;
  // A displayed text stops at a cell's 32,767 characters; the reference shows a few more.
  if (ours.size() >= kMaxCellCharacters && theirs.size() > ours.size() && theirs.compare(0, ours.size(), ours) == 0)
    return true;
  // The reference recalculates formulas (its own error codes, volatile functions, functions
  // it lacks); the file's cached result is what we show.
  return sheet.isFormula(r, c);
}

TEST(Corpus, DisplayedTextsAgreeWithTheReference) {
  VARDELO_REQUIRE_CORPUS();
  const auto files = test::corpusWorkbooks();
  ASSERT_GT(files.size(), 700u) << "corpus not found at " << VARDELO_CORPUS_DIR;
  std::size_t compared = 0;
  for (const auto& name : files) {
    const std::string path = std::string(VARDELO_CORPUS_DIR) + "/" + name;
    std::ifstream reference(path + ".shown.csv", std::ios::binary);
    std::unique_ptr<Workbook> book;
    try {
      book = Workbook::open(path);
    } catch (const WorkbookError& e) {
      EXPECT_TRUE(!reference || kRefused.count(name)) << name << ": " << e.what();
      continue;
    }
    EXPECT_FALSE(kRefused.count(name)) << name << " opens now; take it off the list";
    if (!reference || kDifferences.count(name)) continue;
    std::stringstream text;
    text << reference.rdbuf();
    const test::Table theirs = test::parseCsv(text.str());
    const auto& sheet = dynamic_cast<const SheetData&>(book->sheet());
    std::uint32_t rows = sheet.lastRow(), columns = sheet.lastColumn();
    rows = std::max<std::uint32_t>(rows, std::uint32_t(theirs.size()));
    for (const auto& row : theirs) columns = std::max<std::uint32_t>(columns, std::uint32_t(row.size()));
    int reported = 0;
    for (std::uint32_t r = 1; r <= rows; ++r) {
      for (std::uint32_t c = 1; c <= columns; ++c) {
        const std::string ours = sheet.displayedText(r, c);
        const std::string ref = r <= theirs.size() && c <= theirs[r - 1].size() ? theirs[r - 1][c - 1] : std::string();
        if (ours == ref || acceptedCellDifference(sheet, r, c, ours, ref)) continue;
        if (reported++ < 3)
          ADD_FAILURE() << name << " R" << r << "C" << c << ": ours \"" << ours.substr(0, 200) << "\", reference \""
                        << ref.substr(0, 200) << "\"";
      }
    }
    ++compared;
  }
  EXPECT_GT(compared, 650u);
}

}  // namespace
}  // namespace vardelo::workbook
