#pragma once
// The small API that the column scan and the conversion run use to read a workbook.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "workbook/format/number_format.h"

namespace vardelo::workbook {

// Every failure to read a workbook; what() is the user's message and names the file.
class WorkbookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cell's value as it is held, for callers that send values rather than texts.
struct TypedCell {
  enum class Kind : std::uint8_t { Empty, Number, Boolean, Error, Text };
  Kind kind = Kind::Empty;
  double number = 0;           // Number; Boolean: 1 or 0
  bool dateFormatted = false;  // a Number shown as a date or a time
};

class Sheet {
 public:
  virtual ~Sheet() = default;
  // Row and column count from 1. Cells outside what the sheet holds are empty ("").
  // Displayed text: the value with its number format applied, as a spreadsheet shows it.
  virtual std::string displayedText(std::uint32_t row, std::uint32_t column) const = 0;
  // Value text: the raw value as text; "" for an empty cell or an empty string.
  virtual std::string valueText(std::uint32_t row, std::uint32_t column) const = 0;
  // The same texts appended to out, for callers that reuse one buffer over many cells.
  virtual void appendDisplayedText(std::uint32_t row, std::uint32_t column, std::string& out) const {
    out += displayedText(row, column);
  }
  virtual void appendValueText(std::uint32_t row, std::uint32_t column, std::string& out) const {
    out += valueText(row, column);
  }
  // What the cell holds; an empty text counts as Empty.
  virtual TypedCell typedCell(std::uint32_t row, std::uint32_t column) const = 0;
  // How the workbook counts the days of a date's serial number.
  virtual DateSystem dateSystem() const = 0;
  // The last row and column (from 1) that hold a cell; 0 for an empty sheet.
  virtual std::uint32_t lastRow() const = 0;
  virtual std::uint32_t lastColumn() const = 0;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Opens the workbook at path (UTF-8); throws WorkbookError.
  static std::unique_ptr<Workbook> open(const std::string& path);
  // The sheet the workbook marks as selected, or its first worksheet.
  virtual const Sheet& activeSheet() const = 0;
};

}  // namespace vardelo::workbook
