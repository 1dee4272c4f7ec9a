#pragma once
// Texts as the sheet file holds them: Windows-1252 bytes, at most kMaxTextBytes of them.

#include <string>
#include <string_view>

namespace vardelo::exporting {

struct SheetText {
  std::string bytes;     // Windows-1252
  bool altered = false;  // a character became "?" or the text was cut
};

// From UTF-8. A character Windows-1252 cannot hold, and a byte that is not UTF-8, becomes
// "?"; the result is cut to maxBytes (every character is one byte, so any cut is on a
// character boundary).
SheetText toSheetText(std::string_view utf8, std::size_t maxBytes);

}  // namespace vardelo::exporting
