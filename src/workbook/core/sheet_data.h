#pragma once
// The cells of one worksheet and how a cell's texts are formed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/core/large_buffer.h"
#include "workbook/core/string_pool.h"
#include "workbook/format/number_format.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {

enum class CellKind : std::uint8_t { Number, Boolean, Error, SharedText, OwnText };

struct Cell {
  union {
    double number;
    std::uint32_t text;  // index into the shared or the sheet's own strings
    std::uint8_t code;   // boolean 0/1 or error code
  };
  std::uint32_t row;  // from 0; a million rows in the newer formats
  std::uint16_t column;
  std::uint16_t xf;
  CellKind kind;
  bool formula;  // the value is a formula's cached result
  bool date;     // a Number the file marks as a date, whatever its format shows
};

// What the cells of a sheet need from the workbook to be shown.
struct SheetContext {
  const StringPool* sharedStrings = nullptr;
  std::vector<const NumberFormat*> xfFormats;  // by XF index
  std::vector<std::unique_ptr<NumberFormat>> formats;
  DateSystem dates = DateSystem::Epoch1900;
};

const char* errorText(std::uint8_t code);
// The code of an error's text ("#DIV/0!" gives 0x07); false for a text no code stands for.
bool errorCodeOf(std::string_view text, std::uint8_t& code);

class SheetData final : public Sheet {
 public:
  SheetData() = default;

  // Collecting cells.
  void add(const Cell& cell) {
    if (!cells_.empty()) {
      const Cell& last = cells_.back();
      if (cell.row < last.row || (cell.row == last.row && cell.column <= last.column)) sorted_ = false;
    }
    cells_.push_back(cell);
  }
  std::uint32_t addText(std::string_view text) { return own_.add(text); }
  StringPool& ownStrings() { return own_; }
  void reserve(std::size_t cells) { cells_.reserve(cells); }
  // A sheet that holds only rows from `row` (from 0) on: a band of a larger sheet, whose
  // row index then starts there.
  void setFirstRow(std::uint32_t row) { firstRow_ = row; }
  std::size_t cellCount() const { return cells_.size(); }
  // Orders the cells, keeps the last of any repeated one and builds the row index.
  void finish(std::shared_ptr<const SheetContext> context);

  std::string displayedText(std::uint32_t row, std::uint32_t column) const override;
  std::string valueText(std::uint32_t row, std::uint32_t column) const override;
  TypedCell typedCell(std::uint32_t row, std::uint32_t column) const override;
  DateSystem dateSystem() const override { return context_ ? context_->dates : DateSystem::Epoch1900; }
  std::uint32_t lastRow() const override { return lastRow_; }
  std::uint32_t lastColumn() const override { return lastColumn_; }
  std::uint32_t nextRow(std::uint32_t row) const override;
  std::uint32_t nextColumn(std::uint32_t row, std::uint32_t column) const override;

  // Whether the cell holds a formula's cached result (the file's, not recalculated).
  bool isFormula(std::uint32_t row, std::uint32_t column) const {
    const Cell* cell = find(row, column);
    return cell && cell->formula;
  }

  // The same texts appended to out, for callers that reuse one buffer.
  void appendDisplayedText(std::uint32_t row, std::uint32_t column, std::string& out) const override;
  void appendValueText(std::uint32_t row, std::uint32_t column, std::string& out) const override;

 private:
  const Cell* find(std::uint32_t row, std::uint32_t column) const;
  std::string_view textOf(const Cell& cell) const;

  std::vector<Cell, LargeBufferAllocator<Cell>> cells_;
  // Cells of row firstRow_ + r: [rowStart_[r], rowStart_[r + 1]).
  std::vector<std::uint32_t> rowStart_;
  std::uint32_t firstRow_ = 0;
  StringPool own_;
  std::shared_ptr<const SheetContext> context_;
  bool sorted_ = true;
  std::uint32_t lastRow_ = 0, lastColumn_ = 0;
};

// What a format layer hands over: the sheet read and what its cells refer to, with the
// workbook's list of worksheets.
struct ParsedWorkbook {
  std::shared_ptr<SheetContext> context;
  std::unique_ptr<StringPool> sharedStrings;
  std::unique_ptr<SheetData> sheet;
  std::vector<SheetEntry> sheets;
  std::size_t sheetIndex = 0;
  std::size_t activeSheetIndex = 0;
};

// The place in `listed` of the sheet to read: `wanted` when there is one (a place past the
// end throws), else `active`.
std::size_t chosenSheet(std::optional<std::size_t> wanted, std::size_t active, std::size_t listed);

}  // namespace vardelo::workbook
