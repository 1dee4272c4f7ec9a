#pragma once
// The columns of a table that is there already, as the server lists them: rows added to it go
// into these, with these types.

#include <string>
#include <vector>

namespace vardelo::db {
class Connection;
}

namespace vardelo::import {

struct ExistingColumn {
  std::string name;
  std::string type;  // as the server writes it: "int(11)", "varchar(20)"
};

// The table's columns in order; none when there is no such table in the connection's
// database. Throws db::DbError.
std::vector<ExistingColumn> existingColumns(db::Connection& connection, const std::string& table);

}  // namespace vardelo::import
