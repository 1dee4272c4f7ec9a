#pragma once
// The sheet writer (the records of a one-sheet BIFF file, each appended whole to the
// caller's stream) and the export of a dataset into such a file.

#include "db/dataset.h"
#include "export/byte_stream.h"
#include "export/export_walk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vardelo::exporting {

// The record is the sheet's begin record; build goes into its build field.
void writeBeginRecord(ByteStream& stream, std::uint16_t build);
void writeEndRecord(ByteStream& stream);
// Declares the code page of the file's 8-bit texts; belongs right after the begin record.
void writeCodePageRecord(ByteStream& stream, std::uint16_t codePage);
// Cells take the column before the row. The text's bytes go as they are; only the low 16
// bits of its length fit the record, so callers keep texts to kMaxTextBytes.
void writeTextCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::string_view text);
void writeFloatCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, double value);
// Values from -536870912 to 536870911 are exact; others keep the low 32 bits of value * 4.
void writeIntegerCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::int32_t value);

inline constexpr std::size_t kMaxTextBytes = 65527;  // so that the record's length fits 16 bits
inline constexpr std::int64_t kMaxDataRows = 65535;  // rows below the header, numbered from 1
inline constexpr std::int32_t kMinRkInteger = -536870912;
inline constexpr std::int32_t kMaxRkInteger = 536870911;

// The walk that writes the dataset's field labels and records into a new file, which replaces
// an existing one once complete, and leaves the dataset at its end. Without an open dataset or
// a file name it has ended at once, writing nothing. acceptRecord, when given, says which
// records are written. The hooks follow the walk, and hear of its end also after a failure.
// Its altered cells are those whose text had to change to fit the file: characters
// Windows-1252 cannot hold written as "?", texts cut at kMaxTextBytes.
std::unique_ptr<ExportWalk> sheetExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                            ExportWalk::RecordFilter acceptRecord = {});

}  // namespace vardelo::exporting
