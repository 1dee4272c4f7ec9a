#pragma once
// Finds the BIFF record stream in a workbook file: the "Workbook" (or older "Book") stream of
// an OLE2 compound file, or the whole file when it is a bare record stream.

#include <cstdint>
#include <span>
#include <vector>

namespace vardelo::workbook {

// Throws FormatError with a message that says what is wrong (without the file name).
std::vector<std::uint8_t> workbookStream(std::span<const std::uint8_t> file);

}  // namespace vardelo::workbook
