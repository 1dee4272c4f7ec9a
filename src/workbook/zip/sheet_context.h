#pragma once
// What the zip formats share once their styles are read: the sheet limits they keep to and
// the table of number formats by cell style.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/core/sheet_data.h"
#include "workbook/format/number_format.h"

namespace vardelo::workbook {

// The largest sheet a spreadsheet program opens; cells past it are not read.
constexpr std::uint32_t kMaxRows = 1u << 20;
constexpr std::uint32_t kMaxColumns = 1u << 14;
// The most cells one sheet may hold: far above any sheet a user converts, and it keeps a
// sheet that repeats its cells without end from filling the memory.
constexpr std::size_t kMaxCells = std::size_t(1) << 25;
// Cell styles past this are shown without a format (the store keeps a 16-bit index).
constexpr std::size_t kMaxStyles = 0xFFFF;

// An ISO 8601 date and time ("2017-01-02", "2017-01-02T03:04:05.5Z", "T12:00:00") as a day
// count from 1899-12-30 with the time as its fraction; false when it is not one.
bool parseIsoDateTime(std::string_view text, double& serial);

// One NumberFormat per distinct code, and each style's format by index; with separators, each
// style's numbers are written with its own (else as en-US writes them).
std::shared_ptr<SheetContext> makeSheetContext(const std::vector<std::string>& styleCodes, DateSystem dates,
                                               const std::vector<NumberSeparators>& separators = {});

}  // namespace vardelo::workbook
