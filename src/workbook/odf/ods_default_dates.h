#pragma once
// The date styles an .ods marks as the locale's own (number:automatic-order, or
// number:format-source="language" for the system's short and long date): LibreOffice shows
// such a style in its locale's format of the same parts rather than in the order and
// separators written. For the en-US locale, which the reference runs in, that format is
// found here by the parts the style holds.

#include <optional>
#include <string_view>

namespace vardelo::workbook {

// How a part of a date style is shown: absent, as a number (short "4" or long "04"), or as a
// name (short "Mar" or long "March"; the weekday's names are its short and long).
enum class DatePart : unsigned char { None, Short, Long, ShortName, LongName };

struct DateStyleParts {
  DatePart weekday = DatePart::None, day = DatePart::None, month = DatePart::None, year = DatePart::None;
  DatePart hours = DatePart::None, minutes = DatePart::None, seconds = DatePart::None;
  bool other = false;  // a part no locale format has (era, quarter, week, a fraction of a second)
};

// The en-US format code for a style of these parts; nothing when the style keeps its own.
// fromLanguage: the style is the system's format (format-source="language").
std::optional<std::string_view> enUsDateCode(const DateStyleParts& parts, bool fromLanguage);

}  // namespace vardelo::workbook
