/*
 * Converts workbook text to UTF-8 and appends it to the caller's string. For a single-byte code
 * page the constructor asks iconv once about the bytes 0x80 to 0xFF and keeps the answers in
 * high_, so append8 only looks them up. For a multi-byte page it keeps the iconv name instead, and
 * append8 opens a converter for each text. append16 needs no code page: it joins surrogate pairs
 * itself and leaves the encoding to appendCodePoint.
 */
#include "workbook/biff/text_decoder.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace vardelo::workbook {

namespace {

// iconv's name for a Windows code page number; "" for one we do not know.
std::string iconvNameOf(std::uint16_t codepage, bool& multiByte) {
  multiByte = false;
  switch (codepage) {
    case 367: return "ASCII";
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258: return "CP" + std::to_string(codepage);
    case 10000:
    case 32768: return "MACINTOSH";
    case 10006: return "MACGREEK";
    case 10007: return "MACCYRILLIC";
    case 10029: return "MACCENTRALEUROPE";
    case 10079: return "MACICELAND";
    case 10081: return "MACTURKISH";
    case 32769: return "CP1252";
    case 932: multiByte = true; return "CP932";
    case 936: multiByte = true; return "CP936";
    case 949: multiByte = true; return "CP949";
    case 950: multiByte = true; return "CP950";
    case 1361: multiByte = true; return "JOHAB";
    default: return "";
  }
}

// Returns false with out untouched when iconv does not offer the code page.
bool convert(const std::string& from, const char* in, std::size_t n, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == iconv_t(-1)) return false;
  // Four output bytes for each input byte plus 16 spare: a text of 5 bytes gets 36.
  std::vector<char> buffer(n * 4 + 16);
  char* src = const_cast<char*>(in);
  std::size_t srcLeft = n;
  char* dst = buffer.data();
  std::size_t dstLeft = buffer.size();
  bool ok = true;
  while (srcLeft > 0) {
    // iconv moves src and dst past whatever it converted before stopping, so after an error src
    // stands at the offending byte and the loop can resume just behind it.
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == std::size_t(-1)) {
      if (errno == E2BIG) {
        ok = false;
        break;
      }
      // An unmapped or cut byte: show the replacement character and go on.
      ++src;
      --srcLeft;
      if (dstLeft < 3) {
        ok = false;
        break;
      }
      *dst++ = char(0xEF);
      *dst++ = char(0xBF);
      *dst++ = char(0xBD);
      dstLeft -= 3;
    }
  }
  iconv_close(cd);
  out.append(buffer.data(), std::size_t(dst - buffer.data()));
  return ok;
}

}  // namespace

TextDecoder::TextDecoder(std::uint16_t codepage) {
  bool multiByte = false;
  std::string name = iconvNameOf(codepage, multiByte);
  // An unknown code page is read as CP1252, the same page the class takes by default.
  if (name.empty()) name = "CP1252";
  if (multiByte) {
    iconvName_ = name;
    return;
  }
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  for (int b = 0x80; b < 0x100; ++b) {
    const char in = char(b);
    std::string utf8;
    bool ok = false;
    // If iconv lacks the page, each byte takes the Latin-1 path below.
    if (cd != iconv_t(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
      char buffer[8];
      char* src = const_cast<char*>(&in);
      std::size_t srcLeft = 1;
      char* dst = buffer;
      std::size_t dstLeft = sizeof buffer;
      ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != std::size_t(-1);
      if (ok) utf8.assign(buffer, std::size_t(dst - buffer));
    }
    // Bytes the code page leaves undefined keep their Latin-1 meaning, as Windows does.
    if (!ok || utf8.empty() || utf8.size() > 3) {
      utf8.clear();
      appendCodePoint(std::uint32_t(b), utf8);
    }
    // At most three bytes are stored, so the fourth stays 0 and ends the scan in append8. In
    // CP1252, byte 0x80 is stored as E2 82 AC.
    auto& slot = high_[b - 0x80];
    for (std::size_t i = 0; i < utf8.size(); ++i) slot[i] = utf8[i];
  }
  if (cd != iconv_t(-1)) iconv_close(cd);
}

void TextDecoder::append8(const std::uint8_t* bytes, std::size_t n, std::string& out) const {
  if (!iconvName_.empty()) {
    if (convert(iconvName_, reinterpret_cast<const char*>(bytes), n, out)) return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    // Bytes below 0x80 are taken as ASCII in the single-byte pages, which is why high_ starts at
    // 0x80.
    if (b < 0x80) {
      out.push_back(char(b));
    } else {
      const auto& slot = high_[b - 0x80];
      for (char c : slot) {
        if (!c) break;
        out.push_back(c);
      }
    }
  }
}

// Picks the length by range, then spreads the bits six at a time from the low end: U+00E9 gives C3
// A9. Surrogates are not checked for here; append16 replaces them before calling.
void TextDecoder::appendCodePoint(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// n counts characters units, not bytes: units must hold n bytes when compressed, else 2 * n.
void TextDecoder::append16(const std::uint8_t* units, std::size_t n, bool compressed, std::string& out) {
  if (compressed) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t b = units[i];
      if (b < 0x80) {
        out.push_back(char(b));
      } else {
        appendCodePoint(b, out);
      }
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = std::uint32_t(units[2 * i] | (units[2 * i + 1] << 8));
    // The test on i + 1 keeps the look at the second half inside the n units.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const std::uint32_t low = std::uint32_t(units[2 * i + 2] | (units[2 * i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The
        // extra step of i then passes the low half.
        appendCodePoint(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;  // a lone surrogate has no UTF-8 form
    appendCodePoint(u, out);
  }
}

}  // namespace vardelo::workbook
