#include "import/cell_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace vardelo::import {

namespace {

using workbook::DateSystem;
using workbook::TypedCell;

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
// Beyond this a serial is no date of years up to 9999 in either system.
constexpr double kLargestSerial = 2'958'466;

// Days since 1970-01-01 of serial day 0: 1899-12-30 in the 1900 system (LibreOffice's count,
// without the 29th of February 1900 that never was), 1904-01-01 in the 1904 system.
std::int64_t epochDays(DateSystem dates) { return dates == DateSystem::Epoch1904 ? -24107 : -25569; }

struct CivilDate {
  std::int64_t year;
  int month, day;
};

// The proleptic Gregorian date of a count of days since 1970-01-01.
CivilDate civilFromDays(std::int64_t days) {
  days += 719468;  // from 0000-03-01, so that a leap day ends its year
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // March is 0
  const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// A serial split into whole days and microseconds of the day.
struct SplitSerial {
  std::int64_t days;
  std::int64_t micros;
};

// digits: the fractional seconds the column keeps, 0 to 6.
std::optional<SplitSerial> split(double serial, int digits) {
  if (!std::isfinite(serial) || std::fabs(serial) > kLargestSerial) return std::nullopt;
  const double whole = std::floor(serial);
  std::int64_t days = std::int64_t(whole);
  std::int64_t micros = std::llround((serial - whole) * double(kMicrosPerDay));
  // Writers store a serial to 15 to 17 significant digits (45351.57291666666 for 13:45), and
  // a double resolves a day only so finely (tens of microseconds in the year 9999): a time
  // within half a unit of the fifteenth digit of a whole millisecond is that millisecond.
  const std::int64_t millis = std::llround((serial - whole) * double(kMicrosPerDay / 1000));
  const double candidate = whole + double(millis) / double(kMicrosPerDay / 1000);
  const double magnitude = std::max(std::fabs(serial), std::fabs(candidate));
  const double fifteenth = magnitude > 0 ? std::pow(10.0, std::floor(std::log10(magnitude)) - 14) : 0;
  const double resolution = std::nextafter(serial, HUGE_VAL) - serial;
  if (std::fabs(serial - candidate) <= std::max(fifteenth, resolution) / 2) micros = millis * 1000;
  // Then rounded, not cut, to the column's fractional seconds, as the server rounds.
  std::int64_t unit = 1;
  for (int i = std::clamp(digits, 0, 6); i < 6; ++i) unit *= 10;
  micros = (micros + unit / 2) / unit * unit;
  if (micros >= kMicrosPerDay) {
    micros -= kMicrosPerDay;
    ++days;
  }
  return SplitSerial{days, micros};
}

void appendTwo(std::string& out, std::int64_t n) {
  out += char('0' + n / 10 % 10);
  out += char('0' + n % 10);
}

// HH:MM:SS with at least two digits of hours, and the fraction's digits up to `digits` when
// there is one.
void appendClock(std::string& out, std::int64_t micros, int digits) {
  const std::int64_t seconds = micros / 1'000'000;
  const std::int64_t hours = seconds / 3600;
  if (hours >= 100) out += std::to_string(hours);
  else appendTwo(out, hours);
  out += ':';
  appendTwo(out, seconds / 60 % 60);
  out += ':';
  appendTwo(out, seconds % 60);
  if (const std::int64_t fraction = micros % 1'000'000) {
    char text[16];
    std::snprintf(text, sizeof text, ".%06lld", static_cast<long long>(fraction));
    out.append(text, std::size_t(1 + std::clamp(digits, 1, 6)));
  }
}

bool appendDate(std::string& out, std::int64_t serialDays, DateSystem dates) {
  const CivilDate date = civilFromDays(serialDays + epochDays(dates));
  if (date.year < 0 || date.year > 9999) return false;
  appendTwo(out, date.year / 100);
  appendTwo(out, date.year % 100);
  out += '-';
  appendTwo(out, date.month);
  out += '-';
  appendTwo(out, date.day);
  return true;
}

// DATETIME(n), TIME(n), TIMESTAMP(n): n fractional seconds; none without (n).
int fractionDigits(const ColumnType& type) { return type.length ? int(std::min<std::uint32_t>(*type.length, 6)) : 0; }

// A serial that is no date goes as its number text, which the server then refuses or
// reports, as it does any text that is no date.
SqlValue temporal(const std::string& text, double serial) {
  return text.empty() ? SqlValue::string(shortestNumberText(serial)) : SqlValue::string(text);
}

}  // namespace

std::string shortestNumberText(double value) {
  if (value == 0) return "0";
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string serialDate(double serial, DateSystem dates) {
  const auto s = split(serial, 6);
  std::string out;
  if (!s || !appendDate(out, s->days, dates)) return {};
  return out;
}

std::string serialDateTime(double serial, DateSystem dates, int digits) {
  const auto s = split(serial, digits);
  std::string out;
  if (!s || !appendDate(out, s->days, dates)) return {};
  out += ' ';
  appendClock(out, s->micros, digits);
  return out;
}

std::string serialTime(double serial, int digits) {
  const auto s = split(serial, digits);
  if (!s) return {};
  std::int64_t total = s->days * kMicrosPerDay + s->micros;
  std::string out;
  if (total < 0) {
    out += '-';
    total = -total;
  }
  appendClock(out, total, digits);
  return out;
}

SqlValue sheetValue(const workbook::Sheet& sheet, std::uint32_t row, std::uint32_t column, const ColumnType& type,
                    DateSystem dates) {
  SheetCell cell;
  if (sendsDisplayedText(type.family)) {
    cell.displayedText = sheet.displayedText(row, column);
  } else {
    cell.typed = sheet.typedCell(row, column);
    if (cell.typed.kind == TypedCell::Kind::Text) cell.text = sheet.valueText(row, column);
  }
  return valueForColumn(type, cell, dates);
}

SqlValue valueForColumn(const ColumnType& type, const SheetCell& cell, DateSystem dates) {
  if (sendsDisplayedText(type.family)) return SqlValue::string(cell.displayedText);
  const TypedCell& typed = cell.typed;
  switch (typed.kind) {
    case TypedCell::Kind::Empty:
    case TypedCell::Kind::Error: return SqlValue::null();
    case TypedCell::Kind::Text: return SqlValue::string(cell.text);
    case TypedCell::Kind::Boolean:
      if (type.family == TypeFamily::Integer || type.family == TypeFamily::Real)
        return SqlValue::number(typed.number != 0 ? "1" : "0");
      return SqlValue::null();
    case TypedCell::Kind::Number: break;
  }
  const double v = typed.number;
  if (!std::isfinite(v)) return SqlValue::null();
  switch (type.family) {
    case TypeFamily::Integer:
      if (type.keyword == "YEAR" && typed.dateFormatted) {
        const std::string date = serialDate(v, dates);
        if (!date.empty()) return SqlValue::number(std::to_string(std::stoi(date.substr(0, 4))));
      }
      return SqlValue::number(shortestNumberText(v));
    case TypeFamily::Real: return SqlValue::number(shortestNumberText(v));
    case TypeFamily::Date: return temporal(serialDate(v, dates), v);
    case TypeFamily::DateTime: return temporal(serialDateTime(v, dates, fractionDigits(type)), v);
    case TypeFamily::Time: return temporal(serialTime(v, fractionDigits(type)), v);
    case TypeFamily::Text: break;
  }
  return SqlValue::string(cell.displayedText);
}

}  // namespace vardelo::import
