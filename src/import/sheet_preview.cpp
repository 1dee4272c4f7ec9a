/*
 * Runs the whole check first, for the count of unfit values and the row that ends the data, then
 * walks those rows again and renders the first of them as cells. Each cell is judged a second time
 * to get its own reason, as the check lists only a few.
 */
#include "import/sheet_preview.h"

#include "import/cell_value.h"
#include "import/sheet_check.h"
#include "import/value_fit.h"
#include "workbook/workbook.h"

namespace vardelo::import {

SheetPreview previewSheet(const workbook::Sheet& sheet, bool cellTitle, const std::vector<TableColumn>& columns) {
  SheetPreview preview;
  const SheetCheck check = checkSheet(sheet, cellTitle, columns, {});
  preview.unfitCount = check.unfitCount;
  const std::uint32_t first = firstDataRow(cellTitle);
  const auto columnCount = static_cast<std::uint32_t>(columns.size());
  const workbook::DateSystem dates = sheet.dateSystem();
  for (std::uint32_t row = first; row < check.endRow; ++row) {
    // An empty first data row gives no row, as in the run.
    if (row == first && holdsNothing(sheet, row, columnCount)) continue;
    ++preview.rowsInSheet;
    // Goes on rather than stopping, so the count reaches the end: 250 rows give 100 shown and
    // rowsInSheet 250.
    if (preview.rows.size() >= SheetPreview::kRows) continue;
    std::vector<PreviewCell> cells;
    for (std::uint32_t k = 1; k <= columnCount; ++k) {
      const SqlValue value = sheetValue(sheet, row, k, columns[k - 1].type, dates);
      cells.push_back({value.text, value.kind == SqlValue::Kind::Null,
                       unfitReason(columns[k - 1].type, value).value_or(std::string())});
    }
    preview.sheetRows.push_back(row);
    preview.rows.push_back(std::move(cells));
  }
  return preview;
}

}  // namespace vardelo::import
