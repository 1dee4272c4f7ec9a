#pragma once
// A sheet that its reader fills band by band of rows while other threads read the bands it
// has finished: a conversion can send the first rows of a large workbook while the rest is
// still being read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "workbook/core/sheet_data.h"

namespace vardelo::workbook {

// A cell came for a row of a band already handed over: the rows read from the bands so far
// are not the sheet's, which must be read whole instead.
class CellsOutOfOrder : public std::runtime_error {
 public:
  CellsOutOfOrder() : std::runtime_error("the sheet's cells are not in row order") {}
};

// What ends a reading that no one waits for any more.
class ReadingStopped : public std::runtime_error {
 public:
  ReadingStopped() : std::runtime_error("the reading was stopped") {}
};

class SheetBands final : public Sheet {
 public:
  static constexpr std::uint32_t kBandRows = 16384;

  SheetBands();
  ~SheetBands() override;

  // The reader's side, on its own thread. start() comes before the first cell, with the
  // shared texts that the context points to (kept here, as long as the bands are read, also
  // when the reading fails) and the cells the first band may hold; a cell goes
  // to bandFor(its row), which hands the bands before it over; finish() hands over the last.
  // handedOver is called after each, on the reader's thread.
  void start(std::shared_ptr<const SheetContext> context, std::unique_ptr<StringPool> sharedStrings,
             std::function<void()> handedOver, std::size_t expectedCells);
  SheetData& bandFor(std::uint32_t row);  // row from 0; throws CellsOutOfOrder
  void finish();
  // Asks the reader to end at its next band, where bandFor throws ReadingStopped.
  void stop() { stop_.store(true, std::memory_order_relaxed); }
  // The last row (from 1) that the sheet says it holds, before its cells: an estimate.
  void setStatedLastRow(std::uint32_t row) { statedLastRow_.store(row, std::memory_order_relaxed); }

  // Any thread. Rows 1 to readyRows() are read whole and stay as they are.
  std::uint32_t readyRows() const { return readyRows_.load(std::memory_order_acquire); }
  bool complete() const { return complete_.load(std::memory_order_acquire); }
  std::uint32_t statedLastRow() const { return statedLastRow_.load(std::memory_order_relaxed); }

  // Rows not yet ready read as empty. The last row and column are those of the ready rows.
  std::string displayedText(std::uint32_t row, std::uint32_t column) const override;
  std::string valueText(std::uint32_t row, std::uint32_t column) const override;
  void appendDisplayedText(std::uint32_t row, std::uint32_t column, std::string& out) const override;
  void appendValueText(std::uint32_t row, std::uint32_t column, std::string& out) const override;
  TypedCell typedCell(std::uint32_t row, std::uint32_t column) const override;
  DateSystem dateSystem() const override { return dates_; }
  std::uint32_t lastRow() const override { return lastRow_.load(std::memory_order_acquire); }
  std::uint32_t lastColumn() const override { return lastColumn_.load(std::memory_order_acquire); }
  std::uint32_t nextRow(std::uint32_t row) const override;
  std::uint32_t nextColumn(std::uint32_t row, std::uint32_t column) const override;

 private:
  static constexpr std::uint32_t kBands = (std::uint32_t(1) << 20) / kBandRows + 1;
  const SheetData* band(std::uint32_t row) const;  // row from 1
  void handOver(std::uint32_t readyRows);

  // Written by the reader only; the bands handed over are read through handed_.
  std::vector<std::unique_ptr<SheetData>> bands_;
  std::shared_ptr<const SheetContext> context_;
  std::unique_ptr<StringPool> sharedStrings_;
  std::function<void()> handedOver_;
  std::uint32_t current_ = 0;  // the band being filled
  std::atomic<const SheetData*> handed_[kBands] = {};
  std::atomic<std::uint32_t> readyRows_{0}, lastRow_{0}, lastColumn_{0}, statedLastRow_{0};
  std::atomic<bool> complete_{false}, stop_{false};
  DateSystem dates_ = DateSystem::Epoch1900;
};

// Opens the workbook at path as Workbook::open does, but a .xlsx's sheet goes to `bands` as
// it is read (handedOver called after each band), and the workbook returned reads from them.
std::unique_ptr<Workbook> openWorkbookInBands(const std::string& path, std::optional<std::size_t> sheet,
                                              SheetBands& bands, std::function<void()> handedOver);

}  // namespace vardelo::workbook
