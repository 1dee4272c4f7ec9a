/*
 * Writes the SQL text for a table made from a sheet (drop, create, insert and load) and estimates
 * how many bytes a row of it takes. Every table and field name passes through quoteIdentifier(),
 * and the LUP column is written by hand beside the fields. tableColumns() turns the fields into
 * typed columns, which createStatement(), rowBytes() and textsInUtf8mb4() then read.
 */
#include "import/statements.h"

#include <cctype>

#include <algorithm>

namespace vardelo::import {

std::string tableNameFromPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cuts at the last dot only, so "/a/b.c.xlsx" gives "b.c"; a name whose only dot comes first
  // gives an empty string.
  const auto dot = file.find_last_of('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

// Cuts between whole code points, never inside one: bytes of the form 10xxxxxx continue a
// character and are taken along with its first byte. Two characters of "aéb" are three bytes. A
// text shorter than `count` comes back whole.
std::string firstCharacters(std::string_view utf8, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < utf8.size() && characters < count; ++characters) {
    ++end;
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(utf8.substr(0, end));
}

std::string defaultTableName(std::string_view path) { return firstCharacters(tableNameFromPath(path), 64); }

std::string quoteIdentifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    // A backtick inside the name is doubled, or it would end the identifier early: a`b becomes
    // `a``b`.
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

std::string dropStatement(std::string_view table) { return "drop table " + quoteIdentifier(table) + ";"; }

std::vector<TableColumn> tableColumns(const std::vector<FieldColumn>& fields) {
  std::vector<TableColumn> columns;
  columns.reserve(fields.size());
  for (const FieldColumn& f : fields) columns.push_back({f.name, fieldType(f.name, f.type)});
  return columns;
}

std::string createStatement(std::string_view table, const std::vector<TableColumn>& columns) {
  std::string sql =
      "create table " + quoteIdentifier(table) + " (\r\n  LUP integer UNSIGNED auto_increment not null unique";
  for (const TableColumn& c : columns) sql += ",\r\n  " + quoteIdentifier(c.name) + " " + c.type.sql();
  sql += ") default character set utf8mb4;";
  return sql;
}

namespace {

// The most bytes a character takes in the column's character set (the table's is utf8mb4).
std::uint64_t characterBytes(const ColumnType& type) {
  std::string set = type.characterSet;
  for (char& c : set) c = char(std::tolower(static_cast<unsigned char>(c)));
  // A column that names no character set takes the table's utf8mb4, hence 4.
  if (set.empty() || set == "utf8mb4" || set == "utf16" || set == "utf32" || set == "utf16le") return 4;
  if (set == "utf8" || set == "utf8mb3") return 3;
  if (set == "ucs2" || set == "big5" || set == "gbk" || set == "sjis" || set == "euckr" || set == "gb2312" ||
      set == "cp932")
    return 2;
  return 1;
}

// DECIMAL packs each nine digits into 4 bytes, and the digits left over into as few as the table
// gives. The parts before and after the point are packed apart: DECIMAL(10,2) has 8 and 2 digits,
// so 4 + 1 = 5 bytes.
std::uint64_t decimalBytes(std::uint32_t digits) {
  static constexpr std::uint64_t kLeftover[] = {0, 1, 1, 2, 2, 3, 3, 4, 4};
  return digits / 9 * 4 + kLeftover[digits % 9];
}

std::uint64_t columnBytes(const ColumnType& t) {
  const std::string& k = t.keyword;
  // Without a length, character, binary and bit types count as length 1, while time types have no
  // fraction digits.
  const std::uint32_t n = t.length.value_or(1);
  const std::uint32_t fraction = t.length.value_or(0);
  if (k == "VARCHAR" || k == "CHARACTER VARYING" || k == "NVARCHAR" || k == "NATIONAL VARCHAR") {
    const std::uint64_t bytes = std::uint64_t(n) * characterBytes(t);
    // The length prefix depends on the bytes, not the characters: at 4 bytes each, VARCHAR(63)
    // takes 252 + 1, VARCHAR(64) 256 + 2.
    return bytes + (bytes > 255 ? 2 : 1);
  }
  if (k == "VARBINARY") return std::uint64_t(n) + (n > 255 ? 2 : 1);
  if (k == "CHAR" || k == "CHARACTER" || k == "NCHAR" || k == "NATIONAL CHAR") return std::uint64_t(n) * characterBytes(t);
  if (k == "BINARY") return n;
  // Texts and blobs are stored outside the row, which counts only their length bytes and an 8-byte
  // pointer: 1 + 8 here, up to 4 + 8 for the long ones.
  if (k == "TINYTEXT" || k == "TINYBLOB") return 9;
  if (k == "TEXT" || k == "BLOB") return 10;
  if (k == "MEDIUMTEXT" || k == "MEDIUMBLOB") return 11;
  if (k == "LONGTEXT" || k == "LONGBLOB" || k == "JSON") return 12;
  if (k == "TINYINT" || k == "BOOL" || k == "BOOLEAN" || k == "YEAR") return 1;
  if (k == "SMALLINT") return 2;
  if (k == "MEDIUMINT" || k == "DATE") return 3;
  if (k == "INT" || k == "INTEGER" || k == "FLOAT") return 4;
  if (k == "BIGINT" || k == "DOUBLE" || k == "DOUBLE PRECISION" || k == "REAL") return 8;
  if (k == "BIT") return (std::uint64_t(n) + 7) / 8;
  if (k == "DECIMAL" || k == "NUMERIC" || k == "DEC" || k == "FIXED") {
    const std::uint32_t precision = t.length.value_or(10), scale = t.scale.value_or(0);
    // A scale above the precision gives no digits before the point, where the unsigned difference
    // would wrap.
    return decimalBytes(precision >= scale ? precision - scale : 0) + decimalBytes(scale);
  }
  // Two fraction digits share a byte, rounded up: DATETIME(3) takes 5 + 2, DATETIME(6) 5 + 3.
  if (k == "DATETIME") return 5 + (fraction + 1) / 2;
  if (k == "TIMESTAMP") return 4 + (fraction + 1) / 2;
  if (k == "TIME") return 3 + (fraction + 1) / 2;
  if (k == "ENUM") return t.members.size() > 255 ? 2 : 1;
  if (k == "SET") return (t.members.size() + 7) / 8;
  return 0;  // a type of unknown size: the server counts it
}

}  // namespace

std::string withThousands(std::uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before the 2 and one before the 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::uint64_t rowBytes(const std::vector<TableColumn>& columns) {
  std::uint64_t bytes = 4;  // LUP
  for (const TableColumn& c : columns) bytes += columnBytes(c.type);
  return bytes;
}

// The fixed text around the values, which go between neighbouring pieces, LUP's first. Two fields
// give four pieces for three values; the pieces must stay one more than the values.
std::vector<std::string> insertStatementPieces(std::string_view table, const std::vector<FieldColumn>& fields) {
  std::string head = "insert into " + quoteIdentifier(table) + "\r\n (LUP";
  for (const FieldColumn& field : fields) head += ", " + quoteIdentifier(field.name);
  head += ")\r\n values\r\n (";
  std::vector<std::string> pieces{head};
  for (size_t i = 0; i < fields.size(); ++i) pieces.push_back(", ");
  pieces.push_back(")");
  return pieces;
}

std::string loadStatement(std::string_view table, const std::vector<FieldColumn>& fields, bool withLup,
                          bool asBytes) {
  std::string columns = withLup ? "LUP" : "";
  // The comma depends on what is already there, so the first field gets none when LUP is left out.
  for (const FieldColumn& field : fields) columns += (columns.empty() ? "" : ", ") + quoteIdentifier(field.name);
  // The separators are a tab between fields, a backslash as escape and a line feed after each row.
  // Written as hex literals, they do not depend on how the server reads backslashes in strings.
  std::string sql = "load data local infile 'rows' into table " + quoteIdentifier(table) + " character set " +
                    (asBytes ? "binary" : "utf8mb4") +
                    " fields terminated by x'09' escaped by x'5c' lines terminated by x'0a' (" + columns + ")";
  return sql;
}

bool textsInUtf8mb4(const std::vector<TableColumn>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const TableColumn& c) {
    const std::string& k = c.type.keyword;
    // National types bring a character set of their own even though characterSet is empty, so they
    // are told by their keyword.
    const bool national = k.rfind("NATIONAL", 0) == 0 || k == "NCHAR" || k == "NVARCHAR";
    return c.type.characterSet.empty() && c.type.collation.empty() && !national;
  });
}

}  // namespace vardelo::import
