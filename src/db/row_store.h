#pragma once
// The rows of a result read so far, packed into large blocks: each row is its cells one
// after the other, each a length prefix (LEB128 of length + 1, 0 for NULL) and its bytes.
// This keeps memory near the rows' raw size, even for millions of short cells.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vardelo::db {

class RowStore {
 public:
  void clear();
  // One row of `count` cells; a null data pointer is NULL.
  void append(const char* const* cells, const unsigned long* lengths, unsigned int count);
  std::int64_t size() const { return static_cast<std::int64_t>(rows_.size()); }
  // Cell `column` of row `row`; std::nullopt for NULL. Both must be in range.
  std::optional<std::string_view> cell(std::int64_t row, unsigned int column) const;
  std::size_t bytesAllocated() const { return allocated_; }

 private:
  char* reserve(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t freeBytes_ = 0;
  std::size_t nextBlock_ = 0;
  std::size_t allocated_ = 0;
  std::deque<const char*> rows_;  // start of each row; a deque grows without copying
};

}  // namespace vardelo::db
