#pragma once
// Reads the workbook globals and the active worksheet from a BIFF record stream.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "workbook/core/sheet_data.h"

namespace vardelo::workbook {

struct ParsedWorkbook {
  std::shared_ptr<SheetContext> context;
  std::unique_ptr<StringPool> sharedStrings;
  std::unique_ptr<SheetData> sheet;
};

// Throws FormatError with a message that says what is wrong (without the file name).
ParsedWorkbook parseWorkbookStream(std::span<const std::uint8_t> stream);

// Reads a workbook held in memory; name goes into error messages. Throws WorkbookError.
std::unique_ptr<Workbook> openWorkbookBytes(std::span<const std::uint8_t> file, const std::string& name);

}  // namespace vardelo::workbook
