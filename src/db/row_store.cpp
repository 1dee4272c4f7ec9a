/*
 * Packs rows into growing blocks and finds a cell again by walking its row from the start. append
 * measures a row, reserves that many bytes in one piece and records where they begin; cell decodes
 * prefixes until it reaches the column. The cells "ab", NULL and "" take five bytes: 3, a, b, 0,
 * 1.
 */
#include "db/row_store.h"

#include <algorithm>
#include <cstring>

namespace vardelo::db {

namespace {
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kLargestBlock = 4 * 1024 * 1024;

// Seven bits go into each byte, so 127 takes one byte and 128 takes two. It must agree with
// putPrefix, as append reserves by this count.
std::size_t prefixSize(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

char* putPrefix(char* out, std::uint64_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

const char* getPrefix(const char* in, std::uint64_t& v) {
  v = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(*in++);
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return in;
  }
}
}  // namespace

void RowStore::clear() {
  blocks_.clear();
  rows_.clear();
  rows_.shrink_to_fit();
  free_ = nullptr;
  freeBytes_ = 0;
  nextBlock_ = 0;
  allocated_ = 0;
}

// Blocks double from kFirstBlock up to kLargestBlock, and a larger row gets a block of its own
// size. What is left of the previous block stays unused, since a row never spans two.
char* RowStore::reserve(std::size_t bytes) {
  if (bytes > freeBytes_) {
    nextBlock_ = nextBlock_ ? std::min(nextBlock_ * 2, kLargestBlock) : kFirstBlock;
    std::size_t size = std::max(nextBlock_, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    allocated_ += size;
    free_ = blocks_.back().get();
    freeBytes_ = size;
  }
  char* at = free_;
  free_ += bytes;
  freeBytes_ -= bytes;
  return at;
}

void RowStore::append(const char* const* cells, const unsigned long* lengths, unsigned int count) {
  std::size_t bytes = 0;
  for (unsigned int i = 0; i < count; ++i) bytes += cells[i] ? prefixSize(lengths[i] + 1ULL) + lengths[i] : 1;
  char* out = reserve(bytes);
  rows_.push_back(out);
  for (unsigned int i = 0; i < count; ++i) {
    if (!cells[i]) {
      *out++ = 0;
      continue;
    }
    out = putPrefix(out, lengths[i] + 1ULL);
    if (lengths[i]) std::memcpy(out, cells[i], lengths[i]);
    out += lengths[i];
  }
}

std::optional<std::string_view> RowStore::cell(std::int64_t row, unsigned int column) const {
  const char* in = rows_[static_cast<std::size_t>(row)];
  std::uint64_t prefix = 0;
  for (unsigned int i = 0;; ++i) {
    in = getPrefix(in, prefix);
    if (i == column) break;
    // Prefix 3 means two bytes to skip; NULL has none.
    if (prefix) in += prefix - 1;
  }
  if (!prefix) return std::nullopt;
  return std::string_view(in, prefix - 1);
}

}  // namespace vardelo::db
