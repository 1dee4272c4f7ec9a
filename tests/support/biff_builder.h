#pragma once
// Builds small BIFF record streams in memory for tests, and writes them to a private file.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo::workbook::test {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void putDouble(Bytes& b, double v) {
  std::uint8_t raw[8];
  std::memcpy(raw, &v, 8);
  b.insert(b.end(), raw, raw + 8);
}

class Biff {
 public:
  Biff& record(std::uint16_t type, const Bytes& data) {
    put16(bytes_, type);
    put16(bytes_, std::uint32_t(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }
  // The begin record as this project's own export writes it: version 0, a worksheet.
  Biff& bof(std::uint16_t version = 0, std::uint16_t type = 0x0010) {
    Bytes d;
    put16(d, version);
    put16(d, type);
    put32(d, 0);
    return record(0x0809, d);
  }
  Biff& eof() { return record(0x000A, {}); }
  Biff& codepage(std::uint16_t cp) {
    Bytes d;
    put16(d, cp);
    return record(0x0042, d);
  }
  // LABEL with 8-bit text and a 16-bit length (the text's bytes as given).
  Biff& label(std::uint16_t row, std::uint16_t col, std::string_view text, std::uint16_t xf = 0) {
    Bytes d = cellHead(row, col, xf);
    put16(d, std::uint32_t(text.size()));
    d.insert(d.end(), text.begin(), text.end());
    return record(0x0204, d);
  }
  Biff& number(std::uint16_t row, std::uint16_t col, double v, std::uint16_t xf = 0) {
    Bytes d = cellHead(row, col, xf);
    putDouble(d, v);
    return record(0x0203, d);
  }
  // RK holding a 30-bit integer, as the export writes it.
  Biff& rkInteger(std::uint16_t row, std::uint16_t col, std::int32_t v, std::uint16_t xf = 0) {
    Bytes d = cellHead(row, col, xf);
    put32(d, (std::uint32_t(v) << 2) | 2u);
    return record(0x027E, d);
  }
  const Bytes& bytes() const { return bytes_; }

  static Bytes cellHead(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    Bytes d;
    put16(d, row);
    put16(d, col);
    put16(d, xf);
    return d;
  }

 private:
  Bytes bytes_;
};

// A file in a fresh folder of its own, removed with the object.
class TempFile {
 public:
  explicit TempFile(const Bytes& content, const std::string& name = "sheet.xls") {
    char pattern[] = "/tmp/vardelo-workbook-test.XXXXXX";
    dir_ = mkdtemp(pattern);
    path_ = dir_ + "/" + name;
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, path_;
};

}  // namespace vardelo::workbook::test
