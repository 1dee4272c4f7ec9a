#pragma once
// Every row of a statement's result as texts, for comparing what a server holds.

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/query.h"

namespace vardelo::testing {

using Rows = std::vector<std::vector<std::string>>;

// The rows of sql's result on the connection, NULL as "NULL".
inline Rows rows(db::Connection& connection, const std::string& sql) {
  db::Query query(connection);
  query.setSql({sql});
  query.open();
  Rows out;
  for (query.first(); !query.eof(); query.next()) {
    out.emplace_back();
    for (int i = 0; i < query.fieldCount(); ++i) out.back().push_back(query.value(i).value_or("NULL"));
  }
  return out;
}

}  // namespace vardelo::testing
