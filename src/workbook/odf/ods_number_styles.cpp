#include "workbook/odf/ods_number_styles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workbook/format/date_names.h"
#include "workbook/format/number_format_sections.h"
#include "workbook/zip/xml_reader.h"

namespace vardelo::workbook {

namespace {

int intAttribute(const char** attributes, std::string_view name, int fallback) {
  const char* v = xmlAttribute(attributes, name);
  if (!v) return fallback;
  const long n = std::strtol(v, nullptr, 10);
  return n < 0 ? 0 : n > 30 ? 30 : int(n);
}

bool isLong(const char** attributes) {
  const char* v = xmlAttribute(attributes, "style");
  return v && std::strcmp(v, "long") == 0;
}

DatePart numberPart(const char** attributes) { return isLong(attributes) ? DatePart::Long : DatePart::Short; }

bool attributeIs(const char** attributes, std::string_view name, std::string_view value) {
  const char* v = xmlAttribute(attributes, name);
  return v && v == value;
}

// Text that a format code shows as it is.
void appendLiteral(std::string_view text, bool percentStyle, std::string& code) {
  for (char c : text) {
    if (c == '%' && percentStyle) {
      code += '%';
    } else if (c == '"') {
      code += "\\\"";
    } else {
      code += '"';
      code += c;
      code += '"';
    }
  }
}

// "value()>=0" to "[>=0]"; "" when it is not a comparison of the value.
std::string conditionCode(std::string_view condition) {
  if (condition.rfind("value()", 0) != 0) return {};
  condition.remove_prefix(7);
  std::string out = "[";
  for (char c : condition) {
    if (c != ' ') out += c;
  }
  if (out.size() < 3) return {};
  if (out.compare(0, 3, "[!=") == 0) out.replace(0, 3, "[<>");
  return out + "]";
}

// The separators a language writes numbers with, for the languages whose decimal point is a
// comma; a country where the language writes a point is named beside it.
NumberSeparators separatorsOf(const char* language, const char* country) {
  if (!language) return {};
  const std::string_view l = language, c = country ? country : "";
  static constexpr std::string_view kDotGroup[] = {"de", "es", "it", "nl", "pt", "da", "id", "tr", "el", "ro",
                                                   "ca", "hr", "sl", "sr", "is", "vi", "gl", "eu", "mk", "az"};
  static constexpr std::string_view kBlankGroup[] = {"ru", "pl", "cs", "sk", "sv", "fi", "nb", "nn", "no", "uk",
                                                     "hu", "bg", "lt", "lv", "et", "be", "kk", "ka", "hy"};
  // Switzerland and Liechtenstein write a point in every language, as do the Americas' Spanish
  // of these countries.
  if (c == "CH" || c == "LI" || (l == "es" && (c == "MX" || c == "US" || c == "PR" || c == "DO" || c == "GT" ||
                                               c == "HN" || c == "NI" || c == "PA" || c == "SV" || c == "PE")))
    return {};
  if (l == "fr") return {',', "\u202F"};
  for (const std::string_view dot : kDotGroup)
    if (l == dot) return {',', "."};
  for (const std::string_view blank : kBlankGroup)
    if (l == blank) return {',', "\u00A0"};
  return {};
}

// The integer placeholders with each text at its position: the number of digits to its right.
std::string embeddedInteger(std::string integer, const std::vector<std::pair<int, std::string>>& texts,
                            bool percentStyle) {
  const auto digits = [&] { return int(std::count_if(integer.begin(), integer.end(), [](char c) { return c == '0' || c == '#'; })); };
  std::string out;
  int farthest = 0;
  for (const auto& text : texts) farthest = std::max(farthest, text.first);
  // A text left of every digit placeholder stands before as many more.
  while (digits() < farthest && integer.size() < 64) integer.insert(integer.begin(), '#');
  int placed = 0;
  for (std::size_t i = integer.size(); i-- > 0;) {
    const bool digit = integer[i] == '0' || integer[i] == '#';
    for (auto text = texts.rbegin(); digit && text != texts.rend(); ++text) {
      if (text->first != placed) continue;
      std::string literal;
      appendLiteral(text->second, percentStyle, literal);
      out.insert(0, literal);
    }
    out.insert(out.begin(), integer[i]);
    placed += digit;
  }
  for (const auto& text : texts) {
    if (text.first < placed) continue;
    std::string literal;
    appendLiteral(text.second, percentStyle, literal);
    out.insert(0, literal);
  }
  return out;
}

}  // namespace

void OdsNumberStyles::startElement(std::string_view name, const char** attributes) {
  if (!inStyle_) {
    if (name == "number-style" || name == "currency-style" || name == "percentage-style" || name == "date-style" ||
        name == "time-style" || name == "boolean-style" || name == "text-style") {
      const char* n = xmlAttribute(attributes, "name");
      inStyle_ = true;
      name_ = n ? n : "";
      kind_ = std::string(name);
      current_ = NumberStyle{};
      current_.text = name == "text-style";
      // The style's language, not its currency symbol's, says how its numbers are written.
      current_.separators = separatorsOf(xmlAttribute(attributes, "language"), xmlAttribute(attributes, "country"));
      const char* truncate = xmlAttribute(attributes, "truncate-on-overflow");
      elapsed_ = name == "time-style" && truncate && std::strcmp(truncate, "false") == 0;
      if (name == "boolean-style") current_.code = "\"TRUE\";\"TRUE\";\"FALSE\"";
      if (name == "date-style") startDateStyle(attributes);
    } else if (name == "style" || name == "default-style") {
      const char* family = xmlAttribute(attributes, "family");
      if (!family || std::strcmp(family, "table-cell") != 0) return;
      const char* data = xmlAttribute(attributes, "data-style-name");
      if (name == "default-style") {
        if (data) defaultDataStyle_ = data;
        return;
      }
      const char* n = xmlAttribute(attributes, "name");
      const char* parent = xmlAttribute(attributes, "parent-style-name");
      if (n) cellStyles_[n] = CellStyle{parent ? parent : "", data ? data : ""};
      codes_.clear();
    }
    return;
  }
  std::string& code = current_.code;
  if (name == "number" && !xmlAttribute(attributes, "decimal-places") && !xmlAttribute(attributes, "grouping")) {
    code += "General";  // how the standard format is written: no places given
  } else if (name == "number") {
    const int decimals = intAttribute(attributes, "decimal-places", 0);
    // A replacement of the decimals ("1.--") stands for whole numbers alone; others show
    // every decimal place, whatever the fewest places say.
    const int fewest = xmlAttribute(attributes, "decimal-replacement")
                           ? decimals
                           : intAttribute(attributes, "min-decimal-places", decimals);
    const int minDecimals = std::min(decimals, fewest);
    const int minInteger = intAttribute(attributes, "min-integer-digits", 1);
    const char* grouping = xmlAttribute(attributes, "grouping");
    std::string integer(std::size_t(minInteger), '0');
    if (grouping && std::strcmp(grouping, "true") == 0) {
      while (integer.size() < 4) integer.insert(integer.begin(), '#');
      integer.insert(integer.size() - 3, ",");
    } else if (integer.empty()) {
      integer = "#";
    }
    // Texts embedded among the integer digits come inside the element: its code is made at
    // its end.
    number_ = {code.size(), integer, "", {}};
    if (decimals > 0)
      number_.rest += "." + std::string(std::size_t(minDecimals), '0') + std::string(std::size_t(decimals - minDecimals), '#');
    // A display factor of 1000, 1000000, ... is a comma after the number for each thousand.
    if (const char* factor = xmlAttribute(attributes, "display-factor")) {
      for (double f = std::strtod(factor, nullptr); f >= 999.5 && number_.rest.size() < 4096; f /= 1000)
        number_.rest += ',';
    }
    inNumber_ = true;
    code += integer + number_.rest;
  } else if (name == "embedded-text" && inNumber_) {
    number_.texts.emplace_back(intAttribute(attributes, "position", 0), "");
    inLiteral_ = true;
    literal_.clear();
  } else if (name == "scientific-number") {
    const int decimals = intAttribute(attributes, "decimal-places", 0);
    const int minInteger = std::max(1, intAttribute(attributes, "min-integer-digits", 1));
    // An exponent in steps of three (engineering) is written with as many integer places.
    const int interval = intAttribute(attributes, "exponent-interval", 1);
    if (interval > minInteger) code += std::string(std::size_t(interval - minInteger), '#');
    code += std::string(std::size_t(minInteger), '0');
    if (decimals > 0) code += "." + std::string(std::size_t(decimals), '0');
    code += "E+" + std::string(std::size_t(std::max(1, intAttribute(attributes, "min-exponent-digits", 2))), '0');
  } else if (name == "fraction") {
    const char* integer = xmlAttribute(attributes, "min-integer-digits");
    if (integer)
      code += (std::atoi(integer) > 0 ? std::string(std::size_t(std::atoi(integer) > 30 ? 30 : std::atoi(integer)), '0')
                                      : "#") +
              " ";
    code += std::string(std::size_t(std::max(1, intAttribute(attributes, "min-numerator-digits", 1))), '?') + "/";
    const char* denominator = xmlAttribute(attributes, "denominator-value");
    if (denominator) code += std::to_string(std::atoi(denominator));
    else code += std::string(std::size_t(std::max(1, intAttribute(attributes, "min-denominator-digits", 1))), '?');
  } else if (name == "text" || name == "currency-symbol") {
    inLiteral_ = true;
    inCurrency_ = name == "currency-symbol";
    literal_.clear();
  } else if (name == "text-content") {
    code += "@";
  } else if (name == "day") {
    code += isLong(attributes) ? "dd" : "d";
    dateParts_.day = numberPart(attributes);
  } else if (name == "month") {
    const char* textual = xmlAttribute(attributes, "textual");
    const bool words = textual && std::strcmp(textual, "true") == 0;
    code += words ? (isLong(attributes) ? "mmmm" : "mmm") : (isLong(attributes) ? "mm" : "m");
    dateParts_.month = !words ? numberPart(attributes) : isLong(attributes) ? DatePart::LongName : DatePart::ShortName;
  } else if (name == "year") {
    code += isLong(attributes) ? "yyyy" : "yy";
    dateParts_.year = numberPart(attributes);
  } else if (name == "day-of-week") {
    code += isLong(attributes) ? "dddd" : "ddd";
    dateParts_.weekday = numberPart(attributes);
  } else if (name == "hours" || name == "minutes" || name == "seconds") {
    (name == "hours" ? dateParts_.hours : name == "minutes" ? dateParts_.minutes : dateParts_.seconds) =
        numberPart(attributes);
    std::string unit(isLong(attributes) ? 2 : 1, name[0]);
    // The first unit of a duration counts past its clock's range ([h]:mm, [mm]:ss).
    if (elapsed_) unit = "[" + unit + "]";
    elapsed_ = false;
    code += unit;
    const int decimals = name == "seconds" ? intAttribute(attributes, "decimal-places", 0) : 0;
    if (decimals > 0) code += "." + std::string(std::size_t(decimals), '0');
  } else if (name == "am-pm") {
    code += "AM/PM";
  } else if (name == "era" || name == "quarter" || name == "week-of-year" || name == "text-content" ||
             name == "fill-character") {
    dateParts_.other = true;
  } else if (name == "map") {
    const char* condition = xmlAttribute(attributes, "condition");
    const char* apply = xmlAttribute(attributes, "apply-style-name");
    // A format has three conditional sections at most; more, each applying a style that has
    // as many again, would make a code of their product's length.
    if (condition && apply && current_.maps.size() < kMostConditions) current_.maps.emplace_back(condition, apply);
  }
}

void OdsNumberStyles::startDateStyle(const char** attributes) {
  dateParts_ = DateStyleParts{};
  localeOrder_ = attributeIs(attributes, "automatic-order", "true");
  fromLanguage_ = attributeIs(attributes, "format-source", "language");
  const char* language = xmlAttribute(attributes, "language");
  const char* country = xmlAttribute(attributes, "country");
  enUs_ = !language || (std::strcmp(language, "en") == 0 && (!country || std::strcmp(country, "US") == 0));
  lcid_ = language ? lcidOfLanguage(language) : 0;
}

void OdsNumberStyles::endDateStyle() {
  // The reference runs in en-US: a style of the locale's own order shows en-US's format of its
  // parts. A style of another language keeps its order, with that language's names.
  if (enUs_ && (localeOrder_ || fromLanguage_)) {
    if (const auto code = enUsDateCode(dateParts_, fromLanguage_)) {
      current_.code = *code;
      return;
    }
  }
  if (lcid_ != 0) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "[$-%X]", unsigned(lcid_));
    current_.code.insert(0, tag);
  }
}

void OdsNumberStyles::endElement(std::string_view name) {
  if (!inStyle_) return;
  if (inLiteral_ && name == "embedded-text") {
    inLiteral_ = false;
    number_.texts.back().second = literal_;
    return;
  }
  if (inNumber_ && name == "number") {
    inNumber_ = false;
    if (number_.texts.empty()) return;
    current_.code.resize(number_.start);
    current_.code += embeddedInteger(number_.integer, number_.texts, kind_ == "percentage-style") + number_.rest;
    return;
  }
  if (inLiteral_ && (name == "text" || name == "currency-symbol")) {
    inLiteral_ = false;
    appendLiteral(literal_, kind_ == "percentage-style" && !inCurrency_, current_.code);
    return;
  }
  if (name == kind_) {
    inStyle_ = false;
    if (kind_ == "date-style") endDateStyle();
    // A format reads the first kMaxCode bytes of its code: the rest, however long its texts,
    // need not be carried into every code this style is part of.
    if (current_.code.size() > format_detail::kMaxCode) current_.code.resize(format_detail::kMaxCode);
    if (!name_.empty()) numberStyles_[name_] = std::move(current_);
    codes_.clear();
  }
}

void OdsNumberStyles::characters(std::string_view text) {
  if (inLiteral_) literal_.append(text);
}

std::string OdsNumberStyles::dataStyleCode(const std::string& name, int depth) const {
  const auto it = numberStyles_.find(name);
  if (it == numberStyles_.end() || depth > 4) return "General";
  const NumberStyle& style = it->second;
  if (style.maps.empty()) return style.code.empty() ? "General" : style.code;
  // A style reached through several conditions, or by many cell styles, is made once.
  const auto known = codes_.find({name, depth});
  if (known != codes_.end()) return known->second;
  // Conditions become sections: ">=0" alone is the usual positive;negative pair, ">0" with
  // "<0" the positive;negative;zero triple; other conditions keep their brackets.
  std::string numeric;
  // A style that is part of a set may be empty on purpose: that section shows nothing.
  const std::size_t count = style.maps.size();
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [condition, apply] = style.maps[i];
    const auto sub = numberStyles_.find(apply);
    const std::string code = sub == numberStyles_.end() ? "General"
                             : sub->second.maps.empty() ? sub->second.code
                                                        : dataStyleCode(apply, depth + 1);
    const std::string c = conditionCode(condition);
    if (i > 0) numeric += ";";
    const bool usual = (i == 0 && (c == "[>=0]" || (c == "[>0]" && count == 2))) || (i == 1 && c == "[<0]");
    if (!usual) numeric += c;
    numeric += code;
  }
  std::string made = numeric + ";" + style.code;
  if (made.size() > format_detail::kMaxCode) made.resize(format_detail::kMaxCode);
  return codes_.emplace(std::make_pair(name, depth), std::move(made)).first->second;
}

const std::string& OdsNumberStyles::dataStyleOf(const std::string& cellStyle) const {
  const std::string* name = &cellStyle;
  for (int depth = 0; depth < 16; ++depth) {
    const auto it = cellStyles_.find(*name);
    if (it == cellStyles_.end()) break;
    if (!it->second.dataStyle.empty()) return it->second.dataStyle;
    name = &it->second.parent;
  }
  return defaultDataStyle_;
}

std::string OdsNumberStyles::cellFormatCode(const std::string& cellStyle) const {
  const std::string& data = dataStyleOf(cellStyle);
  return data.empty() ? "General" : dataStyleCode(data, 0);
}

NumberSeparators OdsNumberStyles::cellSeparators(const std::string& cellStyle) const {
  const auto it = numberStyles_.find(dataStyleOf(cellStyle));
  return it == numberStyles_.end() ? NumberSeparators{} : it->second.separators;
}

}  // namespace vardelo::workbook
