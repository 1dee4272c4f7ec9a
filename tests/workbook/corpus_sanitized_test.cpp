// Opens every corpus workbook through the library built with AddressSanitizer and
// UndefinedBehaviorSanitizer and reads every cell of its active sheet both ways; any report
// ends the process with a failure.

#include <gtest/gtest.h>

#include <utility>

#include "corpus_files.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {
namespace {

TEST(CorpusSanitized, EveryWorkbookOpensOrIsRefusedCleanly) {
  VARDELO_REQUIRE_CORPUS();
  const std::pair<const char*, std::size_t> formats[] = {{"xls", 690}, {"xlsx", 790}, {"ods", 135}};
  for (const auto& [format, least] : formats) {
    const auto files = test::corpusWorkbooks(format);
    ASSERT_GT(files.size(), least) << "corpus not found at " << test::corpusDir(format);
    std::size_t opened = 0;
    for (const auto& name : files) {
      const std::string path = test::corpusDir(format) + "/" + name;
      try {
        const auto book = Workbook::open(path);
        const Sheet& sheet = book->sheet();
        // Every cell, up to a bound that a sheet repeating one huge text many thousand times
        // reaches long before it would have been read whole.
        std::size_t bytes = 0;
        for (std::uint32_t r = 1; r <= sheet.lastRow() && bytes < (64u << 20); ++r) {
          for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) {
            bytes += sheet.displayedText(r, c).size() + sheet.valueText(r, c).size();
          }
        }
        ++opened;
      } catch (const WorkbookError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot read workbook \"" + path + "\": ", 0), 0u) << e.what();
      }
    }
    EXPECT_GT(opened, least) << format;
  }
}

}  // namespace
}  // namespace vardelo::workbook
