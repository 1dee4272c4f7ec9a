/*
 * Splits a sheet into bands of rows that one thread fills while others read those already
 * finished. The filling thread calls start(), then bandFor() for each cell's row, then finish();
 * moving to a later band finishes the one before and publishes it through atomics. Lookups pick
 * the band from the row and pass the question on to its SheetData, so a band must not change once
 * it is published.
 */
#include "workbook/core/sheet_bands.h"

#include <algorithm>

namespace vardelo::workbook {

SheetBands::SheetBands() = default;
SheetBands::~SheetBands() = default;

void SheetBands::start(std::shared_ptr<const SheetContext> context, std::unique_ptr<StringPool> sharedStrings,
                       std::function<void()> handedOver, std::size_t expectedCells) {
  context_ = std::move(context);
  sharedStrings_ = std::move(sharedStrings);
  // Taken through context_, as the parameter has just been moved from and is null.
  dates_ = context_->dates;
  handedOver_ = std::move(handedOver);
  bands_.push_back(std::make_unique<SheetData>());
  bands_.back()->reserve(expectedCells);
}

SheetData& SheetBands::bandFor(std::uint32_t row) {
  // Rows from 1048576 on all fall into the last band, index 64, so handed_ is never indexed past
  // its end.
  const std::uint32_t wanted = std::min(row / kBandRows, kBands - 1);
  if (wanted < current_) throw CellsOutOfOrder();
  if (wanted > current_) {
    if (stop_.load(std::memory_order_relaxed)) throw ReadingStopped();
    // The band before is done: the next starts about as large, and at least as large as
    // comes in huge pages, which cost far fewer page faults to fill.
    const std::size_t cells =
        std::max(bands_.back()->cellCount() * 9 / 8, large_buffer::kHugePage * 2 / sizeof(Cell));
    // A cell in row 40000 (from 0) belongs to band 2, so 32768 rows become ready even if band 1
    // was skipped; its entry in handed_ then stays null and reads as empty.
    handOver(wanted * kBandRows);
    current_ = wanted;
    bands_.push_back(std::make_unique<SheetData>());
    bands_.back()->setFirstRow(wanted * kBandRows);
    bands_.back()->reserve(cells);
    const StringPool& texts = bands_[bands_.size() - 2]->ownStrings();
    bands_.back()->ownStrings().reserve(texts.size() * 9 / 8);
    bands_.back()->ownStrings().reserveBytes(texts.byteCount() * 9 / 8);
  }
  return *bands_.back();
}

void SheetBands::finish() {
  if (bands_.empty()) return;
  handOver(std::uint32_t(1) << 20);
  // Set before the callback, so that a thread it wakes already finds complete() true.
  complete_.store(true, std::memory_order_release);
  if (handedOver_) handedOver_();
}

void SheetBands::handOver(std::uint32_t readyRows) {
  SheetData& done = *bands_.back();
  done.finish(context_);
  if (done.lastRow() > 0) {
    lastRow_.store(std::max(lastRow_.load(std::memory_order_relaxed), done.lastRow()), std::memory_order_release);
    lastColumn_.store(std::max(lastColumn_.load(std::memory_order_relaxed), done.lastColumn()),
                      std::memory_order_release);
  }
  // The band is finished before its pointer is stored, and the pointer is stored before the row
  // count: a thread that sees the new count also sees the band and its index.
  handed_[current_].store(&done, std::memory_order_release);
  readyRows_.store(readyRows, std::memory_order_release);
  if (handedOver_ && readyRows < (std::uint32_t(1) << 20)) handedOver_();
}

const SheetData* SheetBands::band(std::uint32_t row) const {
  if (row == 0) return nullptr;
  const std::uint32_t index = std::min((row - 1) / kBandRows, kBands - 1);
  // The pointer stays good while bands_ grows, because the vector holds pointers and moves only
  // those.
  return handed_[index].load(std::memory_order_acquire);
}

std::string SheetBands::displayedText(std::uint32_t row, std::uint32_t column) const {
  const SheetData* b = band(row);
  return b ? b->displayedText(row, column) : std::string();
}

std::string SheetBands::valueText(std::uint32_t row, std::uint32_t column) const {
  const SheetData* b = band(row);
  return b ? b->valueText(row, column) : std::string();
}

void SheetBands::appendDisplayedText(std::uint32_t row, std::uint32_t column, std::string& out) const {
  if (const SheetData* b = band(row)) b->appendDisplayedText(row, column, out);
}

void SheetBands::appendValueText(std::uint32_t row, std::uint32_t column, std::string& out) const {
  if (const SheetData* b = band(row)) b->appendValueText(row, column, out);
}

std::uint32_t SheetBands::nextRow(std::uint32_t row) const {
  // Band by band, past those never made (rows the sheet skips) and up to the first not yet
  // handed over, whose rows read as empty.
  row = std::max<std::uint32_t>(row, 1);
  // Read once, so the whole search keeps to one limit even if more bands are handed over
  // meanwhile.
  const std::uint32_t ready = readyRows();
  for (std::uint32_t index = (row - 1) / kBandRows; index < kBands && row <= ready; ++index) {
    if (const SheetData* b = handed_[index].load(std::memory_order_acquire))
      if (const std::uint32_t next = b->nextRow(row); next != 0 && next <= ready) return next;
    // On to the first row of the next band: 16385 after band 0.
    row = std::max(row, (index + 1) * kBandRows + 1);
  }
  return 0;
}

std::uint32_t SheetBands::nextColumn(std::uint32_t row, std::uint32_t column) const {
  const SheetData* b = band(row);
  return b ? b->nextColumn(row, column) : 0;
}

TypedCell SheetBands::typedCell(std::uint32_t row, std::uint32_t column) const {
  const SheetData* b = band(row);
  return b ? b->typedCell(row, column) : TypedCell{};
}

}  // namespace vardelo::workbook
