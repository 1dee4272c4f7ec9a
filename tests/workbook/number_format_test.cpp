// Number formats against the texts the reference spreadsheet shows (en-US).

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "workbook/format/number_format.h"

namespace vardelo::workbook {
namespace {

struct Case {
  const char* code;
  double value;
  const char* shown;
  DateSystem dates = DateSystem::Epoch1900;
};

TEST(NumberFormat, ShowsNumbersAsTheReferenceSpreadsheetDoes) {
  const std::vector<Case> cases = {
      // General: 15 significant digits, rounded from the shortest form of the double.
      {"General", 0, "0"},
      {"General", -0.0, "0"},
      {"General", 1234567, "1234567"},
      {"General", 0.1 + 0.2, "0.3"},
      {"General", -37.73299999999995, "-37.733"},
      {"General", 388758.7908576765, "388758.790857677"},
      {"General", 0.000173607019342832, "0.000173607019342832"},
      {"General", 0.00001, "0.00001"},
      {"General", 2.76304155544187e-05, "2.76304155544187E-05"},
      {"General", 1e-9, "0.000000001"},
      {"General", 1e-10, "1E-10"},
      {"General", 0.00001234, "0.00001234"},
      {"General", 1.00000000001667e-05, "1.00000000001667E-05"},
      {"General", 1.59999999933227e19, "1.59999999933227E+019"},
      // Whole numbers a double holds exactly (below 2^53) show every digit; the largest
      // double shows the 17 digits that read back as it.
      {"General", 4111111111111111, "4111111111111111"},
      {"General", -9007199254740991, "-9007199254740991"},
      {"General", 9007199254740992, "9.00719925474099E+015"},
      {"General", 1e15 + 0.5, "1E+015"},
      {"General", 1.7976931348623157e308, "1.7976931348623157E+308"},
      {"0", 4111111111111111, "4111111111111111"},
      {"#,##0", 1234567890123456, "1,234,567,890,123,456"},
      {"0.00", 4111111111111111, "4111111111111111.00"},
      {"general", 42, "42"},
      // Placeholders, grouping, scaling, percent; rounding as shown, not as stored.
      {"0", 2.5, "3"},
      {"0.00", 34.775, "34.78"},
      {"#,##0.0", 567.9499999999999, "567.9"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234, "-1,234"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"#.##", 5, "5"},
      {"#0.#", 0, "0"},
      {"#0.#", 2.25, "2.3"},
      {"0.0#", 1.5, "1.5"},
      {"0.??", 1.5, "1.5 "},
      {"#,##0.0,", 1234567, "1,234.6"},
      {"#,##0,\"K\"", 999, "1K"},
      {"0.0,,\"M\"", 1234567, "1.2M"},
      {"0%", 0.256, "26%"},
      {"0.00%", -0.0123, "-1.23%"},
      {"0_)", 310101195608230980.0, "310101195608231000 "},
      // Scientific, engineering.
      {"0.00E+00", 12345.678, "1.23E+04"},
      {"0.00E+00", 0.000123, "1.23E-04"},
      {"0.0E-0", 12345, "1.2E4"},
      {"##0.0E+0", 12345, "12.3E+3"},
      // Fractions.
      {"# ?/?", 1.5, "1 1/2"},
      {"# ?\?/?\?", 3.14159, "3 14/99"},
      {"# ?/?", 0.0004, "0    "},
      {"?/?", 0.75, "3/4"},
      {"# ?/8", 2.5, "2 4/8"},
      {"#\\ ?\?/100", -1.05, "-1  5/100"},
      // Sections and conditions.
      {"0;(0);\"zero\"", -5, "(5)"},
      {"0;(0);\"zero\"", 0, "zero"},
      // The sign chooses the section, even for a negative that rounds to zero; a first
      // section shows no minus before zeros alone, nor a fraction before nothing.
      {"0.00;(0.00)", -0.001, "(0.00)"},
      {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", -7.8e-8, "($0.00)"},
      {"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", -0.004, " (0.00)"},
      {"0;(0);\"zero\"", -0.001, "(0)"},
      {"[$\xE2\x82\xAC-2] #,##0.00;-[$\xE2\x82\xAC-2] #,##0.00", -0.001, "-\xE2\x82\xAC 0.00"},
      {"0.00", -0.001, "0.00"},
      {"?/?", -0.0004, "0/1"},
      {"?/?", -0.5, "-1/2"},
      {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", -1234.5, "($1,234.50)"},
      {"[<=9999999]###-####;(###) ###-####", 5551234, "555-1234"},
      {"[<=9999999]###-####;(###) ###-####", 5155551234, "(515) 555-1234"},
      {"[Red][>=100]\"big\";[Blue]\"small\"", 150, "big"},
      {"[Red][>=100]\"big\";[Blue]\"small\"", 5, "small"},
      {"0;-0;;@", 0, ""},
      // A number under the text format: General, but past 10^15 all fifteen digits in E
      // notation with a two-digit exponent.
      {"@", 1e20, "1.00000000000000E+20"},
      {"@", -123456789012345678.0, "-1.23456789012346E+17"},
      {"@", 1e15, "1000000000000000"},
      {"@", 2.5, "2.5"},
      // Only the first section adds a minus; the others write their own sign, or none.
      {"[>0]0.00;[=0]0.00;\\-0.00", -3.14, "-3.14"},
      {"[=0]\"nil\";-0", -5, "-5"},
      {"[=0]\"nil\";0", -5, "5"},
      {"[<0]\"below \"0;0", -5, "below 5"},
      {"[>0]\"+\"0;[<0]\"-\"0;\"\xC2\xB1\"0", -3, "-3"},
      {"[>0]\"+\"0;[<0]\"-\"0;\"\xC2\xB1\"0", 0,
       "\xC2\xB1"
       "0"},
      {"[>100]0;[<-100]0", -5, "-5"},
      {"0.00;-0.00;\"zero\"", 0, "zero"},
      {"0;\"minus\"", -3, "minus"},
      {";;;", 1, ""},
      {";;;", -1, ""},
      {";;;", 0, ""},
      // Literals, escapes, room for a character's width, fill, currency tags.
      {"\"Total: \"0.0", 3.14, "Total: 3.1"},
      {"0\\ \\k\\g", 12, "12 kg"},
      {"_-* #,##0.00\\ _z_\xC5\x82_-;\\-* #,##0.00\\ _z_\xC5\x82_-", 1.34, " 1.34      "},
      {"#,##0___________)", 376.2, "376           "},
      {"[$\xE2\x82\xAC-407] #,##0.00", 1234, "\xE2\x82\xAC 1,234.00"},
      {"[$-409]0.0", 2, "2.0"},
      {"\"$\"General", 7.5, "$7.5"},
      // Dates and times: day 0 is 1899-12-30, so serials before March 1900 are a day earlier
      // than in Excel; the 1904 system counts from 1904-01-01.
      {"M/D/YYYY", 45000, "3/15/2023"},
      {"M/D/YYYY", 1, "12/31/1899"},
      {"M/D/YYYY", 60, "2/28/1900"},
      // Before day 0 the serial is negative and still cut towards the earlier time of day.
      {"yyyy-mm-dd hh:mm:ss", -1.75, "1899-12-28 06:00:00"},
      {"yyyy-mm-dd", -36522, "1800-01-01"},
      {"M/D/YYYY", 61, "3/1/1900"},
      {"M/D/YYYY", 0, "1/1/1904", DateSystem::Epoch1904},
      {"yyyy-mm-dd", 39446, "2011-12-31", DateSystem::Epoch1904},
      {"d-mmm-yy", 40517, "5-Dec-10"},
      {"dddd, mmmm dd, yyyy", 32266, "Tuesday, May 03, 1988"},
      {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", 2.3333, "Monday, January 1, 1900"},
      {"mmmmm", 45000, "M"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"hh:mm:ss a/p", 0.25, "06:00:00 a"},
      {"HH:MM A/P", 0.7, "04:48 P"},
      // A clock time is cut to the unit it shows, not rounded into the next one; with a date,
      // a time that rounds to midnight shows the next day.
      {"h:mm:ss", 0.99999999, "23:59:59"},
      {"h:mm:ss AM/PM", 45127.4437103125, "10:38:56 AM"},
      {"mm:ss.0", 59 / 1440.0 + 59.95 / 86400, "59:59.9"},
      {"yyyy-mm-dd hh:mm", 45000.99999999, "2023-03-16 00:00"},
      {"yyyy-mm-dd hh:mm:ss", 45291 + 86399.5 / 86400, "2024-01-01 00:00:00"},
      {"yyyy-mm-dd hh:mm:ss", 45291 + 86399.4 / 86400, "2023-12-31 23:59:59"},
      {"yyyy-mm-dd hh:mm", 45291 + 86370.0 / 86400, "2023-12-31 23:59"},
      {"h:mm:ss", 0.5 + 1.0 / 86400, "12:00:01"},
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[mm]:ss", 0.0625, "90:00"},
      {"[HH]:MM", 30, "720:00"},
      // The bracketed unit counts the whole duration, a unit above it shows zero, and a
      // negative duration is its size with a minus.
      {"HH[MM]", 1, "001440"},
      {"HH[MM]", -1.2, "-001728"},
      {"[h]:mm:ss", -0.26, "-6:14:24"},
      {"[SS]", -1.2, "-103680"},
      {"yyyy-mm-dd", 2958465, "9999-12-31"},
      {"yyyy-mm-dd", 2958466, "2958466"},
      {"mm:ss.00", 1.0 / 86400, "00:01.00"},
      {"h:mm:ss.000", 0.5000000578704, "12:00:00.005"},
      {"m/d/yy h:mm", 40517.5, "12/5/10 12:00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatNumber(c.code, c.value, c.dates), c.shown) << "format " << c.code << " value " << c.value;
  }
}

TEST(NumberFormat, NamesMonthsAndDaysInTheLanguageOfTheLocaleTag) {
  const double march4 = 45355;  // Monday, 4 March 2024
  const std::vector<Case> cases = {
      {"[$-407]d. mmmm yyyy", march4, "4. M\u00e4rz 2024"},
      {"[$-407]dddd, d. mmmm yyyy", march4, "Montag, 4. M\u00e4rz 2024"},
      {"[$-407]ddd d. mmm", march4, "Mo 4. M\u00e4r"},
      {"[$-40C]dddd d mmmm yyyy", march4, "lundi 4 mars 2024"},
      {"[$-40C]ddd d mmm yy", 45323, "jeu. 1 f\u00e9vr. 24"},
      {"[$-C0A]dddd d \"de\" mmmm", march4, "lunes 4 de marzo"},
      {"[$-410]mmm yyyy", march4, "mar 2024"},
      {"[$-413]d mmm", march4, "4 mrt"},
      {"[$-816]mmmm", march4, "mar\u00e7o"},
      {"[$-41D]dddd", march4, "m\u00e5ndag"},
      {"[$-406]ddd", march4, "man"},
      {"[$-414]mmmm", 45641, "desember"},
      // Beside a day, Polish and Czech name the month in the genitive, Finnish in the
      // partitive; alone, or glued to other text, in the nominative.
      {"[$-415]d mmmm yyyy", march4, "4 marca 2024"},
      {"[$-415]mmmm yyyy", march4, "marzec 2024"},
      {"[$-415]d-mmmm", march4, "4-marzec"},
      {"[$-405]d. mmmm yyyy", march4, "4. b\u0159ezna 2024"},
      {"[$-40B]d. mmmm yyyy", march4, "4. maaliskuuta 2024"},
      // The first letter whole, though it takes two bytes.
      {"[$-405]mmmmm", 45323, "\u00fa"},
      // The calendar and digit bits above the LCID change nothing here; a language the table
      // lacks, and English, show English names.
      {"[$-1010C0A]mmmm", march4, "marzo"},
      {"[$-409]dddd mmmm", march4, "Monday March"},
      {"[$-419]mmmm", march4, "March"},
      {"[$\u20ac-407]#,##0.00", 1234.5, "\u20ac1,234.50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatNumber(c.code, c.value, c.dates), c.shown) << "format " << c.code << " value " << c.value;
  }
}

TEST(NumberFormat, AppliesTheTextSectionToTexts) {
  struct TextCase {
    const char* code;
    const char* text;
    const char* shown;
  };
  const std::vector<TextCase> cases = {
      {"General", "plain", "plain"},
      {"0.00", "plain", "plain"},
      {"@", "x", "x"},
      {"@\" kg\"", "12", "12 kg"},
      {"0;-0;0;\"<\"@\">\"", "a", "<a>"},
      {"_-* #,##0_-;-* #,##0_-;_-* \"-\"_-;_-@_-", "abc", " abc "},
      {"_-* #,##0_-;-* #,##0_-;_-* \"-\"_-;_-@_-", "two\nlines", "two\nlines"},
  };
  for (const auto& c : cases) {
    std::string out;
    NumberFormat(c.code).appendText(c.text, out);
    EXPECT_EQ(out, c.shown) << "format " << c.code;
  }
}

TEST(NumberFormat, BuiltInFormatsAreTheEnUsOnes) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "1234.5"},           {1, "1235"},       {2, "1234.50"},      {3, "1,235"},
      {4, "1,234.50"},         {5, "$1,235"},     {7, "$1,234.50"},    {9, "123450%"},
      {11, "1.23E+03"},        {14, "5/18/1903"}, {15, "18-May-03"},   {16, "18-May"},
      {17, "May-03"},          {18, "12:00 PM"},  {20, "12:00"},       {21, "12:00:00"},
      {22, "5/18/1903 12:00"}, {37, "1,235 "},    {46, "29628:00:00"}, {49, "1234.5"},
  };
  for (const auto& [index, shown] : cases) {
    EXPECT_EQ(formatNumber(builtInFormatCode(std::uint16_t(index)), 1234.5), shown) << "built-in " << index;
  }
  EXPECT_EQ(formatNumber(builtInFormatCode(5), -3), "-$3");
}

TEST(NumberFormat, ValueTextIsTheShortestRoundTrip) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0"},
      {-0.0, "0"},
      {123, "123"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1e20, "1e+20"},
      {0.30000000000000004, "0.30000000000000004"},
      {536870911, "536870911"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    appendShortest(value, out);
    EXPECT_EQ(out, text);
  }
}

// Continued fractions find what trying every denominator finds, in a few steps.
TEST(NumberFormat, ClosestFractionAgreesWithTryingEveryDenominator) {
  auto tryEvery = [](double x, std::int64_t maxDen) {
    Fraction best{0, 1};
    double bestError = 2;
    for (std::int64_t d = 1; d <= maxDen; ++d) {
      const std::int64_t n = std::llround(x * double(d));
      const double error = std::fabs(x - double(n) / double(d));
      if (error < bestError - 1e-12) bestError = error, best = {n, d};
    }
    return best;
  };
  std::vector<double> values = {0,
                                0.5,
                                0.75,
                                0.1,
                                1.0 / 3,
                                0.333333333333,
                                0.7071067811865476,
                                3.14159265358979,
                                0.000462963333326857,
                                0.99999,
                                12.3456,
                                1e-9,
                                0.9999999};
  for (int i = 1; i < 400; ++i) values.push_back(std::fmod(i * 0.6180339887498949, 1.0) * (i % 7 == 0 ? 40 : 1));
  for (std::int64_t maxDen : {9, 99, 999, 9999}) {
    for (double x : values) {
      SCOPED_TRACE(std::to_string(x) + " up to " + std::to_string(maxDen));
      EXPECT_EQ(closestFraction(x, maxDen), tryEvery(x, maxDen));
    }
  }
  // General shows whole numbers below 2^53 whole; dates count day 0 as 1899-12-30, so day 60
  // is 28 February 1900 and no 29 February 1900 exists.
  EXPECT_EQ(formatNumber("General", 1e15), "1000000000000000");
  EXPECT_EQ(formatNumber("General", -1e15), "-1000000000000000");
  EXPECT_EQ(formatNumber("General", 1e15 + 2), "1000000000000002");
  EXPECT_EQ(formatNumber("yyyy-mm-dd", 1), "1899-12-31");
  EXPECT_EQ(formatNumber("yyyy-mm-dd", 60), "1900-02-28");
  EXPECT_EQ(formatNumber("yyyy-mm-dd", 61), "1900-03-01");
  // A fixed denominator takes the nearer fraction as measured in doubles, the lower one when
  // both are as near.
  EXPECT_EQ(formatNumber("# ?/2", 0.25), "0   ");
  EXPECT_EQ(formatNumber("# ?/10", 0.45), " 4/10");
  EXPECT_EQ(formatNumber("# ?/10", 0.55), " 6/10");
}

// A cell shows at most 32,767 characters, and a code that repeats "@" thousands of times over
// a long text stops working once the cell is full.
TEST(NumberFormat, ADisplayedTextStopsAtTheCellLimit) {
  const std::string longText(65000, 'x');
  std::string out = "kept:";
  NumberFormat(std::string(4096, '@')).appendText(longText, out);
  limitToCellLength(out, 5);
  EXPECT_EQ(out.size(), 5 + kMaxCellCharacters);
  EXPECT_EQ(out.substr(0, 5), "kept:");

  // Characters, not bytes: a cut never splits one.
  std::string accents;
  for (std::size_t i = 0; i < kMaxCellCharacters + 10; ++i) accents += "\xC3\xA9";
  limitToCellLength(accents, 0);
  EXPECT_EQ(accents.size(), 2 * kMaxCellCharacters);
  std::string shortText = "\xC3\xA9t\xC3\xA9";
  limitToCellLength(shortText, 0);
  EXPECT_EQ(shortText, "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace vardelo::workbook
