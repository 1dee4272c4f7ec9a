#pragma once
// The parsed form of a number format code, shared by the parser and the renderer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/format/number_format.h"

namespace vardelo::workbook {

enum class Kind : std::uint8_t {
  Literal,
  Blank,
  Digit,
  Point,
  Comma,
  Percent,
  Exponent,
  Slash,
  At,
  General,
  Year,
  Month,
  Minute,
  Day,
  Hour,
  Second,
  AmPm,
  Elapsed,
  SecondFraction,
  Fill
};

// Small on purpose: a format code of n characters makes up to n tokens.
struct NumberFormat::Token {
  explicit Token(Kind k) : kind(k) {}
  Kind kind;
  char ch = 0;              // placeholder '0' '#' '?'; elapsed unit 'h' 'm' 's'; AM/PM 'L' or 'S'
  bool flag = false;        // Exponent: "E+"; AmPm: lower case
  std::uint8_t count = 1;   // letters in a date part, digits of a second fraction, blank width
  std::uint16_t begin = 0;  // Literal: its text in the section's literals
  std::uint16_t length = 0;
};

enum class Op : std::uint8_t { None, Lt, Le, Gt, Ge, Eq, Ne };

struct NumberFormat::Section {
  std::vector<Token> tokens;
  std::string literals;  // the text of every Literal token
  Op op = Op::None;
  double operand = 0;
  bool date = false;
  bool text = false;     // holds '@'
  bool digits = false;   // holds a digit placeholder
  bool general = false;  // holds "General"
  bool grouping = false;
  bool exponent = false;
  bool fraction = false;
  bool ampm = false;
  bool systemFormat = false;  // the rest of the code is replaced by the system's format
  // The locale tag's LCID ("[$-407]"), whose language names the months and weekdays; 0 none.
  std::uint32_t lcid = 0;
  // The decimal point and thousands' separator its digits are written with.
  NumberSeparators separators;
  // A month name shown with the day of the month, which some languages inflect.
  bool monthBesideDay = false;
  int percent = 0;
  int scale = 0;  // trailing commas: divide by 1000 each
  int intDigits = 0, fracDigits = 0, expDigits = 0;
  int secondDigits = 0;
  int fixedDenominator = 0;
  int numDigits = 0, denDigits = 0;

  bool matches(double v) const {
    switch (op) {
      case Op::None: return true;
      case Op::Lt: return v < operand;
      case Op::Le: return v <= operand;
      case Op::Gt: return v > operand;
      case Op::Ge: return v >= operand;
      case Op::Eq: return v == operand;
      case Op::Ne: return v != operand;
    }
    return true;
  }
};

namespace format_detail {

using Token = NumberFormat::Token;
using Section = NumberFormat::Section;

// Longer codes are cut here; no spreadsheet program writes codes anywhere near this long.
constexpr std::size_t kMaxCode = 4096;

bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view word);
std::string_view textOf(const Section& s, const Token& t);
// One section of a code (the text between two unquoted ";").
Section parseSection(std::string_view code);
std::vector<std::string_view> splitSections(std::string_view code);

}  // namespace format_detail
}  // namespace vardelo::workbook
