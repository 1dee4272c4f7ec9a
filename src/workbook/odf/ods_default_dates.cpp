#include "workbook/odf/ods_default_dates.h"

namespace vardelo::workbook {

namespace {

using P = DatePart;
// Any form of the part, but present.
constexpr P kAny = P(0xFF);

struct DefaultDate {
  P weekday, day, month, year, hours, minutes, seconds;
  bool system;  // matched only by a style from the language, as the others only by one without
  std::string_view code;
};

// LibreOffice's built-in date formats that a style may stand for, with their en-US codes; the
// first whose parts a style has is the one shown.
constexpr DefaultDate kDefaults[] = {
    {P::None, kAny, kAny, kAny, P::None, P::None, P::None, true, "m/d/yy"},
    {kAny, kAny, kAny, kAny, P::None, P::None, P::None, true, "dddd, mmmm d, yyyy"},
    {P::None, P::None, P::Long, P::Short, P::None, P::None, P::None, false, "mm/yy"},
    {P::None, P::Long, P::ShortName, P::None, P::None, P::None, P::None, false, "mmm dd"},
    {P::None, P::Long, P::Long, P::Long, P::None, P::None, P::None, false, "mm/dd/yyyy"},
    {P::None, P::Long, P::Long, P::Short, P::None, P::None, P::None, false, "mm/dd/yy"},
    {P::None, P::Short, P::ShortName, P::Short, P::None, P::None, P::None, false, "mmm d, yy"},
    {P::None, P::Short, P::ShortName, P::Long, P::None, P::None, P::None, false, "mmm d, yyyy"},
    {P::None, P::Short, P::LongName, P::Long, P::None, P::None, P::None, false, "mmmm d, yyyy"},
    {P::Short, P::Short, P::ShortName, P::Short, P::None, P::None, P::None, false, "ddd, mmm d, yy"},
    {P::Short, P::Short, P::LongName, P::Long, P::None, P::None, P::None, false, "ddd, mmmm d, yyyy"},
    {P::Long, P::Short, P::LongName, P::Long, P::None, P::None, P::None, false, "dddd, mmmm d, yyyy"},
    {P::None, kAny, kAny, kAny, kAny, kAny, P::None, true, "mm/dd/yy hh:mm AM/PM"},
    {P::None, kAny, kAny, kAny, kAny, kAny, kAny, false, "mm/dd/yyyy hh:mm:ss"},
};

bool fits(P wanted, P part) { return wanted == part || (wanted == kAny && part != P::None); }

}  // namespace

std::optional<std::string_view> enUsDateCode(const DateStyleParts& parts, bool fromLanguage) {
  if (parts.other) return std::nullopt;
  for (const DefaultDate& d : kDefaults) {
    if (d.system == fromLanguage && fits(d.weekday, parts.weekday) && fits(d.day, parts.day) &&
        fits(d.month, parts.month) && fits(d.year, parts.year) && fits(d.hours, parts.hours) &&
        fits(d.minutes, parts.minutes) && fits(d.seconds, parts.seconds))
      return d.code;
  }
  return std::nullopt;
}

}  // namespace vardelo::workbook
