// Parsed number formats applied to values: the digits, dates and texts a cell shows.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "workbook/format/date_names.h"
#include "workbook/format/number_format_sections.h"

namespace vardelo::workbook {

using namespace format_detail;

namespace {

// ---------------------------------------------------------------- decimal digits of a double

// value = 0.d1 d2 ... dn * 10^exp10, no trailing zeros; n == 0 means zero.
struct Decimal {
  char d[24];
  int n = 0;
  int exp10 = 0;
};

// Keeps `keep` significant digits, rounding half away from zero.
Decimal roundDigits(Decimal x, int keep) {
  if (keep >= x.n) return x;
  if (keep < 0) return Decimal{};
  const bool up = x.d[keep] >= '5';
  x.n = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && x.d[i] == '9') --i;
    if (i < 0) {
      x.d[0] = '1';
      x.n = 1;
      ++x.exp10;
      return x;
    }
    ++x.d[i];
    x.n = i + 1;
  }
  while (x.n > 0 && x.d[x.n - 1] == '0') --x.n;
  return x;
}

// A double holds every whole number below 2^53 exactly.
constexpr double kExactIntegers = 9007199254740992.0;

Decimal toDecimal(double v) {  // v >= 0, finite
  Decimal r;
  if (v == 0) return r;
  if (v < kExactIntegers && v == std::floor(v)) {
    auto [end, ec] = std::to_chars(r.d, r.d + sizeof r.d, static_cast<std::int64_t>(v));
    r.n = int(end - r.d);
    r.exp10 = r.n;
  } else {
    char buf[40];
    // The shortest digits that read back as v: spreadsheet programs round these, not the
    // exact binary value (1.26805 shows as 1.2681 although the double is a little below).
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    *end = 0;
    const char* e = std::strchr(buf, 'e');
    r.d[0] = buf[0];
    r.n = 1;
    for (const char* p = buf + 2; p < e && r.n < 17; ++p) r.d[r.n++] = *p;
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    r.exp10 = exponent + 1;
  }
  while (r.n > 0 && r.d[r.n - 1] == '0') --r.n;
  return r;
}

// The significant digits a value shows at most: 15, as spreadsheet programs round, except
// that a whole number a double holds exactly shows all its digits, and the largest double
// shows the 17 that read back as it (15 would round it past the largest).
int significantLimit(double a) {
  if (a == std::numeric_limits<double>::max()) return 17;
  if (a < kExactIntegers && a == std::floor(a)) return 16;
  return 15;
}

// Rounds to `decimals` places after the point, and never shows more significant digits than
// significantLimit() (the rest are zeros).
Decimal roundPlaces(const Decimal& x, int decimals, int limit = 15) {
  if (x.n == 0) return x;
  const int keep = std::min(x.exp10 + decimals, limit);
  if (keep < 0) return Decimal{};
  if (keep == 0) {
    if (x.d[0] >= '5') {
      Decimal r;
      r.d[0] = '1';
      r.n = 1;
      r.exp10 = x.exp10 + 1;
      return r;
    }
    return Decimal{};
  }
  return roundDigits(x, keep);
}

char digitAt(const Decimal& x, int i) { return i >= 0 && i < x.n ? x.d[i] : '0'; }

void appendExponent(std::string& out, int e, int minDigits, bool plus) {
  if (e < 0) {
    out.push_back('-');
    e = -e;
  } else if (plus) {
    out.push_back('+');
  }
  char buf[12];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, e);
  for (int i = int(end - buf); i < minDigits; ++i) out.push_back('0');
  out.append(buf, end);
}

// ---------------------------------------------------------------- dates

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {  // days since 1970-01-01
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

// The first character of a name, whole in UTF-8 ("ú" of "únor" takes two bytes).
void appendFirstCharacter(std::string& out, std::string_view name) {
  std::size_t length = name.empty() ? 0 : 1;
  while (length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) ++length;
  out.append(name.substr(0, length));
}

void appendInt(std::string& out, std::int64_t v, int minDigits) {
  char buf[24];
  bool negative = v < 0;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, negative ? -v : v);
  if (negative) out.push_back('-');
  for (int i = int(end - buf); i < minDigits; ++i) out.push_back('0');
  out.append(buf, end);
}

// A fraction of a second kept to `digits` places, shown to `shown` of them (cut, as a clock is).
void appendSecondFraction(std::string& out, std::int64_t fraction, int digits, int shown) {
  out.push_back('.');
  for (int k = digits; k > shown; --k) fraction /= 10;
  appendInt(out, fraction, shown);
}

void appendAmPm(std::string& out, const NumberFormat::Token& tok, bool pm) {
  if (tok.ch == 'L') out.append(tok.flag ? (pm ? "pm" : "am") : (pm ? "PM" : "AM"));
  else out.push_back(tok.flag ? (pm ? 'p' : 'a') : (pm ? 'P' : 'A'));
}

// ---------------------------------------------------------------- rendering

void appendDecimalDigits(const Decimal& x, std::string& out) {  // x is not zero
  if (x.exp10 <= 0) {
    out.append("0.");
    out.append(std::size_t(-x.exp10), '0');
    out.append(x.d, std::size_t(x.n));
  } else if (x.n <= x.exp10) {
    out.append(x.d, std::size_t(x.n));
    out.append(std::size_t(x.exp10 - x.n), '0');
  } else {
    out.append(x.d, std::size_t(x.exp10));
    out.push_back('.');
    out.append(x.d + x.exp10, std::size_t(x.n - x.exp10));
  }
}

void renderInteger(const Section& s, std::size_t end, const char* digits, int count, std::string& out) {
  // Fills the integer placeholders from the right; the leftmost takes every digit left over.
  std::string rev;
  int pos = count;  // digits still to place, taken from digits[pos - 1] leftwards
  int placed = 0;
  int seen = 0;
  for (std::size_t i = end; i-- > 0;) {
    const Token& tok = s.tokens[i];
    if (tok.kind == Kind::Digit) {
      ++seen;
      const bool leftmost = seen == s.intDigits;
      auto put = [&](char ch) {
        // Written backwards, as the digits are.
        if (s.grouping && placed > 0 && placed % 3 == 0) rev.append(s.separators.group.rbegin(), s.separators.group.rend());
        rev.push_back(ch);
        ++placed;
      };
      if (pos > 0) {
        put(digits[--pos]);
        while (leftmost && pos > 0) put(digits[--pos]);
      } else if (tok.ch == '0') {
        put('0');
      } else if (tok.ch == '?') {
        rev.push_back(' ');
      }
    } else if (tok.kind == Kind::Literal) {
      const std::string_view text = textOf(s, tok);
      rev.append(text.rbegin(), text.rend());
    } else if (tok.kind == Kind::Blank) {
      rev.append(std::size_t(tok.count), ' ');
    } else if (tok.kind == Kind::Percent) {
      rev.push_back('%');
    } else if (tok.kind == Kind::General) {
      // no value of its own inside a number pattern
    }
  }
  if (s.intDigits == 0) {
    // No placeholder before the point: the integer part is dropped only when it is zero.
    std::string lead(digits, std::size_t(count));
    out.append(lead);
  }
  out.append(rev.rbegin(), rev.rend());
}

void renderFixed(const Section& s, double v, std::string& out) {
  const Decimal x = roundPlaces(toDecimal(v), s.fracDigits, significantLimit(v));
  char intBuf[400];
  int intCount = 0;
  for (int i = 0; i < x.exp10 && intCount < int(sizeof intBuf); ++i) intBuf[intCount++] = digitAt(x, i);
  std::size_t end = 0;
  while (end < s.tokens.size() && s.tokens[end].kind != Kind::Point) ++end;
  renderInteger(s, end, intBuf, intCount, out);
  if (end == s.tokens.size()) return;
  // Fraction placeholders: '0' always shows a digit, '#' drops trailing zeros, '?' pads them.
  int lastSignificant = -1;
  for (int k = 0; k < s.fracDigits; ++k) {
    if (digitAt(x, x.exp10 + k) != '0') lastSignificant = k;
  }
  // No point when only '#' placeholders follow it and they show nothing ("#0.#" shows 1000
  // as "1000"), as the reference spreadsheet has it.
  bool pointShows = lastSignificant >= 0;
  for (std::size_t i = end; i < s.tokens.size() && !pointShows; ++i) {
    pointShows = s.tokens[i].kind == Kind::Digit && s.tokens[i].ch != '#';
  }
  int k = 0;
  for (std::size_t i = end; i < s.tokens.size(); ++i) {
    const Token& tok = s.tokens[i];
    switch (tok.kind) {
      case Kind::Point:
        if (pointShows) out.push_back(s.separators.point);
        break;
      case Kind::Digit:
        if (k <= lastSignificant || tok.ch == '0') out.push_back(digitAt(x, x.exp10 + k));
        else if (tok.ch == '?') out.push_back(' ');
        ++k;
        break;
      case Kind::Literal: out.append(textOf(s, tok)); break;
      case Kind::Blank: out.append(std::size_t(tok.count), ' '); break;
      case Kind::Percent: out.push_back('%'); break;
      default: break;
    }
  }
}

void renderScientific(const Section& s, double v, std::string& out) {
  Decimal x = toDecimal(v);
  const int intDigits = std::max(1, s.intDigits);
  bool engineering = false;
  for (const auto& tok : s.tokens) {
    if (tok.kind == Kind::Digit) {
      engineering = tok.ch == '#' && intDigits > 1;
      break;
    }
  }
  auto exponentFor = [&](int firstDigitExp) {
    if (engineering) {
      int q = firstDigitExp >= 0 ? firstDigitExp / intDigits : -((-firstDigitExp + intDigits - 1) / intDigits);
      return q * intDigits;
    }
    return firstDigitExp - (intDigits - 1);
  };
  int e = 0;
  if (x.n > 0) {
    e = exponentFor(x.exp10 - 1);
    const int before = x.exp10;
    x = roundDigits(x, std::min((x.exp10 - 1 - e + 1) + s.fracDigits, 15));
    if (x.exp10 != before) e = exponentFor(x.exp10 - 1);
  }
  const int mantissaInt = x.n > 0 ? x.exp10 - e : 0;
  char intBuf[32];
  int intCount = 0;
  for (int i = 0; i < mantissaInt && intCount < int(sizeof intBuf); ++i) intBuf[intCount++] = digitAt(x, i);
  std::size_t end = 0;
  while (end < s.tokens.size() && s.tokens[end].kind != Kind::Point && s.tokens[end].kind != Kind::Exponent) ++end;
  renderInteger(s, end, intBuf, intCount, out);
  int k = 0;
  bool inExp = false, expDone = false;
  bool plus = false;
  int lastSignificant = -1;
  for (int j = 0; j < s.fracDigits; ++j) {
    if (digitAt(x, mantissaInt + j) != '0') lastSignificant = j;
  }
  for (std::size_t i = end; i < s.tokens.size(); ++i) {
    const Token& tok = s.tokens[i];
    switch (tok.kind) {
      case Kind::Point: out.push_back(s.separators.point); break;
      case Kind::Exponent:
        inExp = true;
        plus = tok.flag;
        out.push_back('E');
        break;
      case Kind::Digit:
        if (inExp) {
          if (!expDone) appendExponent(out, x.n > 0 ? e : 0, s.expDigits, plus);
          expDone = true;
        } else {
          if (k <= lastSignificant || tok.ch == '0') out.push_back(digitAt(x, mantissaInt + k));
          else if (tok.ch == '?') out.push_back(' ');
          ++k;
        }
        break;
      case Kind::Literal: out.append(textOf(s, tok)); break;
      case Kind::Blank: out.append(std::size_t(tok.count), ' '); break;
      case Kind::Percent: out.push_back('%'); break;
      default: break;
    }
  }
  if (inExp && !expDone) appendExponent(out, x.n > 0 ? e : 0, 0, plus);
}

}  // namespace

Fraction closestFraction(double x, std::int64_t maxDenominator) {
  // The best approximations of x are its continued fraction's convergents and the
  // semiconvergents between two of them, so a few steps replace trying every denominator.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;  // the last two convergents, p1/q1 the newer
  double rest = x;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(rest);
    if (whole > 1e15) break;
    const auto a = static_cast<std::int64_t>(whole);
    if (q1 > 0 && a > (maxDenominator - q0) / q1) {
      // The next convergent's denominator is too large: the largest semiconvergent that
      // fits may still be closer. Equally close, the smaller denominator wins.
      const std::int64_t k = (maxDenominator - q0) / q1;
      const std::int64_t ps = p0 + k * p1, qs = q0 + k * q1;
      const double errConvergent = std::fabs(x - double(p1) / double(q1));
      const double errSemi = std::fabs(x - double(ps) / double(qs));
      if (k > 0 && errSemi < errConvergent - 1e-12) return {ps, qs};
      return {p1, q1};
    }
    const std::int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double frac = rest - whole;
    if (frac < 1e-12 || std::fabs(x - double(p1) / double(q1)) < 1e-15) break;
    rest = 1 / frac;
  }
  return {p1, q1};
}

namespace {

// Returns whether the fraction shows a value other than zero.
bool renderFraction(const Section& s, double v, std::string& out) {
  double whole = 0, part = v;
  if (s.intDigits > 0) {
    whole = std::floor(v);
    part = v - whole;
  }
  std::int64_t num = 0, den = 1;
  if (s.fixedDenominator > 0) {
    den = s.fixedDenominator;
    // The nearer of the two fractions around the value, the lower one when both are as near,
    // measured as the reference measures it: in doubles, after the division.
    const double below = std::floor(part * double(den));
    const bool up = (below + 1) / double(den) - part < part - below / double(den);
    num = static_cast<std::int64_t>(below) + (up ? 1 : 0);
  } else {
    const int maxDen = s.denDigits >= 4 ? 9999 : s.denDigits == 3 ? 999 : s.denDigits == 2 ? 99 : 9;
    const Fraction f = closestFraction(part, maxDen);
    num = f.numerator;
    den = f.denominator;
  }
  if (s.intDigits > 0 && num == den) {
    whole += 1;
    num = 0;
  }
  if (s.intDigits == 0 && v > 9.2e18) num = 0;  // beyond what a fraction can show
  // Placeholder texts: integer, numerator, denominator.
  std::string wholeText, numText, denText;
  if (s.intDigits > 0) {
    if (whole != 0 || num == 0) {
      Decimal x = toDecimal(whole);
      for (int i = 0; i < x.exp10; ++i) wholeText.push_back(digitAt(x, i));
      if (wholeText.empty()) wholeText = "0";  // nothing else would show
    }
  }
  const bool hideFraction = num == 0 && s.intDigits > 0;
  const bool nonZero = num != 0 || whole != 0;
  if (!hideFraction) {
    numText = std::to_string(num);
    denText = std::to_string(den);
  }
  std::size_t slash = 0;
  while (slash < s.tokens.size() && s.tokens[slash].kind != Kind::Slash) ++slash;
  std::size_t numStart = slash;
  while (numStart > 0 && s.tokens[numStart - 1].kind == Kind::Digit) --numStart;
  // Integer part.
  if (s.intDigits > 0) {
    std::string digits = wholeText;
    renderInteger(s, numStart, digits.data(), int(digits.size()), out);
    if (wholeText.empty() && !hideFraction) {
      // "# ?/?" for a value below one shows no integer, only the space before the fraction.
    }
  } else {
    for (std::size_t i = 0; i < numStart; ++i) {
      if (s.tokens[i].kind == Kind::Literal) out.append(textOf(s, s.tokens[i]));
      else if (s.tokens[i].kind == Kind::Blank) out.append(std::size_t(s.tokens[i].count), ' ');
    }
  }
  // Numerator, right-aligned in its placeholders.
  const int numPad = s.numDigits - int(numText.size());
  for (int i = 0; i < numPad; ++i) {
    const char ph = s.tokens[numStart + std::size_t(i)].ch;
    if (hideFraction || ph == '?') out.push_back(' ');
    else if (ph == '0') out.push_back('0');
  }
  out.append(numText);
  out.push_back(hideFraction ? ' ' : '/');
  std::size_t i = slash + 1;
  if (s.fixedDenominator > 0) {
    if (!hideFraction) out.append(denText);
  } else {
    out.append(hideFraction ? std::string() : denText);
    const int denPad = s.denDigits - int(denText.size());
    for (int k = 0; k < denPad || (hideFraction && k < s.denDigits); ++k) {
      const char ph = s.tokens[slash + 1 + std::size_t(std::min(k, s.denDigits - 1))].ch;
      if (hideFraction || ph == '?') out.push_back(' ');
      else if (ph == '0') out.push_back('0');
    }
    i = slash + 1 + std::size_t(s.denDigits);
  }
  for (; i < s.tokens.size(); ++i) {
    if (s.tokens[i].kind == Kind::Literal) out.append(textOf(s, s.tokens[i]));
    else if (s.tokens[i].kind == Kind::Blank) out.append(std::size_t(s.tokens[i].count), ' ');
    else if (s.tokens[i].kind == Kind::Percent) out.push_back('%');
  }
  return nonZero;
}

// A duration with an elapsed unit ([h], [mm], [ss]) and no date: whether the section is one.
bool isElapsedTime(const Section& s) {
  bool elapsed = false;
  for (const Token& tok : s.tokens) {
    if (tok.kind == Kind::Year || tok.kind == Kind::Month || tok.kind == Kind::Day) return false;
    elapsed = elapsed || tok.kind == Kind::Elapsed;
  }
  return elapsed;
}

// Shows a duration of a >= 0 days, rounded to the last unit shown. The largest bracketed unit
// counts the whole duration and the units below it what is left over; a unit above it (the
// hours of "hh[mm]") shows zero, as the reference shows it. Returns whether anything but zero
// is shown, so that the caller may put a minus before it.
bool renderElapsed(const Section& s, double a, std::string& out) {
  static constexpr std::int64_t kScale[] = {1, 10, 100, 1000};
  const std::int64_t perSecond = kScale[s.secondDigits];
  const double scaled = std::round(a * 86400.0 * double(perSecond));
  if (!(scaled < 9.0e18)) return false;
  const auto units = std::int64_t(scaled);
  const std::int64_t total = units / perSecond, fraction = units % perSecond;
  char largest = 's';
  for (const Token& tok : s.tokens) {
    if (tok.kind == Kind::Elapsed && (tok.ch == 'h' || (tok.ch == 'm' && largest == 's'))) largest = tok.ch;
  }
  const std::int64_t hours = largest == 'h' ? total / 3600 : 0;
  const std::int64_t minutes = largest == 'h' ? total / 60 % 60 : largest == 'm' ? total / 60 : 0;
  const std::int64_t seconds = largest == 's' ? total : total % 60;
  for (const Token& tok : s.tokens) {
    switch (tok.kind) {
      case Kind::Literal: out.append(textOf(s, tok)); break;
      case Kind::Blank: out.append(std::size_t(tok.count), ' '); break;
      case Kind::Hour: appendInt(out, hours, std::min(int(tok.count), 2)); break;
      case Kind::Minute: appendInt(out, minutes, std::min(int(tok.count), 2)); break;
      case Kind::Second: appendInt(out, seconds, std::min(int(tok.count), 2)); break;
      case Kind::Elapsed:
        appendInt(out, tok.ch == 'h' ? hours : tok.ch == 'm' ? minutes : seconds, tok.count);
        break;
      case Kind::SecondFraction: appendSecondFraction(out, fraction, s.secondDigits, tok.count); break;
      case Kind::AmPm: {
        appendAmPm(out, tok, hours % 24 >= 12);
        break;
      }
      default: break;
    }
  }
  return units != 0;
}

bool renderDate(const Section& s, double v, DateSystem dates, std::string& out) {
  // The last date shown is 9999-12-31, serial 2958465 (and less in the 1904 system).
  if (!std::isfinite(v) || std::fabs(v) >= 2958466) return false;
  static constexpr std::int64_t kScale[] = {1, 10, 100, 1000};
  const std::int64_t perSecond = kScale[s.secondDigits];
  const std::int64_t perDay = 86400 * perSecond;
  // A clock time is cut to the last unit it shows, not rounded (23:59:59.9 shows 23:59:59,
  // 59:59.95 under mm:ss.0 shows 59:59.9), after the product is taken to 15 significant
  // digits so that a value meant as a whole unit is not cut below it. Durations ([h], [mm])
  // are rounded. A date with a clock is the exception at midnight: a time of day that rounds
  // to a whole day shows the next day at 00:00:00, as the reference shows it.
  const double scaled = v * double(perDay);
  bool duration = false, hasDate = false, hasClock = false;
  for (const Token& tok : s.tokens) {
    duration = duration || tok.kind == Kind::Elapsed;
    hasDate = hasDate || tok.kind == Kind::Year || tok.kind == Kind::Month || tok.kind == Kind::Day;
    hasClock = hasClock || tok.kind == Kind::Hour || tok.kind == Kind::Minute || tok.kind == Kind::Second ||
               tok.kind == Kind::SecondFraction || tok.kind == Kind::AmPm;
  }
  std::int64_t units;
  if (duration) {
    units = std::llround(scaled);
  } else if (std::fabs(scaled) < 1) {
    units = std::llround(scaled);
  } else {
    // The fifteen digits are counted in whole steps of 10^-k and cut with integers: a
    // multiplication back into a double can land a hair below a whole second, which for a
    // serial before day 0 would floor to the second (and day) before.
    const int k = 14 - int(std::floor(std::log10(std::fabs(scaled))));
    if (k <= 0) {
      units = std::int64_t(scaled);
    } else {
      std::int64_t step = 1;
      for (int i = 0; i < k; ++i) step *= 10;
      const std::int64_t steps = std::llround(scaled * double(step));
      units = steps / step - (steps % step < 0 ? 1 : 0);
    }
    if (hasDate && hasClock) {
      const double day = std::floor(v);
      if (std::llround((v - day) * double(perDay)) >= perDay) units = (std::int64_t(day) + 1) * perDay;
    }
  }
  std::int64_t days = units / perDay;
  std::int64_t rem = units % perDay;
  if (rem < 0) {
    rem += perDay;
    --days;
  }
  const std::int64_t fraction = rem % perSecond;
  const std::int64_t secOfDay = rem / perSecond;
  const int hour = int(secOfDay / 3600), minute = int(secOfDay / 60 % 60), second = int(secOfDay % 60);
  // Day 0 is 1899-12-30 (the 1900 system as LibreOffice counts it) or 1904-01-01.
  const std::int64_t epoch = dates == DateSystem::Epoch1904 ? -24107 : -25569;
  int year, month, day;
  civilFromDays(days + epoch, year, month, day);
  const std::int64_t weekday = ((days + epoch) % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday
  const DateNames& names = dateNamesFor(s.lcid);
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    const Token& tok = s.tokens[i];
    switch (tok.kind) {
      case Kind::Literal: out.append(textOf(s, tok)); break;
      case Kind::Blank: out.append(std::size_t(tok.count), ' '); break;
      case Kind::Year:
        if (tok.count <= 2) appendInt(out, ((year % 100) + 100) % 100, 2);
        else appendInt(out, year, 4);
        break;
      case Kind::Month:
        if (tok.count <= 2) appendInt(out, month, tok.count);
        else if (tok.count == 3) out.append(names.shortMonths[month - 1]);
        else if (tok.count == 5) appendFirstCharacter(out, names.months[month - 1]);
        else out.append(names.month(month - 1, s.monthBesideDay));
        break;
      case Kind::Day:
        if (tok.count <= 2) appendInt(out, day, tok.count);
        else if (tok.count == 3) out.append(names.shortDays[weekday]);
        else out.append(names.days[weekday]);
        break;
      case Kind::Hour: {
        int h = hour;
        if (s.ampm) h = h % 12 == 0 ? 12 : h % 12;
        appendInt(out, h, std::min(int(tok.count), 2));
        break;
      }
      case Kind::Minute: appendInt(out, minute, std::min(int(tok.count), 2)); break;
      case Kind::Second: appendInt(out, second, std::min(int(tok.count), 2)); break;
      case Kind::SecondFraction: appendSecondFraction(out, fraction, s.secondDigits, tok.count); break;
      case Kind::AmPm: {
        appendAmPm(out, tok, hour >= 12);
        break;
      }
      case Kind::Elapsed: {
        const std::int64_t totalSeconds = days * 86400 + secOfDay;
        // The largest elapsed unit counts everything; the smaller ones what is left over.
        bool largest = true;
        for (std::size_t j = 0; j < s.tokens.size(); ++j) {
          const Token& o = s.tokens[j];
          if (j == i) continue;
          if ((o.kind == Kind::Elapsed && ((o.ch == 'h' && tok.ch != 'h') || (o.ch == 'm' && tok.ch == 's'))) ||
              (o.kind == Kind::Hour && tok.ch != 'h') || (o.kind == Kind::Minute && tok.ch == 's')) {
            largest = false;
          }
        }
        std::int64_t value;
        if (tok.ch == 'h') value = totalSeconds / 3600;
        else if (tok.ch == 'm') value = largest ? totalSeconds / 60 : totalSeconds / 60 % 60;
        else value = largest ? totalSeconds : totalSeconds % 60;
        appendInt(out, value, tok.count);
        break;
      }
      default: break;
    }
  }
  return true;
}

bool allZeroDigits(std::string_view text) {
  for (char c : text) {
    if (c >= '1' && c <= '9') return false;
  }
  return true;
}

// General, with the decimal point the number is written with.
void appendGeneralWith(const NumberSeparators& separators, double v, std::string& out) {
  const std::size_t start = out.size();
  appendGeneral(v, out);
  if (separators.point != '.') std::replace(out.begin() + std::ptrdiff_t(start), out.end(), '.', separators.point);
}

// A number in a text-format cell: as General, except that past 10^15 the reference writes
// E notation with all fifteen digits and a two-digit exponent (1.00000000000000E+20).
void appendUnderTextFormat(double v, std::string& out) {
  const double a = std::fabs(v);
  if (!std::isfinite(v) || a <= 1e15) {
    appendGeneral(v, out);
    return;
  }
  if (v < 0) out.push_back('-');
  const Decimal x = roundDigits(toDecimal(a), 15);
  out.push_back(x.d[0]);
  out.push_back('.');
  for (int i = 1; i < 15; ++i) out.push_back(digitAt(x, i));
  out.push_back('E');
  appendExponent(out, x.exp10 - 1, 2, true);
}

// Returns false when the section shows v as zero (digits of nothing but zeros, or a fraction
// of nothing), which then takes no minus sign.
bool renderSection(const Section& s, double v, DateSystem dates, std::string& out) {
  if (s.date) {
    if (!renderDate(s, v, dates, out)) appendGeneral(v, out);
    return true;
  }
  const std::size_t start = out.size();
  if (!s.digits) {
    // Literals with General or '@' standing for the number, or literals alone.
    for (const auto& tok : s.tokens) {
      if (tok.kind == Kind::Literal) out.append(textOf(s, tok));
      else if (tok.kind == Kind::Blank) out.append(std::size_t(tok.count), ' ');
      else if (tok.kind == Kind::General) appendGeneralWith(s.separators, v, out);
      else if (tok.kind == Kind::At) appendUnderTextFormat(v, out);
      else if (tok.kind == Kind::Percent) out.push_back('%');
      else if (tok.kind == Kind::Point) out.push_back('.');
      else if (tok.kind == Kind::Comma) out.push_back(',');
    }
    return true;
  }
  for (int i = 0; i < s.percent; ++i) v *= 100;
  for (int i = 0; i < s.scale; ++i) v /= 1000;
  if (!std::isfinite(v)) {
    appendGeneral(v, out);
    return true;
  }
  // Denominators of more digits than a fraction search can serve show the number as General.
  if (s.fraction && s.denDigits > 7) {
    appendGeneralWith(s.separators, v, out);
    return true;
  }
  if (s.fraction) return renderFraction(s, v, out);
  if (s.exponent) renderScientific(s, v, out);
  else renderFixed(s, v, out);
  return !allZeroDigits(std::string_view(out).substr(start));
}

}  // namespace

NumberFormat::~NumberFormat() = default;
NumberFormat::NumberFormat(const NumberFormat&) = default;
NumberFormat::NumberFormat(NumberFormat&&) noexcept = default;
NumberFormat& NumberFormat::operator=(const NumberFormat&) = default;
NumberFormat& NumberFormat::operator=(NumberFormat&&) noexcept = default;

NumberFormat::NumberFormat(std::string_view code, NumberSeparators separators) : separators_(separators) {
  if (code.empty() || (code.size() == 7 && startsWithNoCase(code, 0, "general"))) {
    general_ = true;
    return;
  }
  auto parts = splitSections(code.substr(0, kMaxCode));
  if (parts.size() > 4) parts.resize(4);
  for (auto part : parts) {
    sections_.push_back(parseSection(part));
    sections_.back().separators = separators;
  }
  if (sections_.size() == 4) {
    textSection_ = 3;
  } else if (sections_.size() > 1 && sections_.back().text) {
    textSection_ = int(sections_.size()) - 1;
  } else if (sections_.size() == 1 && sections_[0].text && !sections_[0].digits && !sections_[0].date) {
    textSection_ = 0;
  }
  for (const auto& s : sections_) {
    if (s.op != Op::None) conditional_ = true;
  }
}

namespace {

bool conditionHolds(Op op, double operand, double v) {
  NumberFormat::Section s;
  s.op = op;
  s.operand = operand;
  return s.matches(v);
}

}  // namespace

const NumberFormat::Section* NumberFormat::sectionFor(double v, bool& showMinus) const {
  int count = int(sections_.size());
  if (textSection_ >= 0 && count > 1) count = textSection_;
  showMinus = v < 0;
  if (conditional_) {
    // The first two sections hold the conditions; a section without one takes the usual
    // test for its place ("> 0", then "< 0", or ">= 0" when there is no third section), and
    // the third takes what the two before leave.
    Op op1 = sections_[0].op, op2 = count > 1 ? sections_[1].op : Op::None;
    const double limit1 = sections_[0].operand, limit2 = count > 1 ? sections_[1].operand : 0;
    if (count >= 2 && op1 == Op::None) op1 = Op::Gt;
    if (count >= 3 && op2 == Op::None) op2 = Op::Lt;
    if (count < 3 && op1 == Op::Gt && op2 == Op::None && limit1 == 0 && limit2 == 0) op1 = Op::Ge;
    const int index = conditionHolds(op1, limit1, v) ? 0 : conditionHolds(op2, limit2, v) ? 1 : 2;
    // A section past the code's end shows General, sign and all.
    if (index >= count) return nullptr;
    // Only the first section adds a minus of its own, and not when it is the one for values
    // below zero: any other section writes its own sign, or none.
    const bool firstForNegatives =
        limit1 == 0 && limit2 == 0 &&
        ((op1 == Op::Lt && (op2 == Op::Gt || op2 == Op::Eq || op2 == Op::Ge || op2 == Op::None)) ||
         (op1 == Op::Le && (op2 == Op::None || op2 == Op::Gt)));
    showMinus = index == 0 && v < 0 && !firstForNegatives;
    return &sections_[std::size_t(index)];
  }
  // The value's sign chooses, even for a negative number that rounds to zero: -0.004 under
  // "0.00;(0.00)" shows (0.00), as the reference shows it.
  if (count >= 2 && v < 0) {
    showMinus = false;
    return &sections_[1];
  }
  if (count >= 3 && v == 0) return &sections_[2];
  return &sections_[0];
}

void NumberFormat::appendNumber(double value, DateSystem dates, std::string& out) const {
  if (general_) {
    appendGeneralWith(separators_, value, out);
    return;
  }
  bool showMinus = false;
  const Section* s = sectionFor(value, showMinus);
  if (!s) {
    appendGeneralWith(separators_, value, out);
    return;
  }
  if (s->date && isElapsedTime(*s) && std::isfinite(value) && std::fabs(value) < 2958466) {
    // A duration is shown by its size, with a minus before it when negative and not zero.
    const std::size_t start = out.size();
    if (renderElapsed(*s, std::fabs(value), out) && showMinus) out.insert(out.begin() + std::ptrdiff_t(start), '-');
    return;
  }
  if (s->date) {
    renderSection(*s, value, dates, out);
    return;
  }
  const std::size_t start = out.size();
  const bool nonZero = renderSection(*s, std::fabs(value), dates, out);
  // A negative number that rounds to nothing shows no sign, and a section of literals alone
  // shows them as they are.
  const bool numberShown = s->general || s->text || s->digits;
  if (showMinus && numberShown && (!s->digits || nonZero)) {
    out.insert(out.begin() + std::ptrdiff_t(start), '-');
  }
}

bool NumberFormat::showsDateTime() const { return !general_ && !sections_.empty() && sections_[0].date; }

void NumberFormat::appendText(std::string_view text, std::string& out) const {
  // A text of several lines is shown as it is, whatever the format says.
  if (textSection_ < 0 || text.find('\n') != std::string_view::npos) {
    out.append(text);
    return;
  }
  const Section& section = sections_[std::size_t(textSection_)];
  // A code may repeat "@" thousands of times: the work stops once the cell is full (a
  // character takes at most four bytes).
  const std::size_t start = out.size();
  for (const auto& tok : section.tokens) {
    if (out.size() - start > 4 * kMaxCellCharacters) break;
    if (tok.kind == Kind::Literal) out.append(textOf(section, tok));
    else if (tok.kind == Kind::Blank) out.append(std::size_t(tok.count), ' ');
    else if (tok.kind == Kind::At) out.append(text);
  }
}

void limitToCellLength(std::string& out, std::size_t start) {
  if (out.size() - start <= kMaxCellCharacters) return;  // fewer bytes than the limit's characters
  std::size_t characters = 0;
  for (std::size_t i = start; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == kMaxCellCharacters) {
      out.resize(i);
      return;
    }
  }
}

void appendGeneral(double v, std::string& out) {
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out.append("#NUM!");
    return;
  }
  if (v == 0) {
    out.push_back('0');
    return;
  }
  const double a = std::fabs(v);
  // Whole numbers below 2^53, which a double holds exactly, show all their digits, as the
  // reference shows them; larger ones and fractions above 10^15 go to E notation.
  if (a < kExactIntegers && v == std::floor(v)) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
    out.append(buf, end);
    return;
  }
  if (v < 0) out.push_back('-');
  const Decimal x = roundDigits(toDecimal(a), significantLimit(a));
  // Below 1E-4, fixed notation only while at most nine decimals hold every significant digit.
  const bool scientific = a > 1e15 || (a < 1e-4 && x.n - x.exp10 > 9);
  if (scientific) {
    out.push_back(x.d[0]);
    if (x.n > 1) {
      out.push_back('.');
      out.append(x.d + 1, std::size_t(x.n - 1));
    }
    out.push_back('E');
    appendExponent(out, x.exp10 - 1, a >= 1 ? 3 : 2, true);
    return;
  }
  appendDecimalDigits(x, out);
}

void appendShortest(double v, std::string& out) {
  if (v == 0) {
    out.push_back('0');
    return;
  }
  if (std::isnan(v)) {
    out.append("NaN");
    return;
  }
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

std::string formatNumber(std::string_view code, double value, DateSystem dates) {
  std::string out;
  NumberFormat(code).appendNumber(value, dates, out);
  return out;
}

}  // namespace vardelo::workbook
