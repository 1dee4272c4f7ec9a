// libFuzzer target: any bytes given to the reader must open or be refused, never crash,
// hang or run out of memory. Built and run by scripts/fuzz-workbook.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "workbook/workbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vardelo::workbook;
  try {
    const auto book = openWorkbookBytes(std::span<const std::uint8_t>(data, size), "fuzz.xls");
    const Sheet& sheet = book->sheet();
    // Every text of the first rows and columns: enough to reach each cell kind and format.
    const std::uint32_t rows = std::min<std::uint32_t>(sheet.lastRow(), 300);
    const std::uint32_t columns = std::min<std::uint32_t>(sheet.lastColumn(), 60);
    std::size_t total = 0;
    for (std::uint32_t r = 1; r <= rows; ++r) {
      for (std::uint32_t c = 1; c <= columns; ++c) {
        total += sheet.displayedText(r, c).size() + sheet.valueText(r, c).size();
      }
    }
    (void)total;
  } catch (const WorkbookError&) {}
  return 0;
}
