/*
 * Parses the text the server sent for a value and writes it anew as display text or as a number.
 * On the display path, numbers and dates pass a strict parser and then a formatter; where the
 * parser rejects the text, the text itself is shown. The integer reading tries an exact parse
 * first and falls back to the float one. The only state kept between calls is a per-thread cache
 * of the locale's formats, so calls need no lock.
 */
#include "db/field_text.h"

#include <QDate>
#include <QTime>

#include <memory>

#include "db/temporal_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace vardelo::db {

namespace {

// The whole text must be one number: empty text, a leading blank or plus sign, trailing characters
// and values beyond signed 64 bits give nullopt, which sends callers to their fallback.
std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> parseFloat(std::string_view text) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// "HH:MM:SS" with an optional fraction, within one day.
QTime parseTime(std::string_view text) {
  int h = 0, m = 0, s = 0, n = 0;
  std::string t(text);
  // %2d takes at most two characters, so "100:00:00" stops at its third digit and gives an invalid
  // time, as does "-01:00:00". n then holds where the seconds ended, and only a fraction may
  // follow.
  if (std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &n) != 3) return {};
  int ms = 0;
  if (static_cast<std::size_t>(n) < t.size()) {
    if (t[n] != '.') return {};
    int scale = 100;
    for (std::size_t i = n + 1; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return {};
      // ".25" gives 200 + 50 ms. From the fourth digit on scale is 0, so ".123456" gives 123 ms,
      // though the rest must still be digits.
      ms += (t[i] - '0') * scale;
      scale /= 10;
    }
  }
  return QTime(h, m, s, ms);
}

QDate parseDate(std::string_view text) {
  return QDate::fromString(QString::fromLatin1(text.data(), qsizetype(text.size())), Qt::ISODate);
}

// The long time format without its time zone: a bare time has none.
QString longTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  QString out;
  bool quoted = false;
  for (QChar c : format) {
    // A t inside quotes is literal text and stays; an unquoted one stands for the zone, so
    // "h:mm:ss AP t" becomes "h:mm:ss AP" once trimmed.
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    out += c;
  }
  return out.trimmed();
}

// The locale's two formats, read once for as long as the same locale is asked for.
struct LocaleFormats {
  QLocale locale;
  TemporalFormat shortDate;
  TemporalFormat longTime;
  explicit LocaleFormats(const QLocale& l)
      : locale(l), shortDate(l.dateFormat(QLocale::ShortFormat), l), longTime(longTimeFormat(l), l) {}
};

const LocaleFormats& formatsFor(const QLocale& locale) {
  thread_local std::unique_ptr<LocaleFormats> cached;
  // Another locale replaces the entry, so a returned reference holds only until this thread's next
  // call with a different locale.
  if (!cached || !(cached->locale == locale)) cached = std::make_unique<LocaleFormats>(locale);
  return *cached;
}

std::string timeText(const QTime& time, const QLocale& locale) { return formatsFor(locale).longTime.format({}, time); }

std::string dateText(const QDate& date, const QLocale& locale) { return formatsFor(locale).shortDate.format(date, {}); }

std::string temporalText(FieldKind type, std::string_view text, const QLocale& locale) {
  if (type == FieldKind::Date) {
    QDate date = parseDate(text);
    return date.isValid() ? dateText(date, locale) : std::string(text);
  }
  if (type == FieldKind::Time) {
    QTime time = parseTime(text);
    return time.isValid() ? timeText(time, locale) : std::string(text);
  }
  auto blank = text.find(' ');
  QDate date = parseDate(text.substr(0, blank));
  QTime time = blank == std::string_view::npos ? QTime(0, 0) : parseTime(text.substr(blank + 1));
  if (!date.isValid() || !time.isValid()) return std::string(text);
  if (time == QTime(0, 0)) return dateText(date, locale);
  return dateText(date, locale) + " " + timeText(time, locale);
}

}  // namespace

std::string formatFloat(double value, const QLocale& locale) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text(buffer);
  // "1.5E+20" -> "1.5E20", "1E-05" -> "1E-5".
  if (auto e = text.find('E'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    bool negative = text[e + 1] == '-';
    std::string digits = text.substr(e + 2);
    // "05" becomes "5"; the cap at size - 1 keeps one digit if all are zeros.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    text = mantissa + "E" + (negative ? "-" : "") + digits;
  }
  if (auto point = text.find('.'); point != std::string::npos)
    text.replace(point, 1, locale.decimalPoint().toStdString());
  return text;
}

std::string displayText(FieldKind type, const RawValue& value, const QLocale& locale) {
  // These types have a marker for NULL too, so they must be handled before NULL becomes empty
  // text.
  switch (type) {
    case FieldKind::Text: return value ? "(MEMO)" : "(Memo)";
    case FieldKind::FormattedText: return value ? "(FMTMEMO)" : "(FmtMemo)";
    case FieldKind::Blob: return value ? "(BLOB)" : "(Blob)";
    default: break;
  }
  if (!value) return "";
  const std::string& text = *value;
  switch (type) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::LargeInt:
    case FieldKind::AutoIncrement: {
      auto v = parseInteger(text);
      // Rewriting the number drops padding, so "007" shows as "7".
      return v ? std::to_string(*v) : text;
    }
    case FieldKind::Float:
    case FieldKind::Currency:
    case FieldKind::Decimal: {
      auto v = parseFloat(text);
      return v ? formatFloat(*v, locale) : text;
    }
    case FieldKind::Boolean: return text == "0" ? "False" : "True";
    case FieldKind::Date:
    case FieldKind::Time:
    case FieldKind::DateTime: return temporalText(type, text, locale);
    default: return text;
  }
}

std::string editText(FieldKind type, const RawValue& value, const QLocale& locale) {
  return displayText(type, value, locale);
}

std::int64_t integerValue(const RawValue& value) {
  if (!value) return 0;
  // The exact parse comes first because a double would round large integers, such as
  // 9007199254740993.
  if (auto v = parseInteger(*value)) return *v;
  double d = floatValue(value);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The limits are tested before the cast, which is undefined out of range. 2^63 is exact as a
  // double while the largest int64 is not, hence >= here; -2^63 itself fits, hence < below.
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(d));  // the default rounding: halves to even
}

double floatValue(const RawValue& value) {
  if (!value) return 0;
  return parseFloat(*value).value_or(0);
}

std::string stringValue(const RawValue& value) { return value.value_or(""); }

}  // namespace vardelo::db
