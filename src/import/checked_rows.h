#pragma once
// The values that the check before the drop computed for the rows it read, kept for the
// insert loop so that no cell is rendered twice. Kept up to a budget of bytes; the loop reads
// the rows past it from the sheet again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/cell_value.h"
#include "workbook/workbook.h"

namespace vardelo::import {

class CheckedRows {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;
  // Texts are kept in blocks of this size, which never move once written: a growing single
  // buffer would copy everything kept at each doubling and when the halves are joined.
  static constexpr std::size_t kBlockBytes = std::size_t{4} << 20;
  explicit CheckedRows(std::size_t byteBudget = kDefaultBudget, std::size_t blockBytes = kBlockBytes)
      : budget_(byteBudget), blockBytes_(blockBytes) {}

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
  using Block = std::vector<char, workbook::LargeBufferAllocator<char>>;

  std::size_t held() const;
  void keepText(std::string_view text);

  std::size_t budget_;
  std::size_t blockBytes_;
  bool full_ = false;
  std::size_t columns_ = 0;
  // Every kept value's text, one after another; a text lies whole in one block, and a block
  // ends early only where the next text that is not empty would not fit.
  std::vector<Block> blocks_;
  std::size_t textBytes_ = 0;
  std::vector<std::uint32_t> lengths_;  // each value's text's
  std::vector<SqlValue::Kind> kinds_;   // each value's kind
  std::vector<std::uint32_t> sheetRows_;
  // Where take() reads next: the row, the block and the place in it.
  std::size_t next_ = 0;
  std::size_t readBlock_ = 0;
  std::size_t readAt_ = 0;
};

}  // namespace vardelo::import
