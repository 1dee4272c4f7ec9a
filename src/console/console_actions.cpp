/*
 * Carries out console statements by calling the connection and the query in a fixed order. The
 * whole actions connect, assign the lines and run them; the split ones leave connecting and
 * sending to a second call. Nothing is caught here, so a throw skips the remaining steps.
 */
#include "console/console_actions.h"

namespace vardelo::console {

std::vector<std::string> splitStatementLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Accepts CRLF too: "a\r\n\r\nb\n" gives "a", "" and "b", so blank lines inside the text are
    // kept.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void runQuery(db::Connection& connection, db::Query& query, const std::vector<std::string>& lines) {
  connection.connectAsConfigured();
  query.setSql(lines);
  query.open();
}

void prepareQuery(db::Connection& connection, const db::ConnectionTarget& target, db::Query& query,
                  const std::vector<std::string>& lines) {
  target.applyTo(connection);
  query.close();
  query.setSql(lines);
}

void sendPreparedQuery(db::Connection& connection, db::Query& query) {
  connection.connectAsConfigured();
  query.sendQuery();
}

void sendPreparedCommand(db::Connection& connection, db::Query& query) {
  connection.connectAsConfigured();
  query.execute();
}

void executeCommand(db::Connection& connection, db::Query& query, const std::vector<std::string>& lines) {
  // Connecting comes first, so that a failure there skips the close and the new lines below.
  connection.connectAsConfigured();
  query.close();
  query.setSql(lines);
  query.execute();
}

}  // namespace vardelo::console
