#pragma once
// "Export to Excel" of the result grid, once its save dialog has given a file name.

#include "db/dataset.h"
#include "export/sheet_writer.h"

#include <cstdint>
#include <memory>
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

// The walk that saves the dataset to the target in its format, for the caller to step (see
// ExportWalk). Its altered cells are those whose text had to change; a closed dataset gives a
// walk that has ended at once, writing nothing.
std::unique_ptr<ExportWalk> exportWalk(db::Dataset& dataset, ExportHooks hooks, const ExportTarget& target);

// The information box's text after an export that altered cells; empty when none was.
std::string alteredCellsNotice(std::int64_t alteredCells, ExportFormat format = ExportFormat::Xls);

}  // namespace vardelo::exporting
