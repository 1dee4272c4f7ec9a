// Compares the displayed texts of every .xlsx and .ods corpus workbook with what the
// reference spreadsheet shows in the CSV beside it. Differences are accepted only for the
// reasons listed here.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "corpus_files.h"
#include "reference_csv.h"
#include "workbook/core/sheet_data.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {
namespace {

struct KeptDifferences {
  // Workbooks the reference opens and we refuse.
  std::map<std::string, std::string> refused;
  // Workbooks whose shown text differs for a reason of the reference's own, outside formula
  // cells (where the reference's recalculation is accepted for every file).
  std::map<std::string, std::string> differences;
};

// Every workbook of the format against its CSV; gives how many agree cell for cell.
std::size_t compareWithReference(const std::string& format, const KeptDifferences& kept) {
  std::size_t agreeing = 0, compared = 0;
  for (const auto& name : test::corpusWorkbooks(format)) {
    const std::string path = test::corpusDir(format) + "/" + name;
    std::ifstream reference(path + ".shown.csv", std::ios::binary);
    std::unique_ptr<Workbook> book;
    try {
      book = Workbook::open(path);
    } catch (const WorkbookError& e) {
      EXPECT_TRUE(!reference || kept.refused.count(name)) << name << ": " << e.what();
      continue;
    }
    EXPECT_FALSE(kept.refused.count(name)) << name << " opens now; take it off the list";
    if (!reference) continue;
    ++compared;
    std::stringstream text;
    text << reference.rdbuf();
    const test::Table theirs = test::parseCsv(text.str());
    const auto& sheet = dynamic_cast<const SheetData&>(book->sheet());
    std::uint32_t rows = std::max<std::uint32_t>(sheet.lastRow(), std::uint32_t(theirs.size()));
    std::uint32_t columns = sheet.lastColumn();
    for (const auto& row : theirs) columns = std::max<std::uint32_t>(columns, std::uint32_t(row.size()));
    int differing = 0;
    for (std::uint32_t r = 1; r <= rows; ++r) {
      for (std::uint32_t c = 1; c <= columns; ++c) {
        const std::string ours = sheet.displayedText(r, c);
        const std::string ref = r <= theirs.size() && c <= theirs[r - 1].size() ? theirs[r - 1][c - 1] : std::string();
        if (ours == ref) continue;
        ++differing;
        // The reference recalculates formulas (its own error codes, volatile functions,
        // functions it lacks); the file's cached result is what we show.
        if (sheet.isFormula(r, c) || kept.differences.count(name)) continue;
        if (differing <= 3)
          ADD_FAILURE() << name << " R" << r << "C" << c << ": ours \"" << ours.substr(0, 200) << "\", reference \""
                        << ref.substr(0, 200) << "\"";
      }
    }
    if (differing == 0) ++agreeing;
  }
  std::cout << format << ": " << agreeing << " of " << compared
            << " workbooks with a reference agree with it cell for cell\n";
  return compared;
}

TEST(ZipCorpus, XlsxDisplayedTextsAgreeWithTheReference) {
  VARDELO_REQUIRE_CORPUS();
  const KeptDifferences kept{{
                                 // An encrypted package that opens with Excel's default password: refused like
                                 // every encrypted workbook.
                                 {"poi/58616.xlsx", "encrypted"},
                             },
                             {
                                 // The active sheet is a chart sheet: we read the first worksheet, the reference
                                 // shows the chart's empty sheet.
                                 {"calamine/issue438.xlsx", "active chart sheet"},
                                 {"readxl/embedded-chartsheet.xlsx", "active chart sheet"},
                                 {"roo/chart_sheet.xlsx", "active chart sheet"},
                                 {"rust_xlsxwriter/chartsheet01.xlsx", "active chart sheet"},
                                 // Pivot tables: the reference rebuilds them with its own captions ("Total Result",
                                 // "- multiple -"); we show the cells the file holds.
                                 {"calamine/pivots.xlsx", "pivot table rebuilt"},
                                 {"openpyxl/pivot.xlsx", "pivot table rebuilt"},
                                 {"sheetjs/pivot_table_named_range.xlsx", "pivot table rebuilt"},
                                 {"poi/54436.xlsx", "pivot table rebuilt"},
                                 // An inline string cell that also holds a <v>: the reference shows nothing, we
                                 // show the inline text.
                                 {"calamine/inlineStr_with_value.xlsx", "inline string with a value"},
                                 {"readxl/inlineStr2.xlsx", "inline string with a value"},
                                 // Shared strings that use entities declared in the part: the reference drops those
                                 // strings whole; we never expand an entity and keep the rest of each string.
                                 {"poi/54764.xlsx", "declared entities"},
                                 {"poi/54764-2.xlsx", "declared entities"},
                                 // Formats we show the en-US way: Japanese eras (ggge) and native numerals [DBNum1].
                                 {"calamine/date_quoted_format.xlsx", "era format"},
                                 {"poi/49273.xlsx", "native numerals"},
                                 // A half surrogate pair (_xD801_) followed by an escape: the reference swallows
                                 // the next underscore as well.
                                 {"phpspreadsheet/issue.4724.xlsx", "broken surrogate escape"},
                                 // A date format on a number past the last date: the reference shows #FMT, we
                                 // show the number.
                                 {"exceldatareader/Test_git_issue_14_InvalidOADate.xlsx", "date out of range"},
                                 // A text cell of the formula-result kind without a formula: the reference cuts its
                                 // trailing blank.
                                 {"readxl/Ekaterinburg_IP_9.xlsx", "trailing blank cut"},
                                 // A format code whose literal text holds escaped XML characters: the reference
                                 // shows the number in General.
                                 {"sheetjs/number_format_entities.xlsx", "format with markup characters"},
                             }};
  EXPECT_GT(compareWithReference("xlsx", kept), 780u);
}

TEST(ZipCorpus, OdsDisplayedTextsAgreeWithTheReference) {
  VARDELO_REQUIRE_CORPUS();
  const KeptDifferences kept{{},
                             {
                                 // The cells of a matrix formula's range carry no formula of their own; the
                                 // reference recomputes them and differs in the fifteenth digit.
                                 {"phpspreadsheet/ArrayFormulaTest.ods", "matrix formula recomputed"},
                             }};
  EXPECT_GT(compareWithReference("ods", kept), 135u);
}

}  // namespace
}  // namespace vardelo::workbook
