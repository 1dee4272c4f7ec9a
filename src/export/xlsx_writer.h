#pragma once
// The export of a dataset into a one-sheet .xlsx workbook: typed cells, every script.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/dataset.h"
#include "export/cell_kinds.h"
#include "export/export_walk.h"
#include "export/xlsx_sheet.h"

namespace vardelo::exporting {

inline constexpr std::int64_t kMaxXlsxRecords = 1048575;      // rows below the header

// The walk that writes the dataset's field labels and records into sheet "Result" of a new
// workbook that takes the place of fileName once complete, and leaves the dataset at its end.
// Integers and floats are numbers (integers beyond 2^53 their digits as text), dates and
// times date cells, NULL an empty cell, texts UTF-8. Without an open dataset or a file name it
// has ended at once, writing nothing. Its altered cells are the texts cut to a cell's length.
std::unique_ptr<ExportWalk> workbookExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                               ExportWalk::RecordFilter acceptRecord = {});

}  // namespace vardelo::exporting
