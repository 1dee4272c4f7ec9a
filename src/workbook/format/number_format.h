#pragma once
// Number formats: a format code is parsed once into a NumberFormat, which then turns values
// into the text a spreadsheet shows (en-US conventions, no column-width effects).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/workbook.h"

namespace vardelo::workbook {

// The characters a number's digits are written with: its decimal point and the separator of
// its thousands (UTF-8). A format code's '.' and ',' stand for these.
struct NumberSeparators {
  char point = '.';
  std::string_view group = ",";
  bool operator==(const NumberSeparators&) const = default;
};

class NumberFormat {
 public:
  // Never fails: what a code does not say is shown as literal text.
  explicit NumberFormat(std::string_view code = "General", NumberSeparators separators = {});
  ~NumberFormat();
  NumberFormat(const NumberFormat&);
  NumberFormat(NumberFormat&&) noexcept;
  NumberFormat& operator=(const NumberFormat&);
  NumberFormat& operator=(NumberFormat&&) noexcept;

  void appendNumber(double value, DateSystem dates, std::string& out) const;
  void appendText(std::string_view text, std::string& out) const;
  bool isGeneral() const { return general_; }
  // Whether a positive number is shown as a date, a time or both.
  bool showsDateTime() const;

  struct Token;
  struct Section;

 private:
  const Section* sectionFor(double value, bool& showMinus) const;

  std::vector<Section> sections_;
  NumberSeparators separators_;
  int textSection_ = -1;
  bool conditional_ = false;
  bool general_ = false;
};

// A cell shows at most this many characters; longer displayed texts are cut there.
inline constexpr std::size_t kMaxCellCharacters = 32767;
// Cuts what was appended to out from `start` on to kMaxCellCharacters UTF-8 characters.
void limitToCellLength(std::string& out, std::size_t start);

// The code of a format that a workbook uses by number without storing it.
std::string_view builtInFormatCode(std::uint16_t index);

// A number as General shows it: at most 15 significant digits, scientific for very large or
// very small magnitudes.
void appendGeneral(double value, std::string& out);
// The shortest text that reads back as the same double.
void appendShortest(double value, std::string& out);

// The fraction closest to x >= 0 with a denominator from 1 to maxDenominator; of two equally
// close ones, the one with the smaller denominator.
struct Fraction {
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
  bool operator==(const Fraction&) const = default;
};
Fraction closestFraction(double x, std::int64_t maxDenominator);

// The pure form: format code, value and date system to text.
std::string formatNumber(std::string_view code, double value, DateSystem dates = DateSystem::Epoch1900);

}  // namespace vardelo::workbook
