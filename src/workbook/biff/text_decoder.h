#pragma once
// Turns the text of a workbook into UTF-8: 8-bit text in the workbook's code page, and the
// UTF-16 text of Excel 97 and later.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vardelo::workbook {

class TextDecoder {
 public:
  // codepage as the CODEPAGE record gives it; 1252 when the workbook names none.
  explicit TextDecoder(std::uint16_t codepage = 1252);

  void append8(const std::uint8_t* bytes, std::size_t n, std::string& out) const;
  // n UTF-16LE code units; compressed units hold only the low byte (U+0000 to U+00FF).
  static void append16(const std::uint8_t* units, std::size_t n, bool compressed, std::string& out);
  static void appendCodePoint(std::uint32_t cp, std::string& out);

 private:
  std::string iconvName_;                        // set for multi-byte code pages, which go through iconv per text
  std::array<std::array<char, 4>, 128> high_{};  // UTF-8 of bytes 0x80 to 0xFF, 0-terminated
};

}  // namespace vardelo::workbook
