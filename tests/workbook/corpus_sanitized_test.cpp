// Opens every corpus workbook through the library built with AddressSanitizer and
// UndefinedBehaviorSanitizer and reads every cell of its active sheet both ways; any report
// ends the process with a failure.

#include <gtest/gtest.h>

#include "corpus_files.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {
namespace {

TEST(CorpusSanitized, EveryWorkbookOpensOrIsRefusedCleanly) {
  VARDELO_REQUIRE_CORPUS();
  const auto files = test::corpusWorkbooks();
  ASSERT_GT(files.size(), 700u) << "corpus not found at " << VARDELO_CORPUS_DIR;
  std::size_t opened = 0;
  for (const auto& name : files) {
    const std::string path = std::string(VARDELO_CORPUS_DIR) + "/" + name;
    try {
      const auto book = Workbook::open(path);
      const Sheet& sheet = book->activeSheet();
      std::size_t bytes = 0;
      for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
        for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) {
          bytes += sheet.displayedText(r, c).size() + sheet.valueText(r, c).size();
        }
      }
      ++opened;
      (void)bytes;
    } catch (const WorkbookError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Cannot read workbook \"" + path + "\": ", 0), 0u) << e.what();
    }
  }
  EXPECT_GT(opened, 690u);
}

}  // namespace
}  // namespace vardelo::workbook
