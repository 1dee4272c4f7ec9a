#pragma once
// The string forms of BIFF records.

#include <cstdint>
#include <span>
#include <string>

#include "workbook/biff/byte_reader.h"
#include "workbook/biff/text_decoder.h"

namespace vardelo::workbook {

// Excel 97 and later: character count already read; then option flags, optional run and
// extension sizes, the characters (restarting with a new flags byte at each CONTINUE
// boundary in continueStarts), then the runs and extension, which are skipped.
void readUnicodeChars(ByteReader& r, std::span<const std::size_t> continueStarts, std::size_t count, std::string& out);

// An Excel 97 string with a 16-bit (or 8-bit) character count.
inline void readUnicode16(ByteReader& r, std::span<const std::size_t> starts, std::string& out) {
  const std::size_t count = r.u16();
  readUnicodeChars(r, starts, count, out);
}

// Excel 5 and older: 8-bit text in the workbook's code page with a 16- or 8-bit byte count.
inline void read8Bit(ByteReader& r, bool length16, const TextDecoder& decoder, std::string& out) {
  std::size_t count = length16 ? r.u16() : r.u8();
  count = count < r.remaining() ? count : r.remaining();  // a text cut short keeps its start
  const std::uint8_t* p = r.bytes(count);
  decoder.append8(p, count, out);
}

}  // namespace vardelo::workbook
