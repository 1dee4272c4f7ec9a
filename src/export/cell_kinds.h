#pragma once
// How a result field's values go into a sheet cell, the same for every export format.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/dataset.h"

class QLocale;

namespace vardelo::exporting {

inline constexpr std::int64_t kLargestExactDouble = std::int64_t(1) << 53;

enum class CellKind { Integer, Float, Date, Time, DateTime, WholeText, EditText };

CellKind cellKindOf(db::FieldKind type);

// Digits with an optional leading minus, nothing else.
bool isPlainInteger(const std::string& text);

// An integer the server sent whose value a double cannot hold exactly (BIGINT UNSIGNED
// columns are float fields and can reach 2^64 - 1).
bool isIntegerBeyondDouble(const db::RawValue& raw);

// Where one record's cells go: each format writes the kinds of cell it has. Columns count
// from 0.
class CellTarget {
 public:
  virtual ~CellTarget() = default;
  // A value a double holds exactly.
  virtual void integer(std::size_t column, std::int64_t value) = 0;
  virtual void number(std::size_t column, double value) = 0;
  // kind: Date, Time or DateTime.
  virtual void serial(std::size_t column, CellKind kind, double value) = 0;
  virtual void text(std::size_t column, std::string value) = 0;
  // A cell that holds nothing, written only so that a row of NULLs is still a row when read
  // back (readers skip a row without cells, and some a blank cell).
  virtual void emptyCell(std::size_t column) = 0;
};

// The current record of the dataset as cells: NULL as no cell, numbers as numbers (integers
// beyond a double's exact range as their digits), dates and times as serials (those a sheet
// cannot count as the server's text), texts whole, anything else as the grid shows it.
void placeCells(const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset, const QLocale& locale,
                CellTarget& target);

// The serial of a date and time the server sent ("2024-01-31", "2024-01-31 12:00:00.5",
// "12:00:00"), as a sheet counts days; nothing for a zero date, a date before 1900 or a time
// outside one day, which stay text.
std::optional<double> sheetSerial(CellKind kind, const std::string& text);

}  // namespace vardelo::exporting
