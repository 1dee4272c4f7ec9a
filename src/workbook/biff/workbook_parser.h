#pragma once
// Reads the workbook globals and the active worksheet from a BIFF record stream.

#include <cstdint>
#include <span>

#include "workbook/core/sheet_data.h"

namespace vardelo::workbook {

// Throws FormatError with a message that says what is wrong (without the file name).
ParsedWorkbook parseWorkbookStream(std::span<const std::uint8_t> stream, std::optional<std::size_t> sheet = std::nullopt);

}  // namespace vardelo::workbook
