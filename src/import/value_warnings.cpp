/*
 * Reads the row number and the field name out of the wording of a server warning. Both searches
 * start from the end, because a value quoted earlier in the message may contain the same words. A
 * message of another form gives no row or an empty name.
 */
#include "import/value_warnings.h"

#include <charconv>

namespace vardelo::import {

std::optional<std::size_t> warningStatementRow(std::string_view message) {
  static constexpr std::string_view kAtRow = " at row ";
  const auto at = message.rfind(kAtRow);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view digits = message.substr(at + kAtRow.size());
  std::size_t row = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), row);
  // "at row 3" gives 3, while "at row 3x" and "at row 0" give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || row == 0) return std::nullopt;
  return row;
}

std::string warningField(std::string_view message, const std::vector<std::string>& fieldNames) {
  static constexpr std::string_view kColumn = "column ";
  const auto at = message.rfind(kColumn);
  if (at == std::string_view::npos) return {};
  std::string_view named = message.substr(at + kColumn.size());
  if (const auto rowAt = named.rfind(" at row "); rowAt != std::string_view::npos) named = named.substr(0, rowAt);
  for (const std::string& name : fieldNames) {
    const std::string quoted = "'" + name + "'";
    // The dot and backtick keep the field id from matching a column `user_id`.
    const std::string last = ".`" + name + "`";
    if (named == quoted || named == "`" + name + "`" ||
        (named.size() > last.size() && named.substr(named.size() - last.size()) == last))
      return name;
  }
  return {};
}

}  // namespace vardelo::import
