#pragma once
// "Export to Excel" of the result grid, once its save dialog has given a file name.

#include "db/dataset.h"
#include "export/sheet_writer.h"

#include <cstdint>
#include <string>

namespace vardelo::exporting {

enum class ExportFormat { Xls, Xlsx };

struct ExportTarget {
  std::string path;
  ExportFormat format = ExportFormat::Xls;
  bool operator==(const ExportTarget&) const = default;
};

// The file and format for a name typed into the save dialog with a filter chosen: a name
// ending in ".xlsx" or ".xls" (any case) says the format itself; any other name gets the
// chosen filter's extension and format.
ExportTarget exportTarget(const std::string& typedPath, ExportFormat chosenFilter);

// Suspends the dataset's controls, saves it to the target when it is open, and resumes the
// controls also when saving fails (the error then goes on to the caller). Returns the number
// of cells whose text had to be altered; a closed dataset writes nothing and returns 0.
std::int64_t exportResult(db::Dataset& dataset, const ExportHooks& hooks, const ExportTarget& target);
// The .xls sheet, as before there was a choice.
inline std::int64_t exportResult(db::Dataset& dataset, const ExportHooks& hooks, const std::string& path) {
  return exportResult(dataset, hooks, ExportTarget{path, ExportFormat::Xls});
}

// The information box's text after an export that altered cells; empty when none was.
std::string alteredCellsNotice(std::int64_t alteredCells, ExportFormat format = ExportFormat::Xls);

}  // namespace vardelo::exporting
