#include "export/sheet_text.h"

#include <QList>
#include <QString>

#include <array>

namespace vardelo::exporting {
namespace {

// Code points of Windows-1252's bytes 0x80 to 0x9F; 0 where the byte is undefined.
constexpr std::array<char32_t, 32> kHighControls = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte for a code point; 0 when Windows-1252 has none (NUL itself passes as 0 too).
char toCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == c) return static_cast<char>(0x80 + i);
  }
  return 0;
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

SheetText toSheetText(std::string_view utf8, std::size_t maxBytes) {
  SheetText out;
  if (isAscii(utf8)) {  // the common case needs no decoding
    out.bytes.assign(utf8.substr(0, maxBytes));
    out.altered = utf8.size() > maxBytes;
    return out;
  }
  // Bytes that are not UTF-8 decode to U+FFFD, which has no byte here and becomes "?".
  const QString decoded = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  out.bytes.reserve(std::min<std::size_t>(utf8.size(), maxBytes));
  for (const char32_t c : decoded.toUcs4()) {
    if (out.bytes.size() == maxBytes) {
      out.altered = true;
      break;
    }
    const char b = toCp1252(c);
    if (b == 0 && c != 0) {
      out.bytes.push_back('?');
      out.altered = true;
    } else {
      out.bytes.push_back(b);
    }
  }
  return out;
}

}  // namespace vardelo::exporting
