#include "import/checked_rows.h"

#include <limits>

namespace vardelo::import {

namespace {
// What each value costs beyond its text: where it ends and its kind.
constexpr std::size_t kPerValue = sizeof(std::uint32_t) + sizeof(SqlValue::Kind);
}  // namespace

void CheckedRows::keep(std::uint32_t sheetRow, const std::vector<SqlValue>& values) {
  if (full_) return;
  std::size_t bytes = 0;
  for (const SqlValue& v : values) bytes += v.text.size();
  const bool fits = held() + bytes + values.size() * kPerValue <= budget_ &&
                    text_.size() + bytes <= std::numeric_limits<std::uint32_t>::max() &&
                    (sheetRows_.empty() || values.size() == columns_);
  if (!fits) {
    full_ = true;
    return;
  }
  columns_ = values.size();
  for (const SqlValue& v : values) {
    text_ += v.text;
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    kinds_.push_back(v.kind);
  }
  sheetRows_.push_back(sheetRow);
}

std::size_t CheckedRows::held() const { return text_.size() + ends_.size() * kPerValue; }

std::size_t CheckedRows::shareBudget() {
  const std::size_t left = full_ || held() >= budget_ ? 0 : budget_ - held();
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
    full_ = later.full_;
    return;
  }
  if (later.columns_ != columns_ || text_.size() + later.text_.size() > std::numeric_limits<std::uint32_t>::max()) {
    full_ = true;
    return;
  }
  const auto offset = static_cast<std::uint32_t>(text_.size());
  text_ += later.text_;
  for (std::uint32_t end : later.ends_) ends_.push_back(end + offset);
  kinds_.insert(kinds_.end(), later.kinds_.begin(), later.kinds_.end());
  sheetRows_.insert(sheetRows_.end(), later.sheetRows_.begin(), later.sheetRows_.end());
  full_ = later.full_;
}

bool CheckedRows::take(std::uint32_t sheetRow, std::vector<SqlValue>& out) {
  if (next_ >= sheetRows_.size() || sheetRows_[next_] != sheetRow) return false;
  out.resize(columns_);
  const std::size_t first = next_ * columns_;
  std::size_t begin = first == 0 ? 0 : ends_[first - 1];
  for (std::size_t k = 0; k < columns_; ++k) {
    const std::size_t end = ends_[first + k];
    out[k].kind = kinds_[first + k];
    out[k].text.assign(text_, begin, end - begin);
    begin = end;
  }
  ++next_;
  return true;
}

}  // namespace vardelo::import
