#include "export/cell_kinds.h"

#include <charconv>

namespace vardelo::exporting {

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
  const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

bool isIntegerBeyondDouble(const db::RawValue& raw) {
  if (!raw || !isPlainInteger(*raw)) return false;
  const bool negative = (*raw)[0] == '-';
  std::uint64_t magnitude = 0;
  const char* begin = raw->data() + (negative ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, raw->data() + raw->size(), magnitude);
  return error != std::errc() || magnitude > std::uint64_t(kLargestExactDouble);
}

}  // namespace vardelo::exporting
