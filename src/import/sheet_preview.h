#pragma once
// The first rows of a sheet as the table will hold them: each value as the run sends it for
// its field's type, with the values that do not fit marked, and how many do not fit in the
// whole sheet.

#include <cstdint>
#include <string>
#include <vector>

#include "import/statements.h"

namespace vardelo::workbook {
class Sheet;
}

namespace vardelo::import {

struct PreviewCell {
  std::string text;        // as sent; empty for NULL
  bool null = false;
  std::string unfitReason;  // empty when the value fits
};

struct SheetPreview {
  static constexpr std::uint32_t kRows = 100;
  std::vector<std::uint32_t> sheetRows;  // each row's place in the sheet
  std::vector<std::vector<PreviewCell>> rows;
  std::uint64_t rowsInSheet = 0;  // the rows the run would store
  std::uint64_t unfitCount = 0;   // in the whole sheet
};

SheetPreview previewSheet(const workbook::Sheet& sheet, bool cellTitle, const std::vector<TableColumn>& columns);

}  // namespace vardelo::import
