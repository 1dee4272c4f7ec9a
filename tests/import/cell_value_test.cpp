// The value rules: what a cell sends to a column, by the column type's family.
#include <gtest/gtest.h>

#include <cmath>

#include "import/cell_value.h"
#include "import/value_warnings.h"

using vardelo::import::SqlValue;
using vardelo::workbook::DateSystem;
using vardelo::workbook::TypedCell;
using Kind = TypedCell::Kind;

namespace vardelo::import {
// Readable values in failures.
void PrintTo(const SqlValue& v, std::ostream* os) {
  *os << (v.kind == SqlValue::Kind::Null ? "NULL" : v.kind == SqlValue::Kind::Number ? "number " : "string ") << v.text;
}
}  // namespace vardelo::import

namespace {

// Checks which SQL value a sheet cell turns into for a column of a given type, and how server
// warnings are traced back to a row and a field. Short builders make cells and expected values;
// the main test parses the type text, passes type, cell and date system to valueForColumn and
// compares kind and text of the result. Null, number and string are distinct results, so a right
// text of the wrong kind fails too. The later tests go through the clock times of a day and the
// wording of warnings.
SqlValue null() { return SqlValue::null(); }
SqlValue num(const char* t) { return SqlValue::number(t); }
SqlValue str(const char* t) { return SqlValue::string(t); }

// The value and the displayed text are given separately and often differ on purpose, so a case
// shows which of them a column gets. The last argument marks a cell with a date format, which
// matters for YEAR: 45327 gives 2024 with it, while a plain 2031 stays 2031.
vardelo::import::SheetCell number(double v, const char* shown, bool date = false) {
  return {{Kind::Number, v, date}, shown, {}};
}
// Carries both forms: numeric columns get 1 or 0, text columns the displayed TRUE or FALSE.
vardelo::import::SheetCell boolean(bool b) { return {{Kind::Boolean, b ? 1.0 : 0.0, false}, b ? "TRUE" : "FALSE", {}}; }
// The text is passed twice, as what the sheet displays and as the cell's own text; the other
// builders leave the last part empty.
vardelo::import::SheetCell text(const char* t) { return {{Kind::Text, 0, false}, t, t}; }
vardelo::import::SheetCell blank() { return {{Kind::Empty, 0, false}, "", {}}; }
// The displayed text still reaches a text column, while the integer, real and date columns tried
// below get NULL.
vardelo::import::SheetCell error() { return {{Kind::Error, 0, false}, "#DIV/0!", {}}; }

}  // namespace

// The column decides first, then the kind of cell. Text columns take what the sheet displays, so
// 1017 shown as "01017" keeps its zero, and a blank is an empty string, not NULL. Numeric columns
// take the stored value: 7.686667 shown as "7.69" goes unrounded even to INT. Text that does not
// fit, such as "12 apples", is passed on as a string for the server to judge.
TEST(CellValue, EachFamilyGetsWhatTheRulesSay) {
  struct Case {
    const char* type;
    vardelo::import::SheetCell cell;
    SqlValue expected;
    // Last and with a default, so only cases of the 1904 system name it. Serial 1462 falls in 1908
    // there, but would be in 1904 if counted by the 1900 system.
    DateSystem dates = DateSystem::Epoch1900;
  };
  // Rounding carries upward: 45291 is 2023-12-31, and half a second before its end gives
  // 2024-01-01 00:00:00 in a DATETIME without fraction. The serial for 13:45 lies about 0.6
  // microseconds short, yet even DATETIME(6) must show the whole minute, while 0.5 plus one
  // microsecond must keep that microsecond. TIME counts on past a day, so 1.5 is 36:00:00 and 35
  // is 840:00:00. The last date is 2958465; the next serial goes as its digits.
  const std::vector<Case> cases = {
      // Text columns: the displayed text, as before.
      {"VARCHAR(250)", number(1234.75, "1,234.75"), str("1,234.75")},
      {"VARCHAR(8)", number(1017, "01017"), str("01017")},
      {"CHAR(10)", number(45327, "2/5/2024", true), str("2/5/2024")},
      {"TEXT", boolean(true), str("TRUE")},
      {"ENUM('a')", text("a"), str("a")},
      {"BLOB", blank(), str("")},
      {"TINYTEXT", error(), str("#DIV/0!")},
      // Integer columns: the value.
      {"INTEGER", number(1001, "1,001"), num("1001")},
      {"INT", number(7.686667, "7.69"), num("7.686667")},
      {"BIGINT", number(-3, "(3)"), num("-3")},
      {"TINYINT", boolean(true), num("1")},
      {"TINYINT", boolean(false), num("0")},
      {"INT", number(45327, "2/5/2024", true), num("45327")},
      {"INT", text("12 apples"), str("12 apples")},
      {"INT", blank(), null()},
      {"INT", error(), null()},
      {"BIT(8)", number(5, "5"), num("5")},
      {"YEAR", number(45327, "2/5/2024", true), num("2024")},
      {"YEAR", number(2031, "2031"), num("2031")},
      {"YEAR", number(1462, "1/1/1908", true), num("1908"), DateSystem::Epoch1904},
      // Real columns: the shortest text that reads back as the same double.
      {"DOUBLE", number(1234.75, "1,234.75"), num("1234.75")},
      {"DOUBLE", number(0.125, "12.5%"), num("0.125")},
      {"DOUBLE", number(0.1 + 0.2, "0.3"), num("0.30000000000000004")},
      {"DECIMAL(10,2)", number(1e20, "1E+20"), num("1e+20")},
      {"FLOAT", number(-0.0, "0"), num("0")},
      {"DOUBLE", boolean(true), num("1")},
      {"DOUBLE", blank(), null()},
      {"DOUBLE", number(std::nan(""), "NaN"), null()},
      // Dates from the serial, 1900 system counted from 1899-12-30.
      {"DATE", number(45327, "2/5/2024", true), str("2024-02-05")},
      {"DATE", number(45327.75, "2/5/2024 18:00", true), str("2024-02-05")},
      {"DATE", number(45327, "45327"), str("2024-02-05")},
      {"DATE", number(60, "2/28/1900", true), str("1900-02-28")},
      {"DATE", number(61, "3/1/1900", true), str("1900-03-01")},
      {"DATE", number(1, "12/31/1899", true), str("1899-12-31")},
      {"DATE", number(0, "12/30/1899", true), str("1899-12-30")},
      {"DATE", number(-1, "12/29/1899", true), str("1899-12-29")},
      {"DATE", number(0, "1/1/1904", true), str("1904-01-01"), DateSystem::Epoch1904},
      {"DATE", number(45327 - 1462, "2/5/2024", true), str("2024-02-05"), DateSystem::Epoch1904},
      {"DATE", number(2958465, "12/31/9999", true), str("9999-12-31")},
      {"DATE", number(2958466, "1/1/10000", true), str("2958466")},  // no date: the server judges
      {"DATE", number(1e300, "1E+300", true), str("1e+300")},
      {"DATE", text("2024-02-05"), str("2024-02-05")},
      {"DATE", boolean(true), null()},
      {"DATE", blank(), null()},
      {"DATE", error(), null()},
      // Date-times rounded to the column's fractional seconds, none without (n).
      {"DATETIME", number(45327.75, "2/5/2024 18:00", true), str("2024-02-05 18:00:00")},
      {"DATETIME", number(45327, "2/5/2024", true), str("2024-02-05 00:00:00")},
      {"TIMESTAMP", number(45327 + (10 * 3600 + 15 * 60 + 30.25) / 86400, "x", true), str("2024-02-05 10:15:30")},
      {"TIMESTAMP(2)", number(45327 + (10 * 3600 + 15 * 60 + 30.25) / 86400, "x", true), str("2024-02-05 10:15:30.25")},
      {"DATETIME", number(45327 + (10 * 3600 + 15 * 60 + 30.5) / 86400, "x", true), str("2024-02-05 10:15:31")},
      {"DATETIME(1)", number(45327 + (10 * 3600 + 15 * 60 + 30.96) / 86400, "x", true), str("2024-02-05 10:15:31")},
      // 13:45 as several writers store it, 16 significant digits a little below the minute.
      {"DATETIME", number(45351.57291666666, "2/29/2024 13:45", true), str("2024-02-29 13:45:00")},
      {"DATETIME(6)", number(45351.57291666666, "2/29/2024 13:45", true), str("2024-02-29 13:45:00")},
      {"DATETIME(3)", number(45327 + (10 * 3600 + 15 * 60 + 30.0016) / 86400, "x", true),
       str("2024-02-05 10:15:30.002")},
      {"DATETIME", number(45327 + 86399.9999999 / 86400, "x", true), str("2024-02-06 00:00:00")},
      {"DATETIME", number(45291 + 86399.5 / 86400, "x", true), str("2024-01-01 00:00:00")},
      {"DATETIME(6)", number(0.5 + 0.000001 / 86400, "x", true), str("1899-12-30 12:00:00.000001")},
      // In the year 9999 a serial resolves only some tens of microseconds.
      {"DATETIME", number(2958465 + 1.0 / 86400, "x", true), str("9999-12-31 00:00:01")},
      {"DATETIME", boolean(false), null()},
      // Times: hours beyond 24 where the value has them, a sign for a negative value.
      {"TIME", number(0.5, "12:00:00", true), str("12:00:00")},
      {"TIME", number(1.5, "36:00:00", true), str("36:00:00")},
      {"TIME", number(10.0 / 24 + 15.0 / 1440 + 30.0 / 86400, "10:15:30", true), str("10:15:30")},
      {"TIME", number(-0.25, "-06:00:00", true), str("-06:00:00")},
      {"TIME", number(35, "840:00:00", true), str("840:00:00")},
      {"TIME", number(0.5, "0.5"), str("12:00:00")},
      {"TIME", number(0.5729166666666, "13:45:00", true), str("13:45:00")},
      {"TIME", number(0.5 + 0.4 / 86400, "12:00:00", true), str("12:00:00")},
      {"TIME(1)", number(0.5 + 0.4 / 86400, "12:00:00", true), str("12:00:00.4")},
      {"TIME", text("25:00"), str("25:00")},
      {"TIME", boolean(true), null()},
  };
  for (const Case& c : cases) {
    const auto type = vardelo::import::parseColumnType(c.type);
    // Stops here when a type does not parse, since the optional is dereferenced next.
    ASSERT_TRUE(type) << c.type;
    EXPECT_EQ(vardelo::import::valueForColumn(*type, c.cell, c.dates), c.expected)
        << c.type << " " << c.cell.displayedText << " " << c.cell.typed.number;
  }
}

TEST(CellValue, ClockTimesOfTodaysDatesComeOutWhole) {
  // A serial of a current date holds about half a microsecond of noise; every second and
  // millisecond of a day still comes out exactly.
  for (int s = 0; s < 86400; s += 7) {
    // The whole second and its nearest neighbours a millisecond away, where wrong rounding would
    // carry into the next second or fall back to the one before.
    for (int ms : {0, 1, 999}) {
      const double serial = 45327 + (s + ms / 1000.0) / 86400;
      char expected[32];
      // Splits the second of the day in integers, free of floating point: 3661 gives 01:01:01.
      std::snprintf(expected, sizeof expected, "2024-02-05 %02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
      std::string want = expected;
      // A fraction is written with six digits, and a whole second has none at all: 1 ms gives
      // ".001000".
      if (ms) want += ms == 1 ? ".001000" : ".999000";
      ASSERT_EQ(vardelo::import::serialDateTime(serial, DateSystem::Epoch1900), want) << serial;
    }
  }
}

// Row and field are read from the message text by two separate functions, so one may be found
// without the other.
TEST(ValueWarnings, TheRowAndFieldThatTheServerNames) {
  const std::vector<std::string> fields = {"Name", "Zip", "Amount", "it's"};
  struct Case {
    const char* message;
    std::optional<std::size_t> row;
    const char* field;
  };
  // In the third message the first quoted word is the refused value, which happens to be a field's
  // name; the field is the last part of the qualified column name. 'it's' holds a quote inside its
  // quotes. A column outside the list still gives its row but an empty field, and a message
  // without a row gives neither.
  const std::vector<Case> cases = {
      {"Data truncated for column 'Zip' at row 37", 37, "Zip"},
      {"Out of range value for column 'Amount' at row 1", 1, "Amount"},
      {"Incorrect integer value: 'Name' for column `db`.`t`.`Amount` at row 2", 2, "Amount"},
      {"Data truncated for column 'it's' at row 3", 3, "it's"},
      {"Truncated incorrect DOUBLE value: 'x'", {}, ""},
      {"Data truncated for column 'Other' at row 4", 4, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vardelo::import::warningStatementRow(c.message), c.row) << c.message;
    EXPECT_EQ(vardelo::import::warningField(c.message, fields), c.field) << c.message;
  }
}
