#pragma once
// The values that the server changed while it stored the rows (a text cut to the column's
// length, a number out of range), as the closing box tells them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo::import {

struct ValueWarning {
  std::uint32_t sheetRow = 0;
  std::string field;    // empty when the server's words name no field
  std::string message;  // the server's words
};

// The row of a statement of several rows that the server's words name ("... at row 3"),
// from 1.
std::optional<std::size_t> warningStatementRow(std::string_view message);

// The field that the server's words name, as 'name' or as `db`.`table`.`name` after
// "column"; empty when none of fieldNames is named.
std::string warningField(std::string_view message, const std::vector<std::string>& fieldNames);

}  // namespace vardelo::import
