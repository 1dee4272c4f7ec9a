// The fit rules that the check before a run and the type suggestion share: a value, as the
// value rules send it, against a column type, as a strict server stores it.
#include <gtest/gtest.h>

#include "import/value_fit.h"

using vardelo::import::SqlValue;

namespace {

SqlValue num(const char* t) { return SqlValue::number(t); }
SqlValue str(const char* t) { return SqlValue::string(t); }
SqlValue repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return SqlValue::string(text);
}

}  // namespace

TEST(ValueFit, EachTypeTakesWhatAStrictServerStores) {
  struct Case {
    const char* type;
    SqlValue value;
    const char* why;  // "" when the value fits
  };
  const std::vector<Case> cases = {
      // Integers: whole numbers within the type's range; texts the server reads as one.
      {"TINYINT", num("127"), ""},
      {"TINYINT", num("128"), "out of range"},
      {"TINYINT", num("-128"), ""},
      {"TINYINT UNSIGNED", num("255"), ""},
      {"TINYINT UNSIGNED", num("-1"), "out of range"},
      {"SMALLINT ZEROFILL", num("-1"), "out of range"},
      {"SMALLINT", num("32768"), "out of range"},
      {"MEDIUMINT", num("-8388608"), ""},
      {"INTEGER", num("2147483648"), "out of range"},
      {"INT UNSIGNED", num("4294967295"), ""},
      {"BIGINT", str("9223372036854775807"), ""},
      {"BIGINT", str("9223372036854775808"), "out of range"},
      {"BIGINT UNSIGNED", str("18446744073709551615"), ""},
      {"BIGINT", num("1e+20"), "out of range"},
      {"INTEGER", num("7.686667"), "not a whole number"},
      {"INTEGER", str(" 42 "), ""},
      {"INTEGER", str("-3"), ""},
      {"INTEGER", str("three"), "not a number"},
      {"INTEGER", str("1,001"), "not a number"},
      {"INTEGER", str(""), "not a number"},
      {"BOOLEAN", num("1"), ""},
      {"BIT(3)", num("7"), ""},
      {"BIT(3)", num("8"), "more than 3 bits"},
      {"YEAR", num("2024"), ""},
      {"YEAR", num("1900"), "outside YEAR's 1901 to 2155"},
      {"YEAR", num("2156"), "outside YEAR's 1901 to 2155"},
      // Reals: any number; DECIMAL within its precision and scale.
      {"DOUBLE", num("-1.5e+300"), ""},
      {"DOUBLE", str("12.5%"), "not a number"},
      {"DOUBLE", str("1e3"), ""},
      {"FLOAT", num("1e+39"), "out of FLOAT's range"},
      {"FLOAT(30)", num("1e+39"), ""},
      {"REAL UNSIGNED", num("-0.5"), "negative for an UNSIGNED type"},
      {"DECIMAL(10,2)", num("12345678.99"), ""},
      {"DECIMAL(10,2)", num("123456789"), "more than 8 digits before the point"},
      {"DECIMAL(10,2)", num("1.234"), "more than 2 decimals"},
      {"DECIMAL(10,2)", num("0.30000000000000004"), ""},
      {"DECIMAL", num("9999999999"), ""},
      {"NUMERIC(3,3)", num("0.999"), ""},
      {"NUMERIC(3,3)", num("1"), "more than 0 digits before the point"},
      // Dates and times: what the server accepts, within the type's range.
      {"DATE", str("2024-02-29"), ""},
      {"DATE", str("2023-02-29"), "not a date"},
      {"DATE", str("2/5/2024"), "not a date"},
      {"DATE", str("20240205"), ""},
      {"DATE", str("24-2-5"), ""},
      {"DATE", str("0000-00-00"), "not a date"},
      {"DATE", str("2024-02-05 10:30:00"), ""},
      {"DATETIME", str("2024-02-05 18:30:15.250000"), ""},
      {"DATETIME", str("2024-02-05 24:00:00"), "not a date and time"},
      {"DATETIME", str("45351.25"), "not a date and time"},
      {"TIMESTAMP", str("2038-01-19 03:14:07"), ""},
      {"TIMESTAMP", str("2038-01-19 03:14:08"), "outside TIMESTAMP's 1970 to 2038"},
      {"TIMESTAMP", str("1969-12-31"), "outside TIMESTAMP's 1970 to 2038"},
      {"TIME", str("18:30:15"), ""},
      {"TIME", str("838:59:59"), ""},
      {"TIME", str("-838:59:59"), ""},
      {"TIME", str("839:00:00"), "not a time from -838:59:59 to 838:59:59"},
      {"TIME", str("2 10:00"), ""},
      {"TIME", str("183015"), ""},
      {"TIME", str("18:61"), "not a time from -838:59:59 to 838:59:59"},
      {"TIME", str("noon"), "not a time from -838:59:59 to 838:59:59"},
      // Texts: characters for CHAR and VARCHAR, bytes of UTF-8 for the others.
      {"CHAR(1)", str("ab"), "more than 1 character"},
      {"CHAR", str("a"), ""},
      {"VARCHAR(8)", str("Grüße日本"), ""},
      {"VARCHAR(8)", str("much too long"), "more than 8 characters"},
      {"VARCHAR(3)", str("abc   "), ""},
      {"VARCHAR(250)", str(""), ""},
      {"TINYTEXT", repeated("€", 85), ""},
      {"TINYTEXT", repeated("€", 86), "more than 255 bytes"},
      {"TEXT", repeated("x", 65'536), "more than 65,535 bytes"},
      {"BLOB", repeated("x", 65'535), ""},
      {"VARCHAR(5)", repeated("€", 5), ""},
      {"VARBINARY(2)", str("é"), ""},
      {"VARBINARY(2)", str("éa"), "more than 2 bytes"},
      {"ENUM('Yes','No')", str("yes"), ""},
      {"ENUM('Yes','No')", str("2"), ""},
      {"ENUM('Yes','No')", str("Maybe"), "not one of the ENUM's members"},
      {"SET('a','b')", str("a,b"), ""},
      {"SET('a','b')", str("a,c"), "not made of the SET's members"},
      // NULL (a blank or an error cell in a typed column) fits unless the column says NOT NULL.
      {"INTEGER", SqlValue::null(), ""},
      {"DATE NOT NULL", SqlValue::null(), "empty in a NOT NULL column"},
      // Types the check does not know: the server decides.
      {"JSON", str("{not json"), ""},
      {"INET6", str("x"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- " + c.value.text);
    const auto type = vardelo::import::parseColumnType(c.type);
    ASSERT_TRUE(type);
    EXPECT_EQ(vardelo::import::unfitReason(*type, c.value).value_or(""), c.why);
  }
}
