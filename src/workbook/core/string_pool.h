#pragma once
// Many short texts in one buffer: one allocation for all of them instead of one each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo::workbook {

class StringPool {
 public:
  // Starts a new text; the caller appends its bytes to buffer() and then calls finish().
  std::string& buffer() { return bytes_; }
  std::uint32_t finish() {
    ends_.push_back(bytes_.size());
    return std::uint32_t(ends_.size() - 1);
  }
  std::uint32_t add(std::string_view text) {
    bytes_.append(text);
    return finish();
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view at(std::uint32_t i) const {
    if (i >= ends_.size()) return {};
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  void reserve(std::size_t texts) { ends_.reserve(texts); }
  void reserveBytes(std::size_t bytes) { bytes_.reserve(bytes); }
  std::size_t byteCount() const { return bytes_.size(); }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

}  // namespace vardelo::workbook
