#pragma once
// Walks the records of a BIFF stream, joining each record with the CONTINUE records that
// follow it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "byte_reader.h"

namespace vardelo::workbook {

namespace record {
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kBof2 = 0x0009;
constexpr std::uint16_t kBof3 = 0x0209;
constexpr std::uint16_t kBof4 = 0x0409;
constexpr std::uint16_t kBof = 0x0809;
}  // namespace record

inline bool isBofType(std::uint16_t type) {
  return type == record::kBof || type == record::kBof4 || type == record::kBof3 ||
         type == record::kBof2;
}

struct Record {
  std::uint16_t type = 0;
  std::size_t offset = 0;  // of the record header in the stream
  std::span<const std::uint8_t> data;
  // Where each joined CONTINUE record's data starts inside data (strings restart there).
  std::span<const std::size_t> continueStarts;

  ByteReader reader() const { return ByteReader(data.data(), data.size(), type, offset); }
};

class RecordStream {
 public:
  RecordStream(std::span<const std::uint8_t> stream, std::size_t start = 0)
      : stream_(stream), pos_(start) {}

  // Fills record with the next one; false at the end of the stream. The record's data stays
  // valid until the next call.
  bool next(Record& out);
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> stream_;
  std::size_t pos_;
  std::vector<std::uint8_t> joined_;
  std::vector<std::size_t> starts_;
};

}  // namespace vardelo::workbook
