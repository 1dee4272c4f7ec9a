#pragma once
// OpenDocument number styles (number:number-style, date-style, time-style, ...) turned into
// the format codes that NumberFormat renders, so that a cell of an .ods shows what it shows
// in an .xlsx with the same format.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/format/number_format.h"
#include "workbook/odf/ods_default_dates.h"

namespace vardelo::workbook {

class OdsNumberStyles {
 public:
  // Fed the elements inside office:styles and office:automatic-styles, by local name.
  void startElement(std::string_view name, const char** attributes);
  void endElement(std::string_view name);
  void characters(std::string_view text);

  // The format code of a cell style (style:style of the table-cell family, following its
  // parents), "General" when it has none.
  std::string cellFormatCode(const std::string& cellStyle) const;
  // The separators its numbers are written with: those of the data style's language;
  // en-US's where it names none.
  NumberSeparators cellSeparators(const std::string& cellStyle) const;

 private:
  struct NumberStyle {
    std::string code;
    bool text = false;                                      // a text-style: its code is the text section
    NumberSeparators separators;
    std::vector<std::pair<std::string, std::string>> maps;  // condition, style name
  };
  struct CellStyle {
    std::string parent, dataStyle;
  };
  std::string dataStyleCode(const std::string& name, int depth) const;
  // The data style a cell style names, following its parents; empty for none.
  const std::string& dataStyleOf(const std::string& cellStyle) const;
  void startDateStyle(const char** attributes);
  void endDateStyle();

  // The conditions a style's maps may add: a format has four sections, the last the style's own.
  static constexpr std::size_t kMostConditions = 3;

  std::map<std::string, NumberStyle> numberStyles_;
  // The codes of styles with conditions, by name and depth, once made.
  mutable std::map<std::pair<std::string, int>, std::string> codes_;
  std::map<std::string, CellStyle> cellStyles_;
  std::string defaultDataStyle_;
  // The style being read.
  std::string name_;
  NumberStyle current_;
  std::string kind_;  // its element: number-style, date-style, ...
  std::string literal_;
  bool inStyle_ = false, inLiteral_ = false, inCurrency_ = false, inNumber_ = false;
  // The number element being read: where its code starts, its integer placeholders, the rest
  // of its code, and the texts embedded among its digits (digits to their right, text).
  struct NumberElement {
    std::size_t start = 0;
    std::string integer, rest;
    std::vector<std::pair<int, std::string>> texts;
  };
  NumberElement number_;
  bool elapsed_ = false;  // a time-style whose first unit counts past its clock's range
  // A date-style: its parts, whether it is the locale's own (automatic-order, format-source),
  // and the LCID whose names it shows (0 English).
  DateStyleParts dateParts_;
  bool localeOrder_ = false, fromLanguage_ = false, enUs_ = true;
  std::uint32_t lcid_ = 0;
};

}  // namespace vardelo::workbook
