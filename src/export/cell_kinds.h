#pragma once
// How a result field's values go into a sheet cell, the same for every export format.

#include <cstdint>
#include <optional>
#include <string>

#include "db/dataset.h"

namespace vardelo::exporting {

inline constexpr std::int64_t kLargestExactDouble = std::int64_t(1) << 53;

enum class CellKind { Integer, Float, Date, Time, DateTime, WholeText, EditText };

CellKind cellKindOf(db::FieldKind type);

// Digits with an optional leading minus, nothing else.
bool isPlainInteger(const std::string& text);

// An integer the server sent whose value a double cannot hold exactly (BIGINT UNSIGNED
// columns are float fields and can reach 2^64 - 1).
bool isIntegerBeyondDouble(const db::RawValue& raw);

// The serial of a date and time the server sent ("2024-01-31", "2024-01-31 12:00:00.5",
// "12:00:00"), as a sheet counts days; nothing for a zero date, a date before 1900 or a time
// outside one day, which stay text.
std::optional<double> sheetSerial(CellKind kind, const std::string& text);

}  // namespace vardelo::exporting
