#pragma once
// The one place where the bytes of a BIFF stream are read: every read is checked against the
// end of the data, and a failure says which record and where.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "workbook/core/format_error.h"

namespace vardelo::workbook {

std::string hex16(std::uint16_t value);

class ByteReader {
 public:
  // recordType and recordOffset only name the place in error messages.
  ByteReader(const std::uint8_t* data, std::size_t size, std::uint16_t recordType = 0, std::size_t recordOffset = 0)
      : data_(data), size_(size), type_(recordType), offset_(recordOffset) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool atEnd() const { return pos_ >= size_; }
  const std::uint8_t* data() const { return data_; }

  std::uint8_t u8() {
    need(1);
    return data_[pos_++];
  }
  std::uint16_t u16() {
    need(2);
    std::uint16_t v = std::uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = std::uint32_t(data_[pos_]) | (std::uint32_t(data_[pos_ + 1]) << 8) |
                      (std::uint32_t(data_[pos_ + 2]) << 16) | (std::uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  double f64() {
    need(8);
    double v;
    std::memcpy(&v, data_ + pos_, 8);  // little-endian host
    pos_ += 8;
    return v;
  }
  // A pointer to the next n bytes, which the caller reads before the reader moves on.
  const std::uint8_t* bytes(std::size_t n) {
    need(n);
    const std::uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  void skip(std::size_t n) { bytes(n); }
  void seek(std::size_t position) {
    if (position > size_) fail("position past the end");
    pos_ = position;
  }

  // A record whose data does not hold what its fields need is damaged: a stream that ends
  // early is caught before, by the record stream.
  [[noreturn]] void fail(const std::string& what) const;

 private:
  void need(std::size_t n) const {
    if (n > size_ - pos_) fail("record data ends too early");
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint16_t type_;
  std::size_t offset_;
};

}  // namespace vardelo::workbook
