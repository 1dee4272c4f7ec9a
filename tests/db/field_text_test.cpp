/*
 * Turns field values into grid text, edit text and export values, and compares the results with
 * fixed expectations. The first three tests walk tables of cases; the number and date ones check
 * each value under a US and a German locale. The last test has no fixed texts: it formats dates
 * and times with TemporalFormat and takes QLocale's own output as the reference. Values go in as
 * plain strings, so no server is involved.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "db/field_text.h"
#include "db/temporal_format.h"

using namespace vardelo::db;
using enum FieldKind;

namespace {

// Both locales are named outright, so the expected texts don't depend on the settings of the
// machine.
const QLocale kUs(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Fifteen significant digits decide between plain and exponent form: 123456789012345 has fifteen
// and stays plain, while 1234567890123456 has sixteen and is rounded to 1.23456789012346E15. On
// the small side 0.0001 is still plain and 0.00001 becomes 1E-5. The locale changes the decimal
// separator only; no thousands separators appear.
TEST(FormatFloat, GeneralFormatWithFifteenDigits) {
  struct Case {
    double value;
    std::string us, german;
  };
  std::vector<Case> cases = {
      {0, "0", "0"},
      {0.1, "0.1", "0,1"},
      {-2.5, "-2.5", "-2,5"},
      {1234567.5, "1234567.5", "1234567,5"},
      {1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {123456789012345, "123456789012345", "123456789012345"},
      {1234567890123456, "1.23456789012346E15", "1,23456789012346E15"},
      {1e20, "1E20", "1E20"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-5", "1E-5"},
      {-1.5e-300, "-1.5E-300", "-1,5E-300"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFloat(c.value, kUs), c.us);
    EXPECT_EQ(formatFloat(c.value, kGerman), c.german);
  }
}

TEST(DisplayText, DatesAndTimesFollowTheLocale) {
  struct Case {
    FieldKind type;
    std::string value, us, german;
  };
  // A DateTime at exactly midnight shows the date alone, and one second later the time is back.
  // Fractions are cut, not rounded: 13:45:30.999999 stays at second 30. Values that are no real
  // date or time of day, such as 0000-00-00 or 24:00:00, come back unchanged.
  std::vector<Case> cases = {
      {Date, "2024-01-31", "1/31/24", "31.01.24"},
      {Time, "00:00:00", "12:00:00 AM", "00:00:00"},
      {Time, "13:45:30.999999", "1:45:30 PM", "13:45:30"},
      {DateTime, "2024-01-31 00:00:00", "1/31/24", "31.01.24"},
      {DateTime, "2024-01-31 00:00:01", "1/31/24 12:00:01 AM", "31.01.24 00:00:01"},
      {DateTime, "0000-00-00 00:00:00", "0000-00-00 00:00:00", "0000-00-00 00:00:00"},
      {Time, "24:00:00", "24:00:00", "24:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(displayText(c.type, c.value, kUs), c.us);
    EXPECT_EQ(displayText(c.type, c.value, kGerman), c.german);
    EXPECT_EQ(displayText(c.type, std::nullopt, kGerman), "");
  }
}

TEST(ExportReadings, NumbersAndTexts) {
  struct Case {
    RawValue value;
    std::int64_t integer;
    double real;
    std::string string;
  };
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  // Whole numbers beyond 64 bits stop at the nearest limit, so 18446744073709551615 reads as max.
  // Exact halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, whereas 2.51 gives 3.
  // NULL, empty and non-numeric text count as 0.
  std::vector<Case> cases = {
      {std::nullopt, 0, 0, ""},
      {"", 0, 0, ""},
      {"42", 42, 42, "42"},
      {"-9223372036854775808", min, -9223372036854775808.0, "-9223372036854775808"},
      {"18446744073709551615", max, 18446744073709551615.0, "18446744073709551615"},
      {"-99999999999999999999", min, -99999999999999999999.0, "-99999999999999999999"},
      {"2.5", 2, 2.5, "2.5"},
      {"3.5", 4, 3.5, "3.5"},
      {"-2.5", -2, -2.5, "-2.5"},
      {"2.51", 3, 2.51, "2.51"},
      {"text", 0, 0, "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("NULL"));
    EXPECT_EQ(integerValue(c.value), c.integer);
    EXPECT_EQ(floatValue(c.value), c.real);
    EXPECT_EQ(stringValue(c.value), c.string);
  }
  // The export reads a memo's content through the string value; its edit text is the marker.
  EXPECT_EQ(stringValue("a long memo"), "a long memo");
  // The marker depends on the field kind and not on the content, so a Blob has one even for NULL,
  // where a String is empty.
  EXPECT_EQ(editText(Text, "a long memo", kUs), "(MEMO)");
  EXPECT_EQ(editText(Blob, std::nullopt, kUs), "(Blob)");
  EXPECT_EQ(editText(String, std::nullopt, kUs), "");
}

}  // namespace

TEST(TemporalFormat, AgreesWithTheLocalesOwnFormatting) {
  const std::vector<const char*> locales = {"C",     "en_US", "en_GB", "de_DE", "fr_FR", "ja_JP", "ko_KR", "ar_EG",
                                            "fa_IR", "hi_IN", "ru_RU", "es_MX", "zh_CN", "sv_SE", "pt_BR", "th_TH"};
  const std::vector<QString> extraPatterns = {"dddd, d MMMM yyyy", "ddd d MMM yy",       "h:m:s ap",  "hh:mm:ss.zzz A",
                                              "H:mm:ss.z",         "'at' HH 'o''clock'", "yyyy-MM-dd"};
  const std::vector<QDate> dates = {{2024, 2, 29}, {1999, 12, 31}, {1000, 1, 1}, {2009, 3, 7}, {9999, 12, 31}};
  // Hours 0 and 12 are the edges of the 12-hour clock, and 40 ms needs a leading zero in a
  // three-digit fraction.
  const std::vector<QTime> times = {{0, 0}, {0, 5, 7, 40}, {12, 0, 0}, {13, 45, 9, 123}, {23, 59, 59, 999}};
  for (const char* name : locales) {
    const QLocale locale(QString::fromLatin1(name));
    std::vector<QString> patterns = extraPatterns;
    patterns.push_back(locale.dateFormat(QLocale::ShortFormat));
    // The long time format can hold a t for the time zone, which a bare QTime doesn't have; the
    // trim removes the space left behind.
    patterns.push_back(locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed());
    for (const QString& pattern : patterns) {
      const vardelo::db::TemporalFormat format(pattern, locale);
      for (const QDate& d : dates) {
        // Patterns are sorted by their letters: one with an hour is skipped here, because the time
        // passed is a null QTime, and the loop below skips those with a day or year.
        if (!pattern.contains(QLatin1Char('h')) && !pattern.contains(QLatin1Char('H'))) {
          EXPECT_EQ(format.format(d, {}), locale.toString(d, pattern).toStdString())
              << name << " " << pattern.toStdString();
        }
      }
      for (const QTime& t : times) {
        if (!pattern.contains(QLatin1Char('d')) && !pattern.contains(QLatin1Char('y'))) {
          EXPECT_EQ(format.format({}, t), locale.toString(t, pattern).toStdString())
              << name << " " << pattern.toStdString();
        }
      }
    }
  }
}
