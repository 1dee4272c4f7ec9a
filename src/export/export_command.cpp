#include "export/export_command.h"

#include "export/sheet_writer.h"

namespace vardelo::exporting {

std::int64_t exportResult(db::Dataset& dataset, const ExportHooks& hooks, const std::string& path) {
  dataset.disableControls();
  std::int64_t altered = 0;
  try {
    if (dataset.active()) altered = saveDatasetAsSheet(&dataset, hooks, path);
  } catch (...) {
    dataset.enableControls();
    throw;
  }
  dataset.enableControls();
  return altered;
}

std::string alteredCellsNotice(std::int64_t alteredCells) {
  if (alteredCells <= 0) return {};
  const std::string cells = alteredCells == 1 ? "1 cell was" : std::to_string(alteredCells) + " cells were";
  return cells +
         " changed to fit the Excel file: characters that the file's Western European code page "
         "cannot hold were written as \"?\", and texts longer than 65527 bytes were cut.";
}

}  // namespace vardelo::exporting
