// Number format codes to their parsed sections: tokens, literals and what the section shows.
#include <cctype>
#include <charconv>

#include "workbook/format/number_format_sections.h"

namespace vardelo::workbook::format_detail {

namespace {

// How many spaces stand for the width of a character after "_" (wider letters take more).
int blankWidth(unsigned char c) {
  // Indexed by the character's code less 32, so the 96 entries must stay in ASCII order. The ")"
  // of "_)" is code 41, entry 9, and gives one space.
  static constexpr std::uint8_t kWidths[96] = {1, 1, 1, 2, 2, 3, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1,   // space to /
                                               2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2,   // 0 to ?
                                               3, 2, 2, 2, 2, 2, 2, 3, 2, 1, 2, 2, 2, 3, 3, 3,   // @ to O
                                               2, 3, 2, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1, 1, 2, 2,   // P to _
                                               1, 2, 2, 2, 2, 2, 1, 2, 2, 1, 1, 2, 1, 3, 2, 2,   // ` to o
                                               2, 2, 1, 2, 1, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 1};  // p to DEL
  // Control characters take no room, and this test also keeps the index below from going negative.
  if (c < 32) return 0;
  // A byte from 128 up is part of a longer UTF-8 character, which counts as two spaces whatever it
  // is.
  return c < 128 ? kWidths[c - 32] : 2;
}

// Stores the text at the end of s.literals and returns a token that refers to it by offset and
// length, because a pointer would not survive the string growing. The token is not added to
// s.tokens: the caller places it, which lets the analysis steps overwrite a token where it stands.
Token makeLiteral(Section& s, std::string_view text) {
  Token t(Kind::Literal);
  t.begin = std::uint16_t(s.literals.size());
  t.length = std::uint16_t(text.size());
  s.literals.append(text);
  return t;
}

// Adds literal text to the section, lengthening the last token where possible. Plain characters
// arrive one at a time, so "kg" becomes one token of length 2 rather than two tokens.
void addLiteral(Section& s, std::string_view text) {
  // The code is at most kMaxCode bytes and literals only come from it, so 16 bits suffice.
  auto& tokens = s.tokens;
  // Merging needs the last token's text to end exactly where s.literals ends; otherwise the longer
  // length would take in text that belongs to another token.
  if (!tokens.empty() && tokens.back().kind == Kind::Literal &&
      tokens.back().begin + tokens.back().length == s.literals.size()) {
    tokens.back().length = std::uint16_t(tokens.back().length + text.size());
    s.literals.append(text);
  } else {
    tokens.push_back(makeLiteral(s, text));
  }
}

// Declared early because the two functions call each other: tokenize() hands bracket contents to
// parseBracket(), which tokenizes a fixed code for the system formats. Those fixed codes hold no
// brackets, so the recursion stops there.
void tokenize(std::string_view code, Section& s);

// Takes the text between "[" and "]" and either sets a property of the section or adds tokens to
// it. The order of the tests matters: "$-F800" and "$-F400" must be caught before the general "$"
// case, which would read them as a locale.
void parseBracket(std::string_view inner, Section& s) {
  if (inner.empty()) return;
  const char c0 = inner[0];
  if (inner == "$-F800" || inner == "$-f800") {
    // The system's long date: the en-US one.
    tokenize("dddd, mmmm d, yyyy", s);
    // Set only after the nested tokenize() call, whose loop stops as soon as this flag is true.
    // Once set, it also ends the outer loop, so the rest of the section's code is ignored.
    s.systemFormat = true;
    return;
  }
  if (inner == "$-F400" || inner == "$-f400") {
    tokenize("hh:mm:ss AM/PM", s);
    s.systemFormat = true;
    return;
  }
  if (c0 == '$') {
    // Currency and locale: "[$€-407]" shows "€"; "[$-409]" shows nothing. The locale's
    // language names the months and weekdays.
    std::string_view sym = inner.substr(1);
    const std::size_t dash = sym.find('-');
    if (dash != std::string_view::npos) {
      const std::string_view tag = sym.substr(dash + 1);
      std::uint32_t lcid = 0;
      const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), lcid, 16);
      // The tag counts only when all of it is a hexadecimal number; otherwise the section's LCID
      // stays as it was. The mask keeps the low 16 bits, so "1010409" gives 0x0409.
      if (ec == std::errc() && end == tag.data() + tag.size()) s.lcid = lcid & 0xFFFF;
      sym = sym.substr(0, dash);
    }
    // "[$-409]" leaves no symbol, and an empty literal token would come between tokens whose
    // neighbours the analysis looks at.
    if (!sym.empty()) addLiteral(s, sym);
    return;
  }
  // A condition such as "[>=100]": the two-character operators are tried first, so this gives
  // Op::Ge with operand 100, and not Op::Gt followed by "=100".
  if (c0 == '<' || c0 == '>' || c0 == '=') {
    std::size_t i = 1;
    if (c0 == '<' && i < inner.size() && inner[i] == '=') {
      s.op = Op::Le;
      ++i;
    } else if (c0 == '<' && i < inner.size() && inner[i] == '>') {
      s.op = Op::Ne;
      ++i;
    } else if (c0 == '>' && i < inner.size() && inner[i] == '=') {
      s.op = Op::Ge;
      ++i;
    } else s.op = c0 == '<' ? Op::Lt : c0 == '>' ? Op::Gt : Op::Eq;
    // The copy supplies the terminating null that strtod needs and a string_view lacks. Text that
    // is not a number gives the operand 0.
    std::string number(inner.substr(i));
    char* end = nullptr;
    s.operand = std::strtod(number.c_str(), &end);
    return;
  }
  const char lower = char(std::tolower(static_cast<unsigned char>(c0)));
  if (lower == 'h' || lower == 'm' || lower == 's') {
    bool same = true;
    // The whole bracket must repeat one letter: "[mm]" is elapsed minutes, while "[Magenta]"
    // starts with the same letter but falls through and is ignored.
    for (char c : inner) same = same && std::tolower(static_cast<unsigned char>(c)) == lower;
    if (same) {
      Token t(Kind::Elapsed);
      t.ch = lower;
      // The count has eight bits, so a longer run is held at 255 instead of wrapping round.
      t.count = std::uint8_t(std::min<std::size_t>(inner.size(), 255));
      s.tokens.push_back(t);
      return;
    }
  }
  // Colours, [DBNum], [NatNum] and the like change nothing in the text.
}

// Splits one section's code into tokens from left to right, without judging what points, commas or
// "m" mean; analyseDate() and analyseNumber() settle that with the neighbours in view. Quotes and
// escapes are handled first, so letters inside them never become date parts, and whatever no test
// claims ends as literal text.
void tokenize(std::string_view code, Section& s) {
  auto& tokens = s.tokens;
  std::size_t i = 0;
  while (i < code.size() && !s.systemFormat) {
    const char c = code[i];
    switch (c) {
      case '"': {
        const std::size_t end = code.find('"', i + 1);
        // An unclosed quote takes the rest of the code as its text, and the index then lands past
        // the end, which finishes the loop.
        const std::size_t stop = end == std::string_view::npos ? code.size() : end;
        addLiteral(s, code.substr(i + 1, stop - i - 1));
        i = stop + 1;
        continue;
      }
      case '\\':
        // The escaped character is taken with all its UTF-8 bytes. A backslash at the very end has
        // nothing to escape and is dropped.
        if (i + 1 < code.size()) {
          std::size_t len = 1;
          while (i + 1 + len < code.size() && (code[i + 1 + len] & 0xC0) == 0x80) ++len;
          addLiteral(s, code.substr(i + 1, len));
          i += 1 + len;
        } else {
          ++i;
        }
        continue;
      case '_': {
        // Room for the width of the next character, in spaces; numbers get it, texts not.
        Token t(Kind::Blank);
        t.count = std::uint8_t(i + 1 < code.size() ? blankWidth(static_cast<unsigned char>(code[i + 1])) : 0);
        tokens.push_back(t);
        // Steps over the measured character too, so that "_)" leaves one space and no ")".
        i += 2;
        while (i < code.size() && (code[i] & 0xC0) == 0x80) ++i;
        continue;
      }
      case '*':
        // Repeat to fill the column: without a column width there is nothing to fill.
        i += 2;
        while (i < code.size() && (code[i] & 0xC0) == 0x80) ++i;
        continue;
      case '[': {
        const std::size_t end = code.find(']', i + 1);
        // A bracket that never closes is shown as it is, with everything after it. splitSections()
        // agrees: it finds no further ";" after such a bracket.
        if (end == std::string_view::npos) {
          addLiteral(s, code.substr(i));
          return;
        }
        parseBracket(code.substr(i + 1, end - i - 1), s);
        i = end + 1;
        continue;
      }
      case '0':
      case '#':
      case '?': {
        Token t(Kind::Digit);
        // Each placeholder is a token of its own and keeps its character, since the renderers
        // treat a missing digit differently: "0" shows a zero, "?" a space and "#" nothing.
        t.ch = c;
        tokens.push_back(t);
        ++i;
        continue;
      }
      case '.':
        tokens.push_back(Token(Kind::Point));
        ++i;
        continue;
      case ',':
        tokens.push_back(Token(Kind::Comma));
        ++i;
        continue;
      case '%':
        tokens.push_back(Token(Kind::Percent));
        ++i;
        continue;
      case '/':
        tokens.push_back(Token(Kind::Slash));
        ++i;
        continue;
      case '@':
        tokens.push_back(Token(Kind::At));
        ++i;
        continue;
      default: break;
    }
    // Without a sign right after it, "E" is no exponent and goes on to become literal text. The
    // flag records "+", which makes the renderer write a plus before exponents that are not
    // negative.
    if ((c == 'E' || c == 'e') && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
      Token t(Kind::Exponent);
      t.flag = code[i + 1] == '+';
      tokens.push_back(t);
      i += 2;
      continue;
    }
    if (startsWithNoCase(code, i, "general")) {
      tokens.push_back(Token(Kind::General));
      i += 7;
      continue;
    }
    // "AM/PM" shows the long markers, "A/P" the short ones; the case of the "a" decides theirs.
    // The reference shows "A/P" in small letters, but the format's published behaviour is A or
    // P for "A/P" and a or p for "a/p", and we follow that.
    const bool longMarker = startsWithNoCase(code, i, "am/pm");
    // Must come before the date letters, or the "m" of "AM/PM" would be read as a month and its
    // "/" as a fraction bar.
    if (longMarker || startsWithNoCase(code, i, "a/p")) {
      Token t(Kind::AmPm);
      t.ch = longMarker ? 'L' : 'S';
      t.flag = c == 'a';
      tokens.push_back(t);
      i += longMarker ? 5 : 3;
      continue;
    }
    const char lower = char(std::tolower(static_cast<unsigned char>(c)));
    Kind dateKind = Kind::Literal;
    switch (lower) {
      case 'y': dateKind = Kind::Year; break;
      case 'm': dateKind = Kind::Month; break;
      case 'd': dateKind = Kind::Day; break;
      case 'h': dateKind = Kind::Hour; break;
      case 's': dateKind = Kind::Second; break;
      default: break;
    }
    // A run of one letter in either case is one token whose count selects the form: "yyyy" is Year
    // with count 4. Every "m" run starts as Month, and analyseDate() later turns some into Minute.
    if (dateKind != Kind::Literal) {
      std::size_t j = i;
      while (j < code.size() && std::tolower(static_cast<unsigned char>(code[j])) == lower) ++j;
      Token t{dateKind};
      t.count = std::uint8_t(std::min<std::size_t>(j - i, 255));
      tokens.push_back(t);
      i = j;
      continue;
    }
    std::size_t len = 1;
    while (i + len < code.size() && (code[i + len] & 0xC0) == 0x80) ++len;
    addLiteral(s, code.substr(i, len));
    i += len;
  }
}

// Minute is listed although tokenize() never produces it, because analyseDate() calls this while
// it is changing months into minutes. SecondFraction is not listed, so the search for a
// neighbouring part passes over it.
bool isDatePart(Kind k) {
  return k == Kind::Year || k == Kind::Month || k == Kind::Minute || k == Kind::Day || k == Kind::Hour ||
         k == Kind::Second || k == Kind::AmPm || k == Kind::Elapsed;
}

// Whether the section's month name stands with a day of the month, as LibreOffice decides
// it: a day anywhere in the section, and no text but blanks touching the first name.
bool monthBesideDay(const Section& s) {
  const auto& t = s.tokens;
  bool day = false, name = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Only "d" and "dd" show the day of the month; "ddd" and longer are weekday names and do not
    // count.
    if (t[i].kind == Kind::Day && t[i].count <= 2) day = true;
    if (t[i].kind != Kind::Month || t[i].count < 3 || name) continue;
    name = true;
    const bool textAfter = i + 1 < t.size() && t[i + 1].kind == Kind::Literal && t[i + 1].length > 0 &&
                           textOf(s, t[i + 1]).front() != ' ';
    const bool textBefore = i > 0 && t[i - 1].kind == Kind::Literal && t[i - 1].length > 0 &&
                            textOf(s, t[i - 1]).back() != ' ';
    // In "d mmmm" only a space touches the name, so the result is true; in "d-mmmm" the "-"
    // touches it and the name keeps its standalone form.
    if (textAfter || textBefore) return false;
  }
  return day && name;
}

// Rewrites a date section's tokens in three steps that depend on their order: number symbols
// become second fractions or literals, then each "m" is settled as month or minutes, and last the
// month's form is chosen, which must not mistake minutes for a month.
void analyseDate(Section& s) {
  auto& t = s.tokens;
  std::vector<Token> out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    Token tok = t[i];
    if (tok.kind == Kind::Point && i + 1 < t.size() && t[i + 1].kind == Kind::Digit && t[i + 1].ch == '0') {
      // ".0", ".00", ".000" after seconds: fractions of a second.
      int n = 0;
      std::size_t j = i + 1;
      while (j < t.size() && t[j].kind == Kind::Digit && t[j].ch == '0') {
        ++n;
        ++j;
      }
      Token f(Kind::SecondFraction);
      // Three places are the most the renderers' scale tables cover. Further zeros are still
      // consumed, so "ss.00000" shows three decimals and no stray zeros.
      f.count = std::uint8_t(std::min(n, 3));
      // The section keeps its longest fraction; the renderers count time in that unit and cut each
      // shorter fraction down from it.
      s.secondDigits = std::max(s.secondDigits, int(f.count));
      out.push_back(f);
      i = j - 1;
      continue;
    }
    switch (tok.kind) {
      // A point without a "0" after it is plain text here, as in "dd.mm.yyyy".
      case Kind::Point: tok = makeLiteral(s, "."); break;
      case Kind::Comma: tok = makeLiteral(s, ","); break;
      case Kind::Slash: tok = makeLiteral(s, "/"); break;
      case Kind::Percent: tok = makeLiteral(s, "%"); break;
      case Kind::Digit: tok = makeLiteral(s, std::string_view(&t[i].ch, 1)); break;
      // Noted for the whole section, so renderDate() uses the 12-hour clock even for an hour that
      // stands before the marker.
      case Kind::AmPm: s.ampm = true; break;
      default: break;
    }
    out.push_back(tok);
  }
  // "m" after an hour or before a second is minutes.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].kind != Kind::Month) continue;
    bool minute = false;
    // Only the nearest date part on each side decides. In "yyyy-mm-dd hh:mm" the first "mm" has a
    // year before it and a day after it and stays a month; the second follows an hour and becomes
    // minutes.
    for (std::size_t j = i; j-- > 0;) {
      if (!isDatePart(out[j].kind)) continue;
      minute = out[j].kind == Kind::Hour || (out[j].kind == Kind::Elapsed && out[j].ch == 'h');
      break;
    }
    for (std::size_t j = i + 1; !minute && j < out.size(); ++j) {
      if (!isDatePart(out[j].kind)) continue;
      minute = out[j].kind == Kind::Second || (out[j].kind == Kind::Elapsed && out[j].ch == 's');
      break;
    }
    if (minute) out[i].kind = Kind::Minute;
  }
  s.tokens = std::move(out);
  s.monthBesideDay = monthBesideDay(s);
}

// Counts the placeholders of a number section and settles its commas, points and exponents. A
// slash with a placeholder right before it makes the section a fraction and ends the analysis
// early; otherwise one pass moves from the integer part to the decimals and the exponent, never
// back.
void analyseNumber(Section& s) {
  auto& t = s.tokens;
  enum Region { Int, Frac, Exp, Num, Den } region = Int;
  std::size_t slash = t.size();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].kind == Kind::Slash) {
      slash = i;
      break;
    }
  }
  if (slash < t.size()) {
    // A fraction: [integer] numerator/denominator. The numerator is the run of placeholders
    // right before the slash; placeholders before it (apart from a literal) are the integer.
    std::size_t numStart = slash;
    while (numStart > 0 && t[numStart - 1].kind == Kind::Digit) --numStart;
    if (numStart < slash) {
      s.fraction = true;
      s.numDigits = int(slash - numStart);
      for (std::size_t i = 0; i < numStart; ++i) {
        if (t[i].kind == Kind::Digit) ++s.intDigits;
      }
      std::size_t j = slash + 1;
      if (j < t.size() && t[j].kind == Kind::Literal && t[j].length > 0 && textOf(s, t[j])[0] >= '1' &&
          textOf(s, t[j])[0] <= '9') {
        // A fixed denominator such as "/8" or "/100": its digits are literals and zeros.
        int den = 0;
        // "/100" arrives as the literal "1" and two "0" placeholders, so den goes 1, 10, 100.
        // Stopping once it reaches 100000 keeps it at 999999 at most, well inside an int.
        while (j < t.size() && den < 100000) {
          if (t[j].kind == Kind::Digit && t[j].ch == '0') {
            den *= 10;
            // Erased so that the denominator is not shown a second time as trailing text. The next
            // token moves into place j, so j does not advance.
            t.erase(t.begin() + std::ptrdiff_t(j));
            continue;
          }
          if (t[j].kind != Kind::Literal) break;
          const std::string_view lit = textOf(s, t[j]);
          std::size_t k = 0;
          while (k < lit.size() && std::isdigit(static_cast<unsigned char>(lit[k])) && den < 100000) {
            den = den * 10 + (lit[k] - '0');
            ++k;
          }
          // Cuts the digits off the front of the literal and keeps the rest: "8 kg" gives the
          // denominator 8 and leaves " kg" to show after the fraction.
          t[j].begin = std::uint16_t(t[j].begin + k);
          t[j].length = std::uint16_t(t[j].length - k);
          if (t[j].length > 0) break;
          t.erase(t.begin() + std::ptrdiff_t(j));
        }
        s.fixedDenominator = den;
      } else {
        while (j < t.size() && t[j].kind == Kind::Digit) {
          ++s.denDigits;
          ++j;
        }
      }
      // The early return below skips the pass that counts percent signs for other numbers, so they
      // are counted here.
      for (auto& tok : t) {
        if (tok.kind == Kind::Percent) ++s.percent;
      }
      s.digits = true;
      return;
    }
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    // The reference stays valid while the token is overwritten because makeLiteral() adds to the
    // literals and not to the token list.
    Token& tok = t[i];
    switch (tok.kind) {
      case Kind::Digit:
        s.digits = true;
        if (region == Int) ++s.intDigits;
        else if (region == Frac) ++s.fracDigits;
        else ++s.expDigits;
        break;
      case Kind::Point:
        // Only the first point, and only before an exponent, is the decimal point; later ones
        // become the text ".", which is not replaced by the separator.
        if (region == Int) region = Frac;
        else tok = makeLiteral(s, ".");
        break;
      case Kind::Exponent:
        if (region == Exp) {
          tok = makeLiteral(s, tok.flag ? "E+" : "E-");
          break;
        }
        region = Exp;
        s.exponent = true;
        break;
      case Kind::Percent: ++s.percent; break;
      case Kind::Comma: {
        const bool digitBefore = i > 0 && t[i - 1].kind == Kind::Digit;
        bool digitAfter = i + 1 < t.size() && t[i + 1].kind == Kind::Digit;
        // A comma between integer placeholders turns on grouping for the whole integer part; the
        // renderer then groups by threes wherever the comma stood.
        if (region == Int && digitAfter && s.intDigits > 0) {
          s.grouping = true;
          break;
        }
        // Commas right after the last placeholder of the number divide it by 1000 each.
        std::size_t j = i;
        while (j < t.size() && t[j].kind == Kind::Comma) ++j;
        bool moreDigits = false;
        for (std::size_t k = j; k < t.size() && !moreDigits; ++k) {
          moreDigits = t[k].kind == Kind::Digit && (region != Int || t[k].kind != Kind::Point);
          if (t[k].kind == Kind::Point || t[k].kind == Kind::Exponent) break;
        }
        // Each comma of a trailing run adds one division, so "0,," has scale 2 and shows 1234567
        // as 1. The same holds just before the point: "0,.0" shows 1500 as 1.5.
        if ((digitBefore || (i > 0 && t[i - 1].kind == Kind::Comma)) && !moreDigits) {
          ++s.scale;
          break;
        }
        // Any other comma is text and must become a literal, as the number renderers skip Comma
        // tokens.
        tok = makeLiteral(s, ",");
        break;
      }
      default: break;
    }
  }
  if (!s.digits && !s.general) {
    // A section of literals only, such as "-" or "zero".
  }
}

}  // namespace

// The word must be given in lower case, since only the text is folded, and i must not exceed
// s.size(), or the subtraction wraps round.
bool startsWithNoCase(std::string_view s, std::size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(s[i + k])) != word[k]) return false;
  }
  return true;
}

// The view points into s.literals, so it must not be kept across a call that adds a literal.
std::string_view textOf(const Section& s, const Token& t) {
  return std::string_view(s.literals).substr(t.begin, t.length);
}

// Turns one section's code into its tokens and properties. The kinds present are noted before the
// analysis rewrites tokens, and one date part anywhere makes the whole section a date, where "0"
// and "#" are then mostly plain text.
Section parseSection(std::string_view code) {
  Section s;
  tokenize(code, s);
  for (const auto& tok : s.tokens) {
    if (isDatePart(tok.kind)) s.date = true;
    if (tok.kind == Kind::At) s.text = true;
    if (tok.kind == Kind::General) s.general = true;
  }
  if (s.date) analyseDate(s);
  else analyseNumber(s);
  return s;
}

// Cuts a code at each ";" that is not quoted, bracketed or escaped. The parts are views into the
// code, so they last only as long as its text. There is at least one part: an empty code gives one
// empty part and "0;;" gives three.
std::vector<std::string_view> splitSections(std::string_view code) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool quoted = false, bracket = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (bracket) {
      if (c == ']') bracket = false;
      continue;
    }
    // The byte after a backslash, "_" or "*" is skipped, so an escaped ";" does not split and an
    // escaped quote does not open a text, matching how tokenize() reads them.
    if (c == '"') quoted = true;
    else if (c == '[') bracket = true;
    else if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == ';') {
      parts.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last section has no ";" after it and is added here, even when empty.
  parts.push_back(code.substr(start));
  return parts;
}
}  // namespace vardelo::workbook::format_detail
