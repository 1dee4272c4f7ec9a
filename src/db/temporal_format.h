#pragma once
// A locale's date or time format, read once and then applied to many values. Grids and
// exports show thousands of dates; the locale's own formatting reads its pattern anew for
// each of them. Patterns this class cannot apply exactly (day and month names aside, every
// letter of the pattern language is known) are left to the locale.

#include <QDate>
#include <QLocale>
#include <QTime>
#include <string>
#include <vector>

namespace vardelo::db {

class TemporalFormat {
 public:
  TemporalFormat(const QString& pattern, const QLocale& locale);

  // The date, time or both in the pattern, as the locale's toString would give them.
  std::string format(const QDate& date, const QTime& time) const;

 private:
  enum class Kind {
    Literal,
    Day,
    Day2,
    DayName,
    DayLongName,
    Month,
    Month2,
    MonthName,
    MonthLongName,
    Year2,
    Year4,
    Hour,
    Hour2,
    Hour24,
    Hour24Two,
    Minute,
    Minute2,
    Second,
    Second2,
    Millis,
    Millis3,
    AmPmUpper,
    AmPmLower
  };
  struct Token {
    Kind kind;
    std::string literal;
  };
  bool parse(const QString& pattern);

  QLocale locale_;
  QString pattern_;
  bool fast_ = false;
  bool twelveHour_ = false;
  std::vector<Token> tokens_;
  std::vector<std::string> dayNames_, dayLongNames_, monthNames_, monthLongNames_;
  std::string amUpper_, pmUpper_, amLower_, pmLower_;
};

}  // namespace vardelo::db
