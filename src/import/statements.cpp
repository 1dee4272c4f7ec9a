#include "import/statements.h"

#include <algorithm>

namespace vardelo::import {

std::string tableNameFromPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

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
  for (const FieldColumn& field : fields) columns += (columns.empty() ? "" : ", ") + quoteIdentifier(field.name);
  std::string sql = "load data local infile 'rows' into table " + quoteIdentifier(table) + " character set " +
                    (asBytes ? "binary" : "utf8mb4") +
                    " fields terminated by x'09' escaped by x'5c' lines terminated by x'0a' (" + columns + ")";
  return sql;
}

bool textsInUtf8mb4(const std::vector<TableColumn>& columns) {
  return std::all_of(columns.begin(), columns.end(), [](const TableColumn& c) {
    const std::string& k = c.type.keyword;
    const bool national = k.rfind("NATIONAL", 0) == 0 || k == "NCHAR" || k == "NVARCHAR";
    return c.type.characterSet.empty() && c.type.collation.empty() && !national;
  });
}

}  // namespace vardelo::import
