/*
 * Turns the current record of a dataset into calls on a CellTarget, which writes them in its own
 * format. placeCells maps each field's kind to a cell kind, then chooses number, serial or text
 * from the value itself. Dates and times go through sheetSerial, which reads the server's text
 * strictly from left to right, its helpers moving one shared position; a mismatch gives nothing,
 * and the value then goes out as text. No state is kept between records.
 */
#include "export/cell_kinds.h"

#include <xlsxwriter.h>

#include <QLocale>

#include "db/field_text.h"

#include <charconv>

namespace vardelo::exporting {
namespace {

// Reads `count` digits at text[at], advancing at; false when they are not there.
bool readNumber(const std::string& text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  // from_chars stops at the first character that is no digit, so its end is checked too: "1:" read
  // as two digits stops after one and is refused. The position moves only on success.
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + count, value);
  if (error != std::errc() || end != text.data() + at + count) return false;
  at += count;
  return true;
}

bool expect(const std::string& text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// "HH:MM:SS[.ffffff]" from at to the end, as a fraction of a day; nothing outside a day.
std::optional<double> dayFraction(const std::string& text, std::size_t at) {
  int hour = 0, minute = 0, second = 0;
  if (!readNumber(text, at, 2, hour) || !expect(text, at, ':') || !readNumber(text, at, 2, minute) ||
      !expect(text, at, ':') || !readNumber(text, at, 2, second))
    return std::nullopt;
  double fraction = 0;
  if (at < text.size()) {
    if (!expect(text, at, '.')) return std::nullopt;
    double scale = 0.1;
    // Each digit counts a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
    for (; at < text.size(); ++at, scale /= 10) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      fraction += (text[at] - '0') * scale;
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // Seconds since midnight over the seconds in a day: "06:00:00" is 21600 / 86400 = 0.25.
  return (hour * 3600 + minute * 60 + second + fraction) / 86400.0;
}

}  // namespace


CellKind cellKindOf(db::FieldKind type) {
  using db::FieldKind;
  switch (type) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Decimal:
    case FieldKind::AutoIncrement:
    case FieldKind::LargeInt: return CellKind::Integer;
    case FieldKind::Float:
    case FieldKind::Currency: return CellKind::Float;
    case FieldKind::Date: return CellKind::Date;
    case FieldKind::Time: return CellKind::Time;
    case FieldKind::DateTime: return CellKind::DateTime;
    case FieldKind::Text:
    case FieldKind::FormattedText: return CellKind::WholeText;
    default: return CellKind::EditText;
  }
}

bool isPlainInteger(const std::string& text) {
  // Asking for more characters than the sign takes refuses an empty text and a lone "-", in which
  // find_first_not_of would find nothing wrong.
  const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

bool isIntegerBeyondDouble(const db::RawValue& raw) {
  if (!raw || !isPlainInteger(*raw)) return false;
  const bool negative = (*raw)[0] == '-';
  std::uint64_t magnitude = 0;
  // The sign is skipped because from_chars takes no minus for an unsigned type.
  const char* begin = raw->data() + (negative ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, raw->data() + raw->size(), magnitude);
  // A number too large for 64 bits makes from_chars report an error, which also counts as beyond.
  // 2^53 itself, 9007199254740992, still passes as a number; 9007199254740993 does not.
  return error != std::errc() || magnitude > std::uint64_t(kLargestExactDouble);
}

std::optional<double> sheetSerial(CellKind kind, const std::string& text) {
  if (kind == CellKind::Time) return dayFraction(text, 0);
  std::size_t at = 0;
  lxw_datetime date{};
  if (!readNumber(text, at, 4, date.year) || !expect(text, at, '-') || !readNumber(text, at, 2, date.month) ||
      !expect(text, at, '-') || !readNumber(text, at, 2, date.day))
    return std::nullopt;
  // A sheet counts days from 1900; a zero date or day is no day at all.
  if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  // The time fields are still zero, so this is a whole count of days, to which a time adds its
  // fraction: "2024-01-31 12:00:00" gives 45322 + 0.5.
  double serial = lxw_datetime_to_excel_datetime(&date);
  if (kind == CellKind::DateTime) {
    if (!expect(text, at, ' ')) return std::nullopt;
    const auto time = dayFraction(text, at);
    if (!time) return std::nullopt;
    serial += *time;
  } else if (at != text.size()) {
    return std::nullopt;
  }
  return serial;
}

void placeCells(const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset, const QLocale& locale,
                CellTarget& target) {
  bool placed = false;
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    const db::RawValue raw = dataset.value(int(c));
    if (!raw) continue;  // NULL: an empty cell
    placed = true;
    const CellKind kind = cellKindOf(kinds[c]);
    switch (kind) {
      case CellKind::Integer:
      case CellKind::Float:
        // Only plain integers are caught here: a Float field's "1.5" goes on to number().
        if (isIntegerBeyondDouble(raw)) {
          target.text(c, *raw);  // its digits, rather than a rounded number
        } else if (kind == CellKind::Integer) {
          target.integer(c, db::integerValue(raw));
        } else {
          target.number(c, db::floatValue(raw));
        }
        break;
      case CellKind::Date:
      case CellKind::Time:
      case CellKind::DateTime:
        if (const auto value = sheetSerial(kind, *raw)) {
          target.serial(c, kind, *value);
        } else {
          target.text(c, *raw);  // a zero date, a date before 1900, a time beyond a day
        }
        break;
      case CellKind::WholeText: target.text(c, *raw); break;
      case CellKind::EditText: target.text(c, db::editText(kinds[c], raw, locale)); break;
    }
  }
  // Without fields there is no column 0 to hold the empty cell.
  if (!placed && !kinds.empty()) target.emptyCell(0);
}

}  // namespace vardelo::exporting
