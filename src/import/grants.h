#pragma once
// What a login may do to a table, read from the lines SHOW GRANTS gives, so that a run can
// refuse before any row is sent rather than fail at its end.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo::import {

// The privileges a run may need, as bits.
enum Privilege : unsigned {
  kCreate = 1u << 0,
  kDrop = 1u << 1,
  kAlter = 1u << 2,
  kInsert = 1u << 3,
  kDelete = 1u << 4,
  kSelect = 1u << 5,
};

// The privilege's name as the server writes it ("ALTER").
const char* privilegeName(Privilege privilege);

// The privileges that the lines grant on the table of the database (an empty table name: on
// any new table of it), globally, on the database (its name may be a pattern with % and _)
// or on that table. Nothing when the lines do not tell all: a role whose own grants are not
// listed, or a partial revoke; the server then decides as the statements come.
std::optional<unsigned> privilegesOn(const std::vector<std::string>& grants, std::string_view database,
                                     std::string_view table);

}  // namespace vardelo::import
