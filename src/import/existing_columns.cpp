/*
 * Reads a table's columns from information_schema in one query and returns them as name and type
 * pairs in table order.
 */
#include "import/existing_columns.h"

#include "db/connection.h"
#include "db/query.h"

namespace vardelo::import {

std::vector<ExistingColumn> existingColumns(db::Connection& connection, const std::string& table) {
  db::Query existing(connection);
  // database() keeps out tables of the same name in other schemas; the table name stands inside
  // quotes, hence escapeString.
  existing.setSql({"select COLUMN_NAME, COLUMN_TYPE from information_schema.COLUMNS where TABLE_SCHEMA = database() "
                   "and TABLE_NAME = '" +
                   connection.escapeString(table) + "' order by ORDINAL_POSITION"});
  existing.open();
  std::vector<ExistingColumn> columns;
  for (existing.first(); !existing.eof(); existing.next())
    columns.push_back({existing.value(0).value_or(""), existing.value(1).value_or("")});
  existing.close();
  return columns;
}

}  // namespace vardelo::import
