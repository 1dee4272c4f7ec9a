#pragma once
// The names of months and weekdays that a date format shows, in the language its locale tag
// names: "[$-407]" German, "[$-40C]" French, an .ods date style's number:language. A small
// table of the languages workbooks are most often written in; any other shows English.

#include <cstdint>
#include <string_view>

namespace vardelo::workbook {

struct DateNames {
  std::uint16_t language;  // Windows primary language id (the low ten bits of an LCID)
  std::string_view code;   // ISO 639 code, as an .ods style writes it
  const char* months[12];  // a month named alone
  // Beside the day of the month, where the language inflects the name; null where it does not.
  const char* monthsBesideDay[12];
  const char* shortMonths[12];
  const char* days[7];  // Sunday first
  const char* shortDays[7];

  // The full month name, inflected when the format shows the day of the month with it.
  const char* month(int index, bool besideDay) const {
    return besideDay && monthsBesideDay[index] ? monthsBesideDay[index] : months[index];
  }
};

// The names for a locale tag's LCID ("[$-407]" is 0x407; the bits above 16 are calendar and
// digits, ignored), English for 0 and for every language the table lacks.
const DateNames& dateNamesFor(std::uint32_t lcid);

// The LCID whose names a language code gives ("de" 0x07); 0 for English and codes the table lacks.
std::uint32_t lcidOfLanguage(std::string_view code);

}  // namespace vardelo::workbook
