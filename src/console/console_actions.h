#pragma once
// What the console's Run and Execute buttons do. Failures are thrown as db::DbError with
// the user's message; the window shows them.

#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/query.h"

namespace vardelo::console {

// The lines of the statement box's text; a final line break starts no further line.
std::vector<std::string> splitStatementLines(std::string_view text);

// Run: connects to the server the boxes name (Connection::connectAsConfigured), assigns the
// lines (closing the open result) and opens them as a query, whose rows the grid then shows.
void runQuery(db::Connection& connection, db::Query& query, const std::vector<std::string>& splitStatementLines);

// Execute: connects as Run does, closes the result, assigns the lines and runs them as a
// command; a result set is read and discarded. The query stays closed.
void executeCommand(db::Connection& connection, db::Query& query, const std::vector<std::string>& splitStatementLines);

}  // namespace vardelo::console
