/*
 * Turns ISO date text into spreadsheet day numbers and builds the table that leads from a cell
 * style's index to its number format. The two jobs share no state. Dates go through a calendar
 * calculation done wholly in integers, with the time of day added as a fraction; formats are built
 * once per distinct code and separators, then pointed to by each style that uses them.
 */
#include "workbook/zip/sheet_context.h"

#include <map>
#include <tuple>
#include <string_view>

namespace vardelo::workbook {

namespace {

// Days from 1899-12-30 (the 1900 system) to the civil date.
std::int64_t daysFromEpoch(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so a leap day falls at the year's end and January 2017 counts to
  // 2016.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 moves the zero day to 1970-01-01, and 25569 from there to 1899-12-30.
  return era * 146097 + std::int64_t(doe) - 719468 + 25569;
}

}  // namespace

bool parseIsoDateTime(std::string_view text, double& serial) {
  // Day 0, so a time without a date gives only its fraction: "T12:00:00" gives 0.5.
  int y = 1899, mo = 12, d = 30;
  double seconds = 0;
  std::size_t i = 0;
  auto number = [&](int& out, std::size_t digits) {
    if (i + digits > text.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const char c = text[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += digits;
    return true;
  };
  // A colon in third place means a time without its T, as in "12:30"; a date has a digit there.
  const bool timeOnly = text.size() >= 3 && text[2] == ':';
  if (timeOnly) {
    i = 0;
  } else if (!text.empty() && text[0] != 'T') {
    if (!number(y, 4) || i >= text.size() || text[i++] != '-' || !number(mo, 2) || i >= text.size() ||
        text[i++] != '-' || !number(d, 2) || mo < 1 || mo > 12 || d < 1 || d > 31) {
      return false;
    }
  }
  if (timeOnly || (i < text.size() && (text[i] == 'T' || text[i] == ' '))) {
    if (!timeOnly) ++i;
    int h = 0, mi = 0, s = 0;
    if (!number(h, 2) || i >= text.size() || text[i++] != ':' || !number(mi, 2)) return false;
    if (i < text.size() && text[i] == ':') {
      ++i;
      if (!number(s, 2)) return false;
    }
    seconds = h * 3600.0 + mi * 60.0 + s;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
      double scale = 0.1;
      for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
        seconds += (text[i] - '0') * scale;
    }
  }
  serial = double(daysFromEpoch(y, unsigned(mo), unsigned(d))) + seconds / 86400.0;
  return true;
}

std::shared_ptr<SheetContext> makeSheetContext(const std::vector<std::string>& styleCodes, DateSystem dates,
                                               const std::vector<NumberSeparators>& separators) {
  auto context = std::make_shared<SheetContext>();
  context->dates = dates;
  // The keys view the caller's strings, which outlast this map.
  std::map<std::tuple<std::string_view, char, std::string_view>, const NumberFormat*> byCode;
  const std::size_t count = std::min(styleCodes.size(), kMaxStyles);
  context->xfFormats.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view code = styleCodes[i];
    const NumberSeparators written = i < separators.size() ? separators[i] : NumberSeparators{};
    const auto key = std::make_tuple(code, written.point, written.group);
    auto it = byCode.find(key);
    if (it == byCode.end()) {
      context->formats.push_back(std::make_unique<NumberFormat>(code, written));
      it = byCode.emplace(key, context->formats.back().get()).first;
    }
    // Stays valid as formats grows, since each NumberFormat has its own allocation.
    context->xfFormats.push_back(it->second);
  }
  return context;
}

}  // namespace vardelo::workbook
