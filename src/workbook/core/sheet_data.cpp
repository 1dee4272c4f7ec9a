/*
 * Stores a sheet's cells as one flat array and answers lookups by row and column from it. Cells
 * are collected first; finish() then sorts them if needed, drops repeats and builds an index of
 * where each row starts, which find() and nextColumn() narrow down by binary search. Callers count
 * rows and columns from 1 while the stored cells count from 0. Until finish() has run, lastRow_ is
 * 0, so every lookup finds nothing and context_ is not touched.
 */
#include "workbook/core/sheet_data.h"

#include <algorithm>

#include "workbook/core/format_error.h"

namespace vardelo::workbook {

// The wanted place counts from 0 but the message counts from 1: place 3 of 3 sheets gives "it has
// 3 worksheets, not a sheet number 4". Without a wanted place, active is returned without being
// checked against listed.
std::size_t chosenSheet(std::optional<std::size_t> wanted, std::size_t active, std::size_t listed) {
  if (!wanted) return active;
  if (*wanted >= listed)
    throw FormatError(WorkbookErrorKind::NoSuchSheet, "it has " + std::to_string(listed) + " worksheet" +
                                                          (listed == 1 ? "" : "s") + ", not a sheet number " +
                                                          std::to_string(*wanted + 1));
  return *wanted;
}

const char* errorText(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    // An unknown code still has to show something, so it reads as "#N/A"; errorCodeOf() turns that
    // text back into 0x2A, not into the unknown code.
    default: return "#N/A";
  }
}

bool errorCodeOf(std::string_view text, std::uint8_t& code) {
  static constexpr std::uint8_t kCodes[] = {0x00, 0x07, 0x0F, 0x17, 0x1D, 0x24, 0x2A, 0x2B};
  // The texts come from errorText(), so the two directions can't drift apart; a new code must be
  // added to both. When no text matches, code is left as it was.
  for (const std::uint8_t known : kCodes) {
    if (text == errorText(known)) {
      code = known;
      return true;
    }
  }
  return false;
}

void SheetData::finish(std::shared_ptr<const SheetContext> context) {
  context_ = std::move(context);
  if (!sorted_) {
    // The sort must be stable: cells at the same place keep the order they were added in, which
    // the pass below relies on to let the last one win.
    std::stable_sort(cells_.begin(), cells_.end(),
                     [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    // A cell written twice: the later record holds.
    decltype(cells_) unique;
    unique.reserve(cells_.size());
    for (const Cell& c : cells_) {
      if (!unique.empty() && unique.back().row == c.row && unique.back().column == c.column) {
        unique.back() = c;
      } else {
        unique.push_back(c);
      }
    }
    cells_.swap(unique);
  }
  std::uint32_t maxRow = 0, maxColumn = 0;
  for (const Cell& c : cells_) {
    maxRow = std::max<std::uint32_t>(maxRow, c.row + 1u);
    maxColumn = std::max<std::uint32_t>(maxColumn, c.column + 1u);
  }
  lastRow_ = maxRow;
  lastColumn_ = maxColumn;
  // A band without cells has maxRow 0 but may have firstRow_ 16384; taking the smaller keeps the
  // subtraction below from wrapping round, and leaves an index of one entry.
  const std::uint32_t first = std::min(firstRow_, maxRow);
  rowStart_.assign(std::size_t(maxRow - first) + 1, 0);
  std::size_t i = 0;
  // Runs one step past the last row, so that each row has an end as well as a start. Cells in rows
  // 0, 0 and 2 give 0, 2, 2, 3: row 1 is empty, as its start equals its end.
  for (std::uint32_t r = first; r <= maxRow; ++r) {
    while (i < cells_.size() && cells_[i].row < r) ++i;
    rowStart_[r - first] = std::uint32_t(i);
  }
  firstRow_ = first;
}

const Cell* SheetData::find(std::uint32_t row, std::uint32_t column) const {
  // The index has entries only for rows firstRow_ + 1 to lastRow_, so this check must come before
  // it is used. It also turns away row 0 and column 0, which would wrap round below.
  if (row <= firstRow_ || column == 0 || row > lastRow_ || column > lastColumn_) return nullptr;
  // In a band with firstRow_ 16384, row 16385 uses entries 0 and 1.
  const auto begin = cells_.begin() + rowStart_[row - 1 - firstRow_];
  const auto end = cells_.begin() + rowStart_[row - firstRow_];
  const std::uint32_t c = column - 1;
  const auto it =
      std::lower_bound(begin, end, c, [](const Cell& cell, std::uint32_t col) { return cell.column < col; });
  return it != end && it->column == c ? &*it : nullptr;
}

std::uint32_t SheetData::nextRow(std::uint32_t row) const {
  // Also lifts row 0 to at least 1, so that row - 1 can't wrap round.
  row = std::max(row, firstRow_ + 1);
  if (row > lastRow_) return 0;
  // The cells are in row order: the first of a row at or after `row` is found by halving.
  const auto it = std::lower_bound(cells_.begin(), cells_.end(), row - 1,
                                   [](const Cell& cell, std::uint32_t r) { return cell.row < r; });
  return it != cells_.end() ? it->row + 1 : 0;
}

// The search includes column itself, and 0 counts as 1. In a row with cells in columns 1 and 4,
// asking from 2 gives 4, and asking from 5 gives 0 for none.
std::uint32_t SheetData::nextColumn(std::uint32_t row, std::uint32_t column) const {
  if (row <= firstRow_ || row > lastRow_) return 0;
  const auto begin = cells_.begin() + rowStart_[row - 1 - firstRow_];
  const auto end = cells_.begin() + rowStart_[row - firstRow_];
  const std::uint32_t from = std::max<std::uint32_t>(column, 1) - 1;
  const auto it =
      std::lower_bound(begin, end, from, [](const Cell& cell, std::uint32_t col) { return cell.column < col; });
  return it != end ? std::uint32_t(it->column) + 1 : 0;
}

std::string_view SheetData::textOf(const Cell& cell) const {
  if (cell.kind == CellKind::OwnText) return own_.at(cell.text);
  // A shared text in a workbook without shared strings reads as empty.
  return context_->sharedStrings ? context_->sharedStrings->at(cell.text) : std::string_view();
}

void SheetData::appendDisplayedText(std::uint32_t row, std::uint32_t column, std::string& out) const {
  const Cell* cell = find(row, column);
  if (!cell) return;
  // An XF index past the table, or an entry that is null, means no format: numbers are then
  // written in the general form and texts as they stand.
  const NumberFormat* format = cell->xf < context_->xfFormats.size() ? context_->xfFormats[cell->xf] : nullptr;
  // out may already hold the caller's text, so the comparison and the length limit below apply
  // only from here on.
  const std::size_t start = out.size();
  switch (cell->kind) {
    case CellKind::Number:
      if (format) format->appendNumber(cell->number, context_->dates, out);
      else appendGeneral(cell->number, out);
      break;
    case CellKind::Boolean: out.append(cell->code ? "TRUE" : "FALSE"); break;
    case CellKind::Error: out.append(errorText(cell->code)); break;
    case CellKind::SharedText:
    case CellKind::OwnText: {
      // A text cell shows its own text whole; only a text that a format builds around it is
      // held to the length a cell shows.
      const std::string_view text = textOf(*cell);
      if (format) format->appendText(text, out);
      else out.append(text);
      // Returning here skips the limit when the format left the text unchanged.
      if (std::string_view(out).substr(start) == text) return;
      break;
    }
  }
  limitToCellLength(out, start);
}

// Neither the format nor the length limit plays a part here, so a number shown as a date comes out
// as the bare number.
void SheetData::appendValueText(std::uint32_t row, std::uint32_t column, std::string& out) const {
  const Cell* cell = find(row, column);
  if (!cell) return;
  switch (cell->kind) {
    case CellKind::Number: appendShortest(cell->number, out); break;
    case CellKind::Boolean: out.append(cell->code ? "TRUE" : "FALSE"); break;
    case CellKind::Error: out.append(errorText(cell->code)); break;
    case CellKind::SharedText:
    case CellKind::OwnText: out.append(textOf(*cell)); break;
  }
}

TypedCell SheetData::typedCell(std::uint32_t row, std::uint32_t column) const {
  const Cell* cell = find(row, column);
  if (!cell) return {};
  switch (cell->kind) {
    case CellKind::Number: {
      const NumberFormat* format = cell->xf < context_->xfFormats.size() ? context_->xfFormats[cell->xf] : nullptr;
      // Either sign is enough for a date: the file's own mark on the cell, or a format that shows
      // a date or time.
      return {TypedCell::Kind::Number, cell->number, cell->date || (format && format->showsDateTime())};
    }
    case CellKind::Boolean: return {TypedCell::Kind::Boolean, cell->code ? 1.0 : 0.0, false};
    case CellKind::Error: return {TypedCell::Kind::Error, 0, false};
    case CellKind::SharedText:
    // Both kinds of text leave the switch for the shared check below.
    case CellKind::OwnText: break;
  }
  // A formula whose result is an empty text shows nothing, as an empty cell does.
  if (textOf(*cell).empty()) return {};
  return {TypedCell::Kind::Text, 0, false};
}

// The string forms go through the append forms, so the two can't give different texts; a missing
// cell gives an empty string.
std::string SheetData::displayedText(std::uint32_t row, std::uint32_t column) const {
  std::string out;
  appendDisplayedText(row, column, out);
  return out;
}

std::string SheetData::valueText(std::uint32_t row, std::uint32_t column) const {
  std::string out;
  appendValueText(row, column, out);
  return out;
}

}  // namespace vardelo::workbook
