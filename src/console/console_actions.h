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

// The same in two halves, for Run on a thread of its own: prepareQuery() on the window's
// thread (the connection's settings given, the result closed and the lines assigned, which the
// grid is told of); sendPreparedQuery() on the other (connectAsConfigured(), whose
// beforeConnect the caller leaves unset, and the statement); then query.openSentResult() on
// the window's thread again.
void prepareQuery(db::Connection& connection, const db::ConnectionTarget& target, db::Query& query,
                  const std::vector<std::string>& splitStatementLines);
void sendPreparedQuery(db::Connection& connection, db::Query& query);
// Execute's halves: the statement runs whole on the other thread.
void sendPreparedCommand(db::Connection& connection, db::Query& query);

// Execute: connects as Run does, closes the result, assigns the lines and runs them as a
// command; a result set is read and discarded. The query stays closed.
void executeCommand(db::Connection& connection, db::Query& query, const std::vector<std::string>& splitStatementLines);

}  // namespace vardelo::console
