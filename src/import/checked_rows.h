#pragma once
// The values that the check before the drop computed for the rows it read, kept for the
// insert loop so that no cell is rendered twice. Kept up to a budget of bytes; the loop reads
// the rows past it from the sheet again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/cell_value.h"

namespace vardelo::import {

class CheckedRows {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;
  explicit CheckedRows(std::size_t byteBudget = kDefaultBudget) : budget_(byteBudget) {}

  // Keeps the row's values unless the budget is spent; once a row was not kept, no later one
  // is, so the rows kept are always the first ones read.
  void keep(std::uint32_t sheetRow, const std::vector<SqlValue>& values);

  // The kept row for this sheet row, if it is the next one to take: its values go to `out`.
  // Rows are taken in the order they were kept.
  bool take(std::uint32_t sheetRow, std::vector<SqlValue>& out);

  std::size_t size() const { return sheetRows_.size(); }
  // Gives half of what may still be kept to rows kept elsewhere and appended later; returns
  // that half.
  std::size_t shareBudget();
  // Appends the rows kept by `later`, which read the rows after these; nothing once a row of
  // these was not kept.
  void append(CheckedRows&& later);

 private:
  std::size_t held() const;

  std::size_t budget_;
  bool full_ = false;
  std::size_t columns_ = 0;
  std::string text_;                   // every kept value's text, one after another
  std::vector<std::uint32_t> ends_;    // where each value's text ends in text_
  std::vector<SqlValue::Kind> kinds_;  // each value's kind
  std::vector<std::uint32_t> sheetRows_;
  std::size_t next_ = 0;  // the next row to take
};

}  // namespace vardelo::import
