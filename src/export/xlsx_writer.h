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

namespace vardelo::exporting {

inline constexpr std::int64_t kMaxXlsxRecords = 1048575;      // rows below the header
inline constexpr std::size_t kMaxXlsxCellCharacters = 32767;  // longer texts are cut

// The walk that writes the dataset's field labels and records into sheet "Result" of a new
// workbook that takes the place of fileName once complete, and leaves the dataset at its end.
// Integers and floats are numbers (integers beyond 2^53 their digits as text), dates and
// times date cells, NULL an empty cell, texts UTF-8. Without an open dataset or a file name it
// has ended at once, writing nothing. Its altered cells are the texts cut to a cell's length.
std::unique_ptr<ExportWalk> workbookExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                               ExportWalk::RecordFilter acceptRecord = {});

// Cuts text to at most maxCharacters UTF-8 characters; true when it was longer.
bool cutToCharacters(std::string& text, std::size_t maxCharacters);

// The text as a sheet's XML may hold it: characters XML 1.0 forbids (NUL and the other
// controls but tab and line feed, the carriage return that XML turns into a line feed,
// U+FFFE and U+FFFF) as OOXML's escape _xHHHH_, and a literal _xHHHH_ with its underscore
// escaped (_x005F_xHHHH_), so that every reader gets the text back. Bytes that are no UTF-8
// become U+FFFD; true when there were some.
bool escapeForSheet(std::string& text);

}  // namespace vardelo::exporting
