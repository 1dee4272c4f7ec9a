/*
 * Decides whether a value can go into a column of a given MySQL type and, if not, says why in a
 * short phrase; no value back means it fits. unfitReason settles NULL, then picks a check by the
 * type's family, and each check reads the value's text again by the server's rules for strings.
 * storesWhole answers a narrower question, whether a text is kept without its trailing blanks
 * being cut, so a caller that must lose nothing asks both. Nothing is kept between calls.
 */
#include "import/value_fit.h"

#include "import/statements.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace vardelo::import {

namespace {

using namespace std::string_literals;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compared as a view, a keyword first compares lengths: the check asks for every cell.
std::string_view keywordOf(const ColumnType& type) { return type.keyword; }

// Cuts blanks and tabs only, so a text that ends in a line break stays as it is and fails as a
// number or date. The result is a view into the caller's text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Characters, as the server counts them in a utf8mb4 column: code points.
std::size_t characterCount(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a character of four bytes
  // counts once. A letter followed by a combining accent counts as two.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A number as the server reads a string in a numeric context under strict mode: blanks
// around, a sign, digits with an optional fraction and exponent, and nothing else.
std::optional<double> numberFromText(std::string_view text) {
  text = trimmed(text);
  // from_chars takes a leading minus but no plus, so the plus has to go first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12 kg" stops at the blank and is refused. A number beyond a
  // double's range, such as 1e400, sets the error and is refused too.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also takes "inf" and "nan", which the server does not.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// An integer held exactly where the text allows it (beyond 2^53 a double would round).
std::optional<long double> wholeFromText(std::string_view text) {
  text = trimmed(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* first = text.data();
  const char* last = first + text.size();
  // Signed and unsigned reading together cover both BIGINT ranges, from -9223372036854775808 to
  // 18446744073709551615.
  if (!text.empty() && text.front() == '-') {
    std::int64_t v = 0;
    if (auto [end, error] = std::from_chars(first, last, v); error == std::errc() && end == last) return v;
  } else {
    std::uint64_t v = 0;
    if (auto [end, error] = std::from_chars(first, last, v); error == std::errc() && end == last) return v;
  }
  // Texts such as "1e3" or "12.5" stop the integer readers early and are read as a double here.
  // The result may have a fraction, which integerUnfit refuses.
  const std::optional<double> number = numberFromText(text);
  if (!number) return std::nullopt;
  return *number;
}

// ---- integers

struct IntegerRange {
  // Both ends belong to the range.
  long double low, high;
};

// The digit in INT1 to INT8 counts bytes, not bits: INT8 is the 64-bit type and INT1 the 8-bit
// one.
std::optional<int> integerBits(std::string_view keyword) {
  if (keyword == "TINYINT" || keyword == "INT1" || keyword == "BOOL" || keyword == "BOOLEAN") return 8;
  if (keyword == "SMALLINT" || keyword == "INT2") return 16;
  if (keyword == "MEDIUMINT" || keyword == "MIDDLEINT" || keyword == "INT3") return 24;
  if (keyword == "INT" || keyword == "INTEGER" || keyword == "INT4") return 32;
  if (keyword == "BIGINT" || keyword == "INT8") return 64;
  return std::nullopt;
}

std::optional<std::string> integerUnfit(const ColumnType& type, const SqlValue& value) {
  // A Number value is read as a double, and any other through wholeFromText, which keeps long
  // integers exact. NAN stands for unreadable text in the first case, so the next line tests for
  // both signs of failure.
  const std::optional<long double> whole = value.kind == SqlValue::Kind::Number
                                               ? std::optional<long double>(numberFromText(value.text).value_or(NAN))
                                               : wholeFromText(value.text);
  if (!whole || std::isnan(*whole)) return "not a number"s;
  if (*whole != std::floor(*whole)) return "not a whole number"s;
  const long double v = *whole;
  // YEAR and BIT must be handled before integerBits, which knows neither and would let every whole
  // number through.
  if (keywordOf(type) == "YEAR") {
    // Two digits are a year of 1970 to 2069; 0 is the zero year.
    if (v == 0 || (v >= 1 && v <= 99) || (v >= 1901 && v <= 2155)) return std::nullopt;
    return "outside YEAR's 1901 to 2155"s;
  }
  if (keywordOf(type) == "BIT") {
    // BIT without a length is BIT(1). BIT(8) takes 0 to 2^8 - 1 = 255.
    const int bits = int(type.length.value_or(1));
    if (v >= 0 && v <= std::ldexp(1.0L, bits) - 1) return std::nullopt;
    return "more than " + std::to_string(bits) + (bits == 1 ? " bit"s : " bits"s);
  }
  const std::optional<int> bits = integerBits(keywordOf(type));
  if (!bits) return std::nullopt;
  // ZEROFILL makes a MySQL column unsigned even where UNSIGNED is not written. TINYINT thus takes
  // -128 to 127, but 0 to 255 with either word.
  const bool isUnsigned = type.isUnsigned || type.zerofill;
  const IntegerRange range = isUnsigned ? IntegerRange{0, std::ldexp(1.0L, *bits) - 1}
                                        : IntegerRange{-std::ldexp(1.0L, *bits - 1), std::ldexp(1.0L, *bits - 1) - 1};
  if (v < range.low || v > range.high) return "out of range"s;
  return std::nullopt;
}

// ---- reals

// Digits before the point of |v| rounded to scale decimals (0 for a value below 1).
int integerDigits(double v, unsigned scale) {
  // The largest double has 309 digits before the point, so these always fit the buffer; snprintf
  // cuts off decimals that do not.
  char text[400];
  // Rounding comes before counting because it can add a digit: 99.97 with scale 1 prints as
  // "100.0" and counts 3.
  std::snprintf(text, sizeof text, "%.*f", int(scale), std::fabs(v));
  int digits = 0;
  for (const char* p = text; *p && *p != '.'; ++p) ++digits;
  // A lone zero counts as no digit, so that 0.5 fits DECIMAL(2,2), which has no place before the
  // point.
  return text[0] == '0' && digits == 1 ? 0 : digits;
}

std::optional<std::string> realUnfit(const ColumnType& type, const SqlValue& value) {
  const std::optional<double> number = numberFromText(value.text);
  if (!number) return "not a number"s;
  const double v = *number;
  if ((type.isUnsigned || type.zerofill) && v < 0) return "negative for an UNSIGNED type"s;
  const bool decimal = keywordOf(type) == "DECIMAL" || keywordOf(type) == "DEC" || keywordOf(type) == "NUMERIC" ||
                       keywordOf(type) == "FIXED";
  if (decimal) {
    // DECIMAL alone means DECIMAL(10,0). With DECIMAL(5,2), 1234.5 has 4 digits before the point
    // where 5 - 2 = 3 are allowed.
    const unsigned precision = type.length.value_or(10), scale = type.scale.value_or(0);
    if (integerDigits(v, scale) > int(precision) - int(scale))
      return "more than " + std::to_string(precision - scale) + " digits before the point"s;
    // What a double cannot hold exactly (0.1 + 0.2) is no decimal beyond the scale.
    const double step = std::pow(10.0, -double(scale));
    // Compares the value with its nearest multiple of the step. At scale 2, 1.255 is 0.005 away
    // and refused, while the 0.30000000000000004 of 0.1 + 0.2 passes. The tolerance grows with
    // values above 1, as a double's own error does.
    const double rounded = std::round(v / step) * step;
    if (std::fabs(v - rounded) > 1e-9 * std::max(1.0, std::fabs(v)))
      return "more than " + std::to_string(scale) + (scale == 1 ? " decimal"s : " decimals"s);
    return std::nullopt;
  }
  // FLOAT(M,D) and DOUBLE(M,D) leave M - D digits before the point: FLOAT(7,4) takes 999.5 but not
  // 1000.
  if (type.length && type.scale && integerDigits(v, *type.scale) > int(*type.length) - int(*type.scale))
    return "out of range"s;
  // FLOAT, and FLOAT(p) up to 24 bits, is single precision.
  const bool single =
      (keywordOf(type) == "FLOAT" || keywordOf(type) == "FLOAT4") && (!type.length || type.scale || *type.length <= 24);
  // Only the size is checked, not lost digits: 1e39 is refused, 0.1 passes. Double precision needs
  // no check here, since numberFromText already refuses what a double cannot hold.
  if (single && std::fabs(v) > FLT_MAX) return "out of FLOAT's range"s;
  return std::nullopt;
}

// ---- dates and times

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasTime = false;
};

// The month must be 1 to 12, as it indexes the table; dateTimeFromText tests that first. 2000 is a
// leap year, 1900 is not.
int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads a run of up to maxDigits digits; false when there is none.
bool readNumber(std::string_view& text, std::size_t maxDigits, int& out, std::size_t* count = nullptr) {
  // Digits beyond maxDigits stay in the text, where the caller meets them as an unexpected rest.
  // Callers ask for 6 at most, which keeps the int from overflowing.
  std::size_t n = 0;
  out = 0;
  while (n < text.size() && n < maxDigits && isDigit(text[n])) out = out * 10 + (text[n++] - '0');
  // The count is set even when no digit was found, so a caller may read it after a failure.
  if (count) *count = n;
  text.remove_prefix(n);
  return n > 0;
}

// A blank is no delimiter here because it separates the date from the time. The ASCII test comes
// before isalpha, which is not defined for negative char values.
bool isDelimiter(char c) { return !isDigit(c) && c > ' ' && static_cast<unsigned char>(c) < 0x80 && !std::isalpha(c); }

// The number of digits written decides, not the value: "69" becomes 2069 and "70" becomes 1970,
// but "0069" stays the year 69.
int fullYear(int year, std::size_t digits) {
  if (digits > 2) return year;
  return year < 70 ? 2000 + year : 1900 + year;
}

// "H:M[:S[.f]]" after the date; false for anything else.
bool readClock(std::string_view text, DateTimeParts& parts) {
  // An hour alone is not enough: the colon and the minutes must follow.
  if (!readNumber(text, 2, parts.hour) || text.empty() || text.front() != ':') return false;
  text.remove_prefix(1);
  if (!readNumber(text, 2, parts.minute)) return false;
  if (!text.empty() && text.front() == ':') {
    text.remove_prefix(1);
    if (!readNumber(text, 2, parts.second)) return false;
    if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      int ignored;
      std::size_t digits;
      // Skips a fraction of any length in runs of six digits, so that no run overflows the int.
      // Eight digits are read as 6 and 2, and the short run ends the loop. Anything else left over
      // fails the test for empty text below.
      while (readNumber(text, 6, ignored, &digits) && digits == 6) {}
    }
  }
  parts.hasTime = true;
  return text.empty() && parts.hour < 24 && parts.minute < 60 && parts.second < 60;
}

// A date, with or without a time of day, in the forms the server reads from a string:
// "Y-M-D[ H:M:S]" with any punctuation between the parts, or the digits alone
// (YYYYMMDD, YYMMDD, and those with HHMMSS).
std::optional<DateTimeParts> dateTimeFromText(std::string_view text) {
  text = trimmed(text);
  DateTimeParts parts;
  bool allDigits = !text.empty();
  for (char c : text) allDigits = allDigits && isDigit(c);
  if (allDigits) {
    const std::size_t n = text.size();
    // Only these lengths divide into date parts: 6 and 8 are a date with a year of two or four
    // digits, 12 and 14 the same with a time.
    if (n != 6 && n != 8 && n != 12 && n != 14) return std::nullopt;
    const std::size_t yearDigits = n == 8 || n == 14 ? 4 : 2;
    std::string_view rest = text;
    // The results of readNumber need no check in this branch, as every character is a digit and
    // the length is known. "991231" gives 99, then 1999, month 12, day 31.
    readNumber(rest, yearDigits, parts.year);
    parts.year = fullYear(parts.year, yearDigits);
    readNumber(rest, 2, parts.month);
    readNumber(rest, 2, parts.day);
    if (!rest.empty()) {
      readNumber(rest, 2, parts.hour);
      readNumber(rest, 2, parts.minute);
      readNumber(rest, 2, parts.second);
      parts.hasTime = true;
    }
  } else {
    std::size_t yearDigits = 0;
    if (!readNumber(text, 4, parts.year, &yearDigits)) return std::nullopt;
    parts.year = fullYear(parts.year, yearDigits);
    // Each part may have its own delimiter, so "2024-1/5" is read. A fifth digit of the year is no
    // delimiter and ends the reading here.
    for (int* part : {&parts.month, &parts.day}) {
      if (text.empty() || !isDelimiter(text.front())) return std::nullopt;
      text.remove_prefix(1);
      if (!readNumber(text, 2, *part)) return std::nullopt;
    }
    if (!text.empty()) {
      if (text.front() != ' ' && text.front() != 'T') return std::nullopt;
      // Further blanks before the time are skipped. A "T" or blank must be followed by a full
      // clock, or the whole text is refused.
      text = trimmed(text.substr(1));
      if (!readClock(text, parts)) return std::nullopt;
    }
  }
  // The month is tested before daysInMonth uses it. Zero parts are refused, so "0000-00-00" is not
  // a date here.
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 || parts.day > daysInMonth(parts.year, parts.month))
    return std::nullopt;
  // Needed for the form in digits alone; readClock has already tested its own parts.
  if (parts.hour > 23 || parts.minute > 59 || parts.second > 59) return std::nullopt;
  return parts;
}

// A time as the server reads it: "[-][D ]H:M[:S[.f]]" with hours beyond 24, or the digits
// alone ([H]HMMSS, MMSS, SS), within -838:59:59 to 838:59:59.
bool timeFits(std::string_view text) {
  // A full date with a time passes for its time part. Six digits such as "101112" also read as a
  // date, but one without a time, so they go on and are taken as 10:11:12.
  if (const auto dateTime = dateTimeFromText(text); dateTime && dateTime->hasTime) return true;
  text = trimmed(text);
  // The range is the same on both sides of zero, so the sign can be dropped.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  long hours = 0;
  int minutes = 0, seconds = 0;
  const std::size_t colon = text.find(':');
  std::string_view fraction;
  if (const std::size_t point = text.find('.'); point != std::string_view::npos) {
    fraction = text.substr(point + 1);
    text = text.substr(0, point);
    for (char c : fraction)
      if (!isDigit(c)) return false;
  }
  if (colon == std::string_view::npos) {
    // Seven digits are enough for the limit, 8385959, and keep stol from overflowing.
    if (text.empty() || text.size() > 7) return false;
    for (char c : text)
      if (!isDigit(c)) return false;
    // The digits are split from the right, so "1112" is 11 minutes and 12 seconds, not 11 hours.
    const long n = std::stol(std::string(text));
    hours = n / 10000;
    minutes = int(n / 100 % 100);
    seconds = int(n % 100);
  } else {
    int days = 0;
    // A blank sets off a count of days: "2 10:30" is 2 * 24 + 10 = 58 hours and 30 minutes.
    if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
      std::string_view dayText = text.substr(0, blank);
      if (!readNumber(dayText, 2, days) || !dayText.empty()) return false;
      text = trimmed(text.substr(blank + 1));
    }
    int h = 0;
    std::size_t digits = 0;
    if (!readNumber(text, 3, h, &digits) || text.empty() || text.front() != ':') return false;
    text.remove_prefix(1);
    if (!readNumber(text, 2, minutes)) return false;
    if (!text.empty()) {
      if (text.front() != ':') return false;
      text.remove_prefix(1);
      if (!readNumber(text, 2, seconds) || !text.empty()) return false;
    }
    hours = days * 24L + h;
  }
  if (minutes > 59 || seconds > 59) return false;
  const long total = hours * 3600 + minutes * 60 + seconds;
  // At exactly 838:59:59 a fraction must be all zeros: ".000" passes, ".5" is over the limit.
  const bool fractionAtLimit =
      total == 838L * 3600 + 59 * 60 + 59 && fraction.find_first_not_of('0') != std::string_view::npos;
  return total <= 838L * 3600 + 59 * 60 + 59 && !fractionAtLimit;
}

// Packs the parts into one decimal number, so that 2038-01-19 03:14:07 becomes 20380119031407.
// Such keys compare in order of time, but their differences are not durations.
std::int64_t momentKey(const DateTimeParts& p) {
  return ((((std::int64_t(p.year) * 100 + p.month) * 100 + p.day) * 100 + p.hour) * 100 + p.minute) * 100 + p.second;
}

std::optional<std::string> temporalUnfit(const ColumnType& type, const SqlValue& value,
                                         const TimestampRange& timestamps) {
  if (type.family == TypeFamily::Time) {
    if (timeFits(value.text)) return std::nullopt;
    return "not a time from -838:59:59 to 838:59:59"s;
  }
  // A DATE column takes a text with a time of day as well; suggestTypes rules DATE out by itself
  // for a column that has times.
  const std::optional<DateTimeParts> parts = dateTimeFromText(value.text);
  if (!parts) return type.family == TypeFamily::Date ? "not a date"s : "not a date and time"s;
  if (keywordOf(type) == "TIMESTAMP") {
    const std::int64_t at = momentKey(*parts);
    // Both bounds are still allowed. Dividing a key by 10^10 drops month to second and leaves the
    // year for the message.
    if (at < timestamps.low || at > timestamps.high)
      return "outside TIMESTAMP's " + std::to_string(timestamps.low / 10'000'000'000) + " to " +
             std::to_string(timestamps.high / 10'000'000'000);
  }
  return std::nullopt;
}

// ---- texts

std::size_t textTypeBytes(std::uint64_t declared) {
  // Gives the capacity of the smallest type that holds the declared bytes: TEXT(60) asks for 240
  // and gets 255, TEXT(100) asks for 400 and gets 65,535.
  if (declared <= 255) return 255;
  if (declared <= 65'535) return 65'535;
  return 16'777'215;
}

std::optional<std::string> bytesUnfit(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::nullopt;
  return "more than " + withThousands(limit) + " bytes";
}

std::optional<std::string> charactersUnfit(std::string_view text, std::size_t limit) {
  // Blanks beyond the length are cut without an error, strict or not.
  while (!text.empty() && text.back() == ' ' && characterCount(text) > limit) text.remove_suffix(1);
  // Only blanks are cut, and only down to the limit: for CHAR(3), "ab" with three blanks fits,
  // while "abcd" does not.
  if (characterCount(text) <= limit) return std::nullopt;
  return "more than " + withThousands(limit) + (limit == 1 ? " character" : " characters");
}

// Members are compared as the column's collation does: without regard to case or to
// trailing blanks.
bool sameMember(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  // Equal lengths let the loop below index both texts with the same i.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool isMember(const ColumnType& type, std::string_view text) {
  for (const std::string& m : type.members)
    if (sameMember(m, text)) return true;
  return false;
}

std::optional<std::string> membersUnfit(const ColumnType& type, std::string_view text) {
  const bool isSet = keywordOf(type) == "SET";
  if (isSet) {
    bool all = true;
    // An empty text skips the loop and passes as the empty set. Otherwise each part between commas
    // must be a member, so "a,,b" needs an empty member.
    for (std::size_t start = 0; all && !text.empty();) {
      const std::size_t comma = text.find(',', start);
      // Without a further comma, comma - start is larger than the rest of the text, and substr
      // stops at its end.
      all = isMember(type, text.substr(start, comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (all) return std::nullopt;
  } else if (isMember(type, text)) {
    return std::nullopt;
  }
  // Digits alone are an index into the members.
  const std::string_view t = trimmed(text);
  std::uint64_t index = 0;
  if (auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), index);
      !t.empty() && error == std::errc() && end == t.data() + t.size()) {
    // An ENUM index counts from 1. A SET number has one bit a member, so three members allow 0 to
    // 7, and 5 is the first with the third.
    const std::uint64_t limit =
        isSet ? (std::uint64_t(1) << std::min<std::size_t>(type.members.size(), 63)) - 1 : type.members.size();
    if ((isSet || index >= 1) && index <= limit) return std::nullopt;
  }
  return isSet ? "not made of the SET's members"s : "not one of the ENUM's members"s;
}

std::optional<std::string> textUnfit(const ColumnType& type, const SqlValue& value) {
  const std::string_view k = keywordOf(type);
  const std::string_view text = value.text;
  if (k == "CHAR" || k == "CHARACTER" || k == "NCHAR" || k == "NATIONAL CHAR" || k == "NATIONAL CHARACTER")
    return charactersUnfit(text, type.length.value_or(1));
  // A missing length counts as 0 here, which leaves room for empty or blank texts only.
  if (k == "VARCHAR" || k == "CHARACTER VARYING" || k == "CHAR VARYING" || k == "NVARCHAR" || k == "NATIONAL VARCHAR")
    return charactersUnfit(text, type.length.value_or(0));
  if (k == "BINARY") return bytesUnfit(text, type.length.value_or(1));
  if (k == "VARBINARY") return bytesUnfit(text, type.length.value_or(0));
  if (k == "TINYTEXT" || k == "TINYBLOB") return bytesUnfit(text, 255);
  // TEXT(n) is the smallest text type of n characters of up to 4 bytes each.
  if (k == "TEXT") return bytesUnfit(text, type.length ? textTypeBytes(std::uint64_t(*type.length) * 4) : 65'535);
  // BLOB(n) counts bytes, so n is not multiplied by 4 as it is for TEXT(n).
  if (k == "BLOB") return bytesUnfit(text, type.length ? textTypeBytes(*type.length) : 65'535);
  if (k == "MEDIUMTEXT" || k == "MEDIUMBLOB") return bytesUnfit(text, 16'777'215);
  if (k == "ENUM" || k == "SET") return membersUnfit(type, text);
  // Types not named above are taken whatever the text's length.
  return std::nullopt;
}

}  // namespace

TimestampRange TimestampRange::fromTexts(std::string_view low, std::string_view high) {
  TimestampRange range;
  const auto first = dateTimeFromText(low), last = dateTimeFromText(high);
  // Unless both texts can be read, both bounds keep their initial values; one bound is never
  // replaced alone.
  if (first && last) {
    range.low = momentKey(*first);
    range.high = momentKey(*last);
  }
  return range;
}

bool storesWhole(const ColumnType& type, const SqlValue& value) {
  // Character types are the ones where unfitReason passes a text that would be cut: "ab" with
  // three blanks fits CHAR(3) there but has 5 characters here. Candidates::admit relies on this to
  // move on to a wider type.
  if (value.kind != SqlValue::Kind::String || type.family != TypeFamily::Text) return true;
  const std::string_view k = keywordOf(type);
  if (k == "CHAR" || k == "CHARACTER" || k == "NCHAR" || k == "NATIONAL CHAR" || k == "NATIONAL CHARACTER")
    return characterCount(value.text) <= type.length.value_or(1);
  if (k == "VARCHAR" || k == "CHARACTER VARYING" || k == "CHAR VARYING" || k == "NVARCHAR" || k == "NATIONAL VARCHAR")
    return characterCount(value.text) <= type.length.value_or(0);
  return true;
}

std::optional<std::string> unfitReason(const ColumnType& type, const SqlValue& value,
                                       const TimestampRange& timestamps) {
  // NULL is settled first, since the checks by family read the value's text.
  if (value.kind == SqlValue::Kind::Null) {
    if (type.nullable == false) return "empty in a NOT NULL column"s;
    return std::nullopt;
  }
  // A family without a case here would reach the last return and count as fitting, so a new one
  // needs its own check.
  switch (type.family) {
    case TypeFamily::Integer: return integerUnfit(type, value);
    case TypeFamily::Real: return realUnfit(type, value);
    case TypeFamily::Date:
    case TypeFamily::DateTime:
    case TypeFamily::Time: return temporalUnfit(type, value, timestamps);
    case TypeFamily::Text: return textUnfit(type, value);
  }
  return std::nullopt;
}

}  // namespace vardelo::import
