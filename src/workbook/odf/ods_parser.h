#pragma once
// Reads the active table of an OpenDocument spreadsheet: a zipped .ods package, or a flat
// .fods document.

#include <cstdint>
#include <span>

#include "workbook/core/sheet_data.h"

namespace vardelo::workbook {

class ZipPackage;

// Whether the package is an OpenDocument spreadsheet (by its mimetype, or by its content
// part when the mimetype is missing).
bool isOdsPackage(const ZipPackage& package);

// How a table's rows are read: a piece of whole rows at a time, or event by event with expat
// alone (the same cells, slower: the benchmark's yardstick).
enum class OdsRows { InPieces, ByExpat };

// Throws FormatError with a message that says what is wrong (without the file name).
ParsedWorkbook parseOdsPackage(const ZipPackage& package, std::optional<std::size_t> sheet = std::nullopt,
                               OdsRows rows = OdsRows::InPieces);

// A flat document: whether the bytes start like one, and reading it.
bool looksLikeFlatOds(std::span<const std::uint8_t> file);
ParsedWorkbook parseFlatOds(std::span<const std::uint8_t> file, std::optional<std::size_t> sheet = std::nullopt);

}  // namespace vardelo::workbook
