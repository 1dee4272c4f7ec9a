#pragma once
// Reads the active worksheet of an Office Open XML workbook (.xlsx, .xlsm; transitional and
// strict) from its zip package.

#include <functional>
#include <string>

#include "workbook/core/sheet_data.h"

namespace vardelo::workbook {

class ZipPackage;

// The workbook part of the package, or "" when it holds none.
std::string xlsxWorkbookPart(const ZipPackage& package);

class SheetBands;

// Throws FormatError with a message that says what is wrong (without the file name). With
// `bands` the sheet's cells go there band by band, handedOver called after each band, and
// the result holds no sheet.
ParsedWorkbook parseXlsxPackage(const ZipPackage& package, const std::string& workbookPart,
                                std::optional<std::size_t> sheet = std::nullopt, SheetBands* bands = nullptr,
                                std::function<void()> handedOver = {});

}  // namespace vardelo::workbook
