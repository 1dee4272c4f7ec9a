/*
 * Stores rows of values column by column in flat arrays, with the texts packed into blocks, and
 * gives them back in the same order. keep() and take() walk the blocks by the same rule, so no
 * offsets are stored. Rows read in two parts are joined by shareBudget() beforehand and append()
 * afterwards.
 */
#include "import/checked_rows.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace vardelo::import {

namespace {
// What each value costs beyond its text: its length and its kind.
constexpr std::size_t kPerValue = sizeof(std::uint32_t) + sizeof(SqlValue::Kind);
}  // namespace

void CheckedRows::keep(std::uint32_t sheetRow, const std::vector<SqlValue>& values) {
  if (full_) return;
  // The whole row is measured before anything is stored, so a refused row leaves no partial values
  // behind.
  std::size_t bytes = 0;
  bool lengthsFit = true;
  for (const SqlValue& v : values) {
    bytes += v.text.size();
    lengthsFit = lengthsFit && v.text.size() <= std::numeric_limits<std::uint32_t>::max();
  }
  // With a one-byte kind each value costs 5 bytes beyond its text: three values with 10 bytes of
  // text need 25. A row of another width is refused too, since take() finds values by multiplying
  // with columns_.
  const bool fits = held() + bytes + values.size() * kPerValue <= budget_ && lengthsFit &&
                    (sheetRows_.empty() || values.size() == columns_);
  if (!fits) {
    full_ = true;
    return;
  }
  columns_ = values.size();
  for (const SqlValue& v : values) {
    keepText(v.text);
    lengths_.push_back(static_cast<std::uint32_t>(v.text.size()));
    kinds_.push_back(v.kind);
  }
  sheetRows_.push_back(sheetRow);
}

void CheckedRows::keepText(std::string_view text) {
  if (text.empty()) return;
  if (blocks_.empty() || (!blocks_.back().empty() && blocks_.back().size() + text.size() > blockBytes_)) {
    // A text longer than blockBytes_ gets a block of its own length.
    blocks_.emplace_back().reserve(std::max(blockBytes_, text.size()));
  }
  blocks_.back().insert(blocks_.back().end(), text.begin(), text.end());
  textBytes_ += text.size();
}

std::size_t CheckedRows::held() const { return textBytes_ + lengths_.size() * kPerValue; }

std::size_t CheckedRows::shareBudget() {
  const std::size_t left = full_ || held() >= budget_ ? 0 : budget_ - held();
  // With 100 bytes left, 50 are given away and the budget drops by 50, so both holders together
  // stay within the old limit.
  budget_ -= left / 2;
  return left / 2;
}

void CheckedRows::append(CheckedRows&& later) {
  if (full_) return;
  if (sheetRows_.empty()) {
    *this = std::move(later);
    return;
  }
  if (later.sheetRows_.empty()) {
    // Even without rows, a full `later` means a row was skipped, so nothing may follow.
    full_ = later.full_;
    return;
  }
  if (later.columns_ != columns_) {
    full_ = true;
    return;
  }
  // The blocks move as they are; take() steps from the last of these to the first of those
  // as it would between two blocks of its own.
  blocks_.insert(blocks_.end(), std::make_move_iterator(later.blocks_.begin()),
                 std::make_move_iterator(later.blocks_.end()));
  textBytes_ += later.textBytes_;
  lengths_.insert(lengths_.end(), later.lengths_.begin(), later.lengths_.end());
  kinds_.insert(kinds_.end(), later.kinds_.begin(), later.kinds_.end());
  sheetRows_.insert(sheetRows_.end(), later.sheetRows_.begin(), later.sheetRows_.end());
  full_ = later.full_;
}

bool CheckedRows::take(std::uint32_t sheetRow, std::vector<SqlValue>& out) {
  // A row that does not match leaves the position unchanged, so it can still be taken later.
  if (next_ >= sheetRows_.size() || sheetRows_[next_] != sheetRow) return false;
  out.resize(columns_);
  const std::size_t first = next_ * columns_;
  for (std::size_t k = 0; k < columns_; ++k) {
    const std::size_t length = lengths_[first + k];
    out[k].kind = kinds_[first + k];
    // An empty text occupies no block, and blocks_ may even be empty, so it must not reach the
    // block lookup.
    if (length == 0) {
      out[k].text.clear();
      continue;
    }
    if (readAt_ + length > blocks_[readBlock_].size()) {
      ++readBlock_;
      readAt_ = 0;
    }
    out[k].text.assign(blocks_[readBlock_].data() + readAt_, length);
    readAt_ += length;
  }
  ++next_;
  return true;
}

}  // namespace vardelo::import
