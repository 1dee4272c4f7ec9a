#pragma once
// Our side of the reader benchmarks: open a workbook and take every cell's displayed text.

#include <chrono>
#include <cstddef>
#include <string>

#include "workbook/workbook.h"

namespace vardelo::bench {

// Seconds for one open and read; cells and bytes say how much was read.
inline double readEveryCell(const std::string& path, std::size_t& cells, std::size_t& bytes) {
  const auto start = std::chrono::steady_clock::now();
  const auto book = vardelo::workbook::Workbook::open(path);
  const auto& sheet = book->sheet();
  cells = bytes = 0;
  for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
    for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) {
      bytes += sheet.displayedText(r, c).size();
      ++cells;
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vardelo::bench
