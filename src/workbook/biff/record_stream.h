#pragma once
// Walks the records of a BIFF stream, joining each record with the CONTINUE records that
// follow it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "workbook/biff/biff_records.h"
#include "workbook/biff/byte_reader.h"

namespace vardelo::workbook {

inline bool isBofType(std::uint16_t type) {
  return type == biff::kBof || type == biff::kBof4 || type == biff::kBof3 || type == biff::kBof2;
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
  RecordStream(std::span<const std::uint8_t> stream, std::size_t start = 0) : stream_(stream), pos_(start) {}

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
