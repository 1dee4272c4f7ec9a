/*
 * Derives a field's kind, its shown-as-sent flag and its name from what the client reports of the
 * columns. The two type functions look at one column alone, while naming needs the whole list,
 * since each name depends on those before it. Nothing is kept between calls.
 */
#include "db/field_types.h"

#include <QString>

#include <set>

namespace vardelo::db {

namespace {
// These are the client protocol's own column type numbers, compared directly with
// ColumnInfo::typeCode, so they must not be renumbered.
enum TypeCode : unsigned int {
  kDecimal = 0,
  kTiny = 1,
  kShort = 2,
  kLong = 3,
  kFloat = 4,
  kDouble = 5,
  kNull = 6,
  kTimestamp = 7,
  kLongLong = 8,
  kInt24 = 9,
  kDate = 10,
  kTime = 11,
  kDateTime = 12,
  kYear = 13,
  kNewDate = 14,
  kVarchar = 15,
  kBit = 16,
  kNewDecimal = 246,
  kEnum = 247,
  kSet = 248,
  kTinyBlob = 249,
  kMediumBlob = 250,
  kLongBlob = 251,
  kBlob = 252,
  kVarString = 253,
  kString = 254,
  kGeometry = 255,
};

// Above this many characters a text column is shown as long text.
constexpr unsigned long kMaxStringChars = 8192;
}  // namespace

FieldKind fieldKindOf(const ColumnInfo& c) {
  switch (c.typeCode) {
    case kTiny: return FieldKind::SmallInt;
    case kShort:
    case kYear: return c.isUnsigned ? FieldKind::Integer : FieldKind::SmallInt;
    case kLong:
    case kInt24: return c.isUnsigned ? FieldKind::LargeInt : FieldKind::Integer;
    // Unsigned values can exceed the signed 64-bit range, so they count as floats; shownAsSent()
    // keeps their exact digits in the grid.
    case kLongLong: return c.isUnsigned ? FieldKind::Float : FieldKind::LargeInt;
    case kDecimal:
    case kNewDecimal:
      if (c.decimals > 0) return FieldKind::Float;
      // The length counts a signed column's sign: DECIMAL(9,0) reports 10 and becomes Integer,
      // DECIMAL(10,0) reports 11 and becomes LargeInt.
      return c.length < 11 ? FieldKind::Integer : FieldKind::LargeInt;
    case kFloat:
    case kDouble: return FieldKind::Float;
    case kDate:
    case kNewDate: return FieldKind::Date;
    case kTime: return FieldKind::Time;
    case kDateTime:
    case kTimestamp: return FieldKind::DateTime;
    case kVarchar:
    case kVarString:
    case kString:
    case kEnum:
    case kSet:
    case kNull: {
      // At 4 bytes per character, 32768 bytes are 8192 characters, still a String. A reported
      // width of 0 counts as 1 to avoid dividing by zero.
      unsigned long chars = c.length / (c.bytesPerChar ? c.bytesPerChar : 1);
      return chars <= kMaxStringChars ? FieldKind::String : FieldKind::Text;
    }
    case kTinyBlob:
    case kMediumBlob:
    case kLongBlob:
    // TEXT columns arrive under the blob codes too; only the character set tells them apart.
    case kBlob: return c.isBinary ? FieldKind::Blob : FieldKind::Text;
    case kBit:
    case kGeometry: return FieldKind::Blob;
    default: return FieldKind::Unknown;
  }
}

bool shownAsSent(const ColumnInfo& c) {
  switch (c.typeCode) {
    case kDecimal:
    case kNewDecimal: return true;
    case kLongLong: return c.isUnsigned;
    case kTime:
    case kDateTime:
    case kTimestamp: return c.decimals > 0 && c.decimals <= 6;
    default: return false;
  }
}

std::vector<std::string> uniqueFieldNames(const std::vector<std::string>& columnNames) {
  // Case-insensitive for any script, as the names may be non-ASCII.
  auto key = [](const std::string& name) { return QString::fromStdString(name).toCaseFolded().toStdString(); };
  std::set<std::string> taken;
  std::vector<std::string> names;
  names.reserve(columnNames.size());
  for (const std::string& column : columnNames) {
    std::string name = column;
    // Suffixed names are taken as well: "id", "ID", "id_1" become "id", "ID_1", "id_1_1".
    for (int n = 1; taken.count(key(name)); ++n) name = column + "_" + std::to_string(n);
    taken.insert(key(name));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace vardelo::db
