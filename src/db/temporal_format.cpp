/*
 * Turns a date or time pattern into tokens once and then writes many values by walking them. The
 * constructor parses the pattern and, if that succeeds, fetches the locale's names and day-half
 * texts as UTF-8; format then needs no further call to the locale. When the pattern or the
 * locale's digits are beyond it, fast_ stays false and each value goes through QLocale::toString
 * instead.
 */
#include "db/temporal_format.h"

#include <cstdio>

namespace vardelo::db {

namespace {

int runLength(const QString& pattern, qsizetype at) {
  int n = 1;
  while (at + n < pattern.size() && pattern[at + n] == pattern[at]) ++n;
  return n;
}

// Pads with zeros to at least the width and never cuts: 7 at width 2 gives 07, 123 at width 2
// stays 123.
void appendNumber(std::string& out, int value, int width) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out.append(buffer, n);
}

}  // namespace

TemporalFormat::TemporalFormat(const QString& pattern, const QLocale& locale) : locale_(locale), pattern_(pattern) {
  // Numbers are written with ASCII digits and minus, so a locale with others takes the slow path.
  // A failed parse may leave tokens behind, which format does not look at while fast_ is false.
  fast_ = locale.zeroDigit() == u'0' && locale.negativeSign() == u'-' && parse(pattern);
  if (!fast_) return;
  // Qt counts days from 1 for Monday and months from 1, so each name is stored one below its
  // number, as format looks it up.
  for (int i = 1; i <= 7; ++i) {
    dayNames_.push_back(locale.dayName(i, QLocale::ShortFormat).toStdString());
    dayLongNames_.push_back(locale.dayName(i, QLocale::LongFormat).toStdString());
  }
  for (int i = 1; i <= 12; ++i) {
    monthNames_.push_back(locale.monthName(i, QLocale::ShortFormat).toStdString());
    monthLongNames_.push_back(locale.monthName(i, QLocale::LongFormat).toStdString());
  }
  amUpper_ = locale.amText().toUpper().toStdString();
  pmUpper_ = locale.pmText().toUpper().toStdString();
  amLower_ = locale.amText().toLower().toStdString();
  pmLower_ = locale.pmText().toLower().toStdString();
}

// Returns false as soon as something cannot be applied exactly, which hands the whole pattern to
// the locale, not just that part.
bool TemporalFormat::parse(const QString& pattern) {
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      // A quoted literal; '' stands for one quote.
      std::string text;
      qsizetype j = i + 1;
      // Two quotes outside a literal give one quote and open nothing.
      if (j < pattern.size() && pattern[j] == u'\'') {
        tokens_.push_back({Kind::Literal, "'"});
        i = j + 1;
        continue;
      }
      // Inside a literal a doubled quote is text and a single one ends it: 'o''clock' gives
      // o'clock.
      for (; j < pattern.size(); ++j) {
        if (pattern[j] == u'\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == u'\'') {
            text += '\'';
            ++j;
            continue;
          }
          break;
        }
        text += QString(pattern[j]).toStdString();
      }
      // The closing quote is missing, so the locale decides what the pattern means.
      if (j >= pattern.size()) return false;
      tokens_.push_back({Kind::Literal, text});
      i = j + 1;
      continue;
    }
    // The length of a run picks the token: d and dd are the day's number, ddd and dddd its short
    // and long name. Runs of a length not handled below, such as yyy or zz, go to the locale.
    const int n = runLength(pattern, i);
    auto take = [&](Kind kind, int length) {
      tokens_.push_back({kind, {}});
      i += length;
    };
    switch (c.unicode()) {
      case 'd':
        if (n > 4) return false;
        take(n == 1 ? Kind::Day : n == 2 ? Kind::Day2 : n == 3 ? Kind::DayName : Kind::DayLongName, n);
        break;
      case 'M':
        if (n > 4) return false;
        take(n == 1 ? Kind::Month : n == 2 ? Kind::Month2 : n == 3 ? Kind::MonthName : Kind::MonthLongName, n);
        break;
      case 'y':
        if (n == 2) take(Kind::Year2, 2);
        else if (n == 4) take(Kind::Year4, 4);
        else return false;
        break;
      case 'h':
        if (n > 2) return false;
        take(n == 1 ? Kind::Hour : Kind::Hour2, n);
        break;
      case 'H':
        if (n > 2) return false;
        take(n == 1 ? Kind::Hour24 : Kind::Hour24Two, n);
        break;
      case 'm':
        if (n > 2) return false;
        take(n == 1 ? Kind::Minute : Kind::Minute2, n);
        break;
      case 's':
        if (n > 2) return false;
        take(n == 1 ? Kind::Second : Kind::Second2, n);
        break;
      case 'z':
        if (n != 1 && n != 3) return false;
        take(n == 1 ? Kind::Millis : Kind::Millis3, n);
        break;
      case 'A':
      case 'a':
        // Holds for the whole pattern, also for an h that came earlier, so format decides between
        // 12 and 24 hours only once parsing is done.
        twelveHour_ = true;
        // The p is optional: "ap" is taken as one token of two letters and gives the same text as
        // "a".
        take(c == u'A' ? Kind::AmPmUpper : Kind::AmPmLower,
             i + 1 < pattern.size() && pattern[i + 1].toLower() == u'p' ? 2 : 1);
        break;
      default:
        // Any other letter may mean something to the locale's formatter.
        if (c.isLetter()) return false;
        tokens_.push_back({Kind::Literal, QString(c).toStdString()});
        ++i;
    }
  }
  return true;
}

std::string TemporalFormat::format(const QDate& date, const QTime& time) const {
  if (!fast_) {
    // An invalid date or time is left out of the call, so a time alone is formatted without a
    // date.
    if (date.isValid() && time.isValid()) return locale_.toString(QDateTime(date, time), pattern_).toStdString();
    if (date.isValid()) return locale_.toString(date, pattern_).toStdString();
    return locale_.toString(time, pattern_).toStdString();
  }
  std::string out;
  out.reserve(24);
  // Midnight and noon both leave 0 and are shown as 12; 13 becomes 1.
  int hour12 = time.hour() % 12;
  if (hour12 == 0) hour12 = 12;
  for (const Token& t : tokens_) {
    switch (t.kind) {
      case Kind::Literal: out += t.literal; break;
      case Kind::Day: appendNumber(out, date.day(), 1); break;
      case Kind::Day2: appendNumber(out, date.day(), 2); break;
      // Names need a valid date, whose dayOfWeek() runs from 1 to 7.
      case Kind::DayName: out += dayNames_[date.dayOfWeek() - 1]; break;
      case Kind::DayLongName: out += dayLongNames_[date.dayOfWeek() - 1]; break;
      case Kind::Month: appendNumber(out, date.month(), 1); break;
      case Kind::Month2: appendNumber(out, date.month(), 2); break;
      case Kind::MonthName: out += monthNames_[date.month() - 1]; break;
      case Kind::MonthLongName: out += monthLongNames_[date.month() - 1]; break;
      // The remainder keeps the sign in C++, so 100 is added to bring it into 0 to 99: 2024 gives
      // 24, and -5 gives 95.
      case Kind::Year2: appendNumber(out, ((date.year() % 100) + 100) % 100, 2); break;
      case Kind::Year4:
        // The sign is written apart because the padding width would count it: -44 becomes -0044,
        // not -044.
        if (date.year() < 0) out += '-';
        appendNumber(out, std::abs(date.year()), 4);
        break;
      // h follows the 12-hour clock only when the pattern has an a or A; H always counts to 23. At
      // 13:05, "h:mm ap" shows 1:05 and "h:mm" 13:05.
      case Kind::Hour: appendNumber(out, twelveHour_ ? hour12 : time.hour(), 1); break;
      case Kind::Hour2: appendNumber(out, twelveHour_ ? hour12 : time.hour(), 2); break;
      case Kind::Hour24: appendNumber(out, time.hour(), 1); break;
      case Kind::Hour24Two: appendNumber(out, time.hour(), 2); break;
      case Kind::Minute: appendNumber(out, time.minute(), 1); break;
      case Kind::Minute2: appendNumber(out, time.minute(), 2); break;
      case Kind::Second: appendNumber(out, time.second(), 1); break;
      case Kind::Second2: appendNumber(out, time.second(), 2); break;
      case Kind::Millis3: appendNumber(out, time.msec(), 3); break;
      case Kind::Millis: {
        // The fraction of the second without trailing zeros.
        std::string digits;
        // Padding to three digits first keeps the leading zeros that carry the value: 50 ms is 050
        // and then 05, 500 ms is 5, and 0 keeps a single 0.
        appendNumber(digits, time.msec(), 3);
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        out += digits;
        break;
      }
      case Kind::AmPmUpper: out += time.hour() < 12 ? amUpper_ : pmUpper_; break;
      case Kind::AmPmLower: out += time.hour() < 12 ? amLower_ : pmLower_; break;
    }
  }
  return out;
}

}  // namespace vardelo::db
