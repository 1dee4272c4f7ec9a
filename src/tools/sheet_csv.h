#pragma once
// A sheet as RFC 4180 CSV: the way users and tests look at a workbook as the import sees it.

#include <cstdio>
#include <string>

#include "workbook/workbook.h"

namespace vardelo::tools {

enum class CellText { Displayed, Value };

// Every row up to the sheet's last, every column up to its last; lines end with CR LF.
std::string sheetAsCsv(const vardelo::workbook::Sheet& sheet, CellText which);

// The same written to out as it is made, a few hundred kilobytes at a time; false when
// writing failed.
bool writeSheetCsv(const vardelo::workbook::Sheet& sheet, CellText which, std::FILE* out);

}  // namespace vardelo::tools
