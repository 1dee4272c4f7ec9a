#pragma once
// The value a sheet cell gives a column: what the insert statement carries for it, chosen by
// the column type's family.

#include <cstdint>
#include <string>
#include <string_view>

#include "import/column_type.h"
#include "workbook/workbook.h"

namespace vardelo::import {

// One value of an insert statement.
struct SqlValue {
  enum class Kind : std::uint8_t { Null, Number, String };
  Kind kind = Kind::Null;
  // Number: a literal made here from a double, sent as it is; String: the text, sent as an
  // escaped string literal.
  std::string text;

  static SqlValue null() { return {}; }
  static SqlValue number(std::string literal) { return {Kind::Number, std::move(literal)}; }
  static SqlValue string(std::string text) { return {Kind::String, std::move(text)}; }
  bool operator==(const SqlValue&) const = default;
};

// What the value rules read of a cell.
struct SheetCell {
  workbook::TypedCell typed;
  std::string displayedText;  // what the sheet shows
  std::string text;           // a text cell's own text
};

// The cell's value for a column of the type. Text columns get the displayed text; the
// others the cell's value: numbers as number literals, serials as dates and times, texts as
// they are, and NULL where the cell holds nothing that fits.
SqlValue valueForColumn(const ColumnType& type, const SheetCell& cell, workbook::DateSystem dates);

// The value of cell (row, column) of the sheet for a column of the type; only what the type's
// family uses is read of the cell.
SqlValue sheetValue(const workbook::Sheet& sheet, std::uint32_t row, std::uint32_t column, const ColumnType& type,
                    workbook::DateSystem dates);

// Whether the family reads the cell's displayed text, which is all a text column needs.
inline bool sendsDisplayedText(TypeFamily family) { return family == TypeFamily::Text; }

// The shortest text that reads back as the same double.
std::string shortestNumberText(double value);

// A serial date-time of the workbook as MySQL writes it: "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS"
// and "HH:MM:SS" (hours beyond 24 and a sign where the value has them). The serial is read
// to the millisecond where it is within its writer's precision of one, then rounded to
// `digits` fractional seconds, which follow the seconds where they are not all zero. Empty
// when the serial is no date of years 0 to 9999.
std::string serialDate(double serial, workbook::DateSystem dates);
std::string serialDateTime(double serial, workbook::DateSystem dates, int digits = 6);
std::string serialTime(double serial, int digits = 6);

}  // namespace vardelo::import
