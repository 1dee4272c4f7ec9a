#pragma once
// A workbook read on a thread of its own, whose rows can be used as they are read: a
// conversion sends the first rows of a large .xlsx while the rest is still being read. Other
// formats are read whole before their first row is ready.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "workbook/workbook.h"

namespace vardelo::workbook {

class SheetBands;

class SheetFeed {
 public:
  // Starts reading the workbook at path (UTF-8), the sheet chosen as Workbook::open takes it.
  SheetFeed(std::string path, std::optional<std::size_t> sheet);
  // Stops the reading at its next band and waits for it.
  ~SheetFeed();
  SheetFeed(const SheetFeed&) = delete;
  SheetFeed& operator=(const SheetFeed&) = delete;

  enum class Rows {
    NotYet,     // still being read
    Ready,      // rows up to the one asked for read whole (or the sheet ended before it)
    Reordered,  // the sheet's cells were not in row order: the rows handed over so far are not
                // the sheet's; workbook() reads it whole
  };
  // Waits at most `wait` for the rows up to `row` (from 1). Throws WorkbookError when the
  // reading failed before it got to them.
  Rows waitForRow(std::uint32_t row, std::chrono::milliseconds wait);
  // The sheet whose rows waitForRow() said are ready.
  const Sheet& sheet() const;
  // Rows 1 to this are ready (all of them once the reading has ended well).
  std::uint32_t readyRows() const;
  // Whether the reading has ended, and the sheet's last row is final.
  bool complete() const;
  // Whether the rows were found out of order (waitForRow said Reordered).
  bool reordered() const;
  // The sheet's last row as the workbook states it before its cells (0 when it does not): an
  // estimate until complete().
  std::uint32_t statedLastRow() const;
  // Waits for the end of the reading: the workbook, or the reader's WorkbookError.
  std::shared_ptr<const Workbook> workbook();

 private:
  void read(const std::string& path, std::optional<std::size_t> sheet);

  std::unique_ptr<SheetBands> bands_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<const Workbook> book_;  // at the end
  std::exception_ptr failure_;
  bool ended_ = false, reordered_ = false;
  std::thread thread_;
};

}  // namespace vardelo::workbook
