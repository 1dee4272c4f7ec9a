/*
 * Reads a workbook on a thread of its own while callers use the rows already handed over. read()
 * fills bands_, and its handedOver callback wakes waitForRow() after each band. If the cells prove
 * out of row order, read() opens the file again whole. mutex_ guards book_, failure_, ended_ and
 * reordered_.
 */
#include "workbook/sheet_feed.h"

#include "workbook/core/sheet_bands.h"

#include <cstdint>

namespace vardelo::workbook {

SheetFeed::SheetFeed(std::string path, std::optional<std::size_t> sheet) : bands_(std::make_unique<SheetBands>()) {
  thread_ = std::thread([this, path = std::move(path), sheet] { read(path, sheet); });
}

SheetFeed::~SheetFeed() {
  bands_->stop();
  if (thread_.joinable()) thread_.join();
}

void SheetFeed::read(const std::string& path, std::optional<std::size_t> sheet) {
  std::shared_ptr<const Workbook> book;
  std::exception_ptr failure;
  // The ready row count changes outside mutex_. Locking before the notify keeps it from falling
  // between a waiter's check and its sleep, where the wake-up would be lost.
  auto handedOver = [this] {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  };
  try {
    book = openWorkbookInBands(path, sheet, *bands_, handedOver);
  } catch (const CellsOutOfOrder&) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      reordered_ = true;
    }
    changed_.notify_all();
    // Read whole, the cells sorted as the sheet means them.
    try {
      book = Workbook::open(path, sheet);
    } catch (...) { failure = std::current_exception(); }
  } catch (...) { failure = std::current_exception(); }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    book_ = std::move(book);
    failure_ = failure;
    ended_ = true;
  }
  changed_.notify_all();
}

SheetFeed::Rows SheetFeed::waitForRow(std::uint32_t row, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, wait, [&] { return ended_ || reordered_ || bands_->readyRows() >= row; });
  if (reordered_) return Rows::Reordered;
  // Rows handed over stay ready whatever the reading meets further on.
  if (bands_->readyRows() >= row) return Rows::Ready;
  // With 300 rows ready and row 500 asked for, a failed reading throws, while one that ended well
  // gives Ready, as rows past the end are empty.
  if (ended_ && failure_) std::rethrow_exception(failure_);
  return ended_ ? Rows::Ready : Rows::NotYet;
}

const Sheet& SheetFeed::sheet() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return book_ ? book_->sheet() : *bands_;
}

std::uint32_t SheetFeed::readyRows() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (reordered_) return 0;
  return ended_ && !failure_ ? UINT32_MAX : bands_->readyRows();
}

bool SheetFeed::complete() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return ended_;
}

bool SheetFeed::reordered() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return reordered_;
}

std::uint32_t SheetFeed::statedLastRow() const { return bands_->statedLastRow(); }

// After a banded read the workbook refers to this feed's bands, so it must not be used once the
// feed is destroyed.
std::shared_ptr<const Workbook> SheetFeed::workbook() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return ended_; });
  if (failure_) std::rethrow_exception(failure_);
  return book_;
}

}  // namespace vardelo::workbook
