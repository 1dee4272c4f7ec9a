/*
 * Settles what a save needs once a name is typed: the final path and format, the walk that writes
 * that format, and the notice about cells whose text changed. exportWalk goes by the target's
 * format alone and does not look at the path's extension again.
 */
#include "export/export_command.h"

#include "export/sheet_writer.h"
#include "export/xlsx_writer.h"

#include <algorithm>
#include <cctype>

namespace vardelo::exporting {

namespace {

// Only the text's characters are lowered, so the suffix must be given in lower case. The size test
// keeps the start of the comparison inside the text.
bool endsWithNoCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - std::ptrdiff_t(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

}  // namespace

ExportTarget exportTarget(const std::string& typedPath, ExportFormat chosenFilter) {
  if (endsWithNoCase(typedPath, ".xlsx")) return {typedPath, ExportFormat::Xlsx};
  if (endsWithNoCase(typedPath, ".xls")) return {typedPath, ExportFormat::Xls};
  // The extension is added, not swapped: "report.csv" with the Xls filter becomes
  // "report.csv.xls".
  return {typedPath + (chosenFilter == ExportFormat::Xlsx ? ".xlsx" : ".xls"), chosenFilter};
}

std::unique_ptr<ExportWalk> exportWalk(db::Dataset& dataset, ExportHooks hooks, const ExportTarget& target) {
  return target.format == ExportFormat::Xlsx ? workbookExportWalk(&dataset, std::move(hooks), target.path)
                                             : sheetExportWalk(&dataset, std::move(hooks), target.path);
}

std::string alteredCellsNotice(std::int64_t alteredCells, ExportFormat format) {
  if (alteredCells <= 0) return {};
  const std::string cells = alteredCells == 1 ? "1 cell was" : std::to_string(alteredCells) + " cells were";
  const std::string file = format == ExportFormat::Xlsx ? "Excel workbook" : "Excel file";
  return cells + " changed to fit the " + file +
         ": texts longer than a cell's 32767 characters were cut, and bytes that are no UTF-8 text were "
         "written as \"\xEF\xBF\xBD\".";
}

}  // namespace vardelo::exporting
