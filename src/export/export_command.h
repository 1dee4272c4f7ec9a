#pragma once
// "Export to Excel" of the result grid, once its save dialog has given a file name.

#include "db/dataset.h"
#include "export/sheet_writer.h"

#include <cstdint>
#include <string>


namespace vardelo::exporting {

// Suspends the dataset's controls, saves it to `path` when it is open, and resumes the
// controls also when saving fails (the error then goes on to the caller). Returns the number
// of cells whose text had to be altered; a closed dataset writes nothing and returns 0.
std::int64_t exportResult(db::Dataset& dataset, const ExportHooks& hooks, const std::string& path);

// The information box's text after an export that altered cells; empty when none was.
std::string alteredCellsNotice(std::int64_t alteredCells);

}  // namespace vardelo::exporting
