#include "console_actions.h"

namespace vardelo::console {

std::vector<std::string> memoLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void runQuery(db::TZConnection& connection, db::TZReadOnlyQuery& query,
              const std::vector<std::string>& lines) {
  if (!connection.Connected()) connection.Connect();
  query.setSQL(lines);
  query.Open();
}

void executeCommand(db::TZConnection& connection, db::TZReadOnlyQuery& query,
                    const std::vector<std::string>& lines) {
  if (!connection.Connected()) connection.Connect();
  query.Close();
  query.setSQL(lines);
  query.ExecSQL();
}

}  // namespace vardelo::console
