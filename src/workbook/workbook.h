#pragma once
// The small API that the column scan and the conversion run use to read a workbook.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <optional>
#include <vector>
#include <string>

// Callers that keep sheet-sized data (the conversion's checked values) use the reader's
// LargeBufferAllocator, so it comes with this header.
#include "workbook/core/large_buffer.h"

namespace vardelo::workbook {

// What kind of fault kept a workbook from being read, for callers that act on it.
enum class WorkbookErrorKind {
  NotAWorkbook,     // none of the formats the reader knows
  Encrypted,        // protected by a password
  Damaged,          // a known format whose structure is broken
  Truncated,        // the file, a stream or a part ends early
  NotARegularFile,  // a folder, a device or a pipe
  TooLarge,         // past a limit the reader keeps to (cells, inflated size, nesting, memory)
  Unreadable,       // the file cannot be opened or read
  NoSuchSheet,      // the sheet asked for is not in the workbook
};

// Every failure to read a workbook; what() is the user's message and names the file.
class WorkbookError : public std::runtime_error {
 public:
  WorkbookError(WorkbookErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  WorkbookErrorKind kind() const { return kind_; }

 private:
  WorkbookErrorKind kind_;
};

// Where a date's serial number counts from: 1899-12-30, or 1904-01-01 in the 1904 system.
enum class DateSystem { Epoch1900, Epoch1904 };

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
  // Displayed text: the value with its number format applied, as a spreadsheet shows it; a
  // text cell's own text whole, a text that a format builds at most 32,767 characters.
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
  // The first row from `row` on that holds a cell, and the first column from `column` on
  // that holds one in that row; 0 where none does. A walk over what a sheet holds goes by
  // these rather than by the last row and column: one cell in the grid's far corner makes
  // those a million rows and sixteen thousand columns, of which it holds one cell.
  virtual std::uint32_t nextRow(std::uint32_t row) const = 0;
  virtual std::uint32_t nextColumn(std::uint32_t row, std::uint32_t column) const = 0;
};

// A worksheet as the workbook lists it.
struct SheetEntry {
  std::string name;
  bool hidden = false;
  bool operator==(const SheetEntry&) const = default;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Opens the workbook at path (UTF-8) and reads one of its worksheets: the one at that
  // place of sheets(), else the one the workbook marks as selected (or its first
  // worksheet). Throws WorkbookError.
  static std::unique_ptr<Workbook> open(const std::string& path, std::optional<std::size_t> sheet = std::nullopt);
  // The worksheet read.
  virtual const Sheet& sheet() const = 0;
  // Every worksheet, in the workbook's order; the place of the one read, and of the one the
  // workbook marks as selected.
  virtual const std::vector<SheetEntry>& sheets() const = 0;
  virtual std::size_t sheetIndex() const = 0;
  virtual std::size_t activeSheetIndex() const = 0;
};

// Reads a workbook held in memory; name stands for the file in error messages. Throws
// WorkbookError.
std::unique_ptr<Workbook> openWorkbookBytes(std::span<const std::uint8_t> file, const std::string& name,
                                            std::optional<std::size_t> sheet = std::nullopt);

}  // namespace vardelo::workbook
