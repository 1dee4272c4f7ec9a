#pragma once
// The export of a dataset into a one-sheet Excel 97 workbook (.xls): a BIFF8 stream in a
// compound file, typed cells, every script.

#include "db/dataset.h"
#include "export/export_walk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vardelo::exporting {

inline constexpr std::int64_t kMaxDataRows = 65535;    // rows below the header
inline constexpr std::size_t kMaxSheetColumns = 256;
inline constexpr std::size_t kMaxSheetCharacters = 32767;  // UTF-16 code units; longer texts are cut

// A UTF-8 text as a sheet's cell holds it: UTF-16, bytes that are no UTF-8 as U+FFFD, cut
// to kMaxSheetCharacters without parting a surrogate pair. altered tells of either change.
std::u16string toSheetCharacters(std::string_view utf8, bool& altered);

// The walk that writes the dataset's field labels and records into sheet "Result" of a new
// workbook that takes the place of fileName once complete, and leaves the dataset at its end.
// Integers and floats are numbers (integers beyond 2^53 their digits as text), dates and
// times date-formatted numbers, NULL an empty cell. Without an open dataset or a file name
// it has ended at once, writing nothing. acceptRecord, when given, says which records are
// written. Its altered cells are the texts that toSheetCharacters changed.
std::unique_ptr<ExportWalk> sheetExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                            ExportWalk::RecordFilter acceptRecord = {});

}  // namespace vardelo::exporting
