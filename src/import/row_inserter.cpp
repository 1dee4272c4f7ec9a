#include "import/row_inserter.h"

#include "db/connection.h"
#include "db/query.h"

namespace vardelo::import {

RowInserter::RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces,
                         std::string quotedTable, bool grouped, InsertLimits limits)
    : connection_(connection),
      query_(query),
      pieces_(std::move(pieces)),
      quotedTable_(std::move(quotedTable)),
      grouped_(grouped),
      limits_(limits) {
  query_.setSqlWithValueSlots(pieces_);
}

void RowInserter::insertOne(const std::vector<std::string>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) query_.setValue(static_cast<int>(k + 1), values[k]);
  query_.execute();
}

void RowInserter::appendLiteral(const std::string& value) {
  group_ += '\'';
  group_ += connection_.escapeString(value);
  group_ += '\'';
}

void RowInserter::add(std::vector<std::string> values) {
  if (!grouped_) {
    insertOne(values);
    return;
  }
  // The first row is the single-row statement itself; each further row repeats its value
  // list after ",".
  group_ += groupRows_.empty() ? pieces_[0] : ",\r\n (";
  for (std::size_t k = 0; k < values.size(); ++k) {
    appendLiteral(values[k]);
    group_ += pieces_[k + 1];
  }
  groupRows_.push_back(std::move(values));
  if (groupRows_.size() >= limits_.groupRows || group_.size() >= limits_.groupBytes) flush();
}

void RowInserter::flush() {
  awaitGroupInFlight();
  if (groupRows_.empty()) return;
  if (!inTransaction_) {
    connection_.execute("start transaction");
    inTransaction_ = true;
  }
  connection_.sendWithoutWaiting(group_);
  groupInFlight_ = true;
  rowsInFlight_.swap(groupRows_);
  groupRows_.clear();
  group_.clear();
}

void RowInserter::awaitGroupInFlight() {
  if (!groupInFlight_) return;
  groupInFlight_ = false;
  try {
    connection_.finishSent();
  } catch (const db::DbError& error) {
    // Without the server there is nothing to retry; the rows committed before stay.
    if (error.connectionFailed()) throw;
    findRejectedRow(rowsInFlight_);
  }
  uncommittedRows_ += rowsInFlight_.size();
  rowsInFlight_.clear();
  if (uncommittedRows_ >= limits_.rowsPerTransaction) commit();
}

void RowInserter::commit() {
  if (inTransaction_) connection_.execute("commit");
  transactionEnded();
}

void RowInserter::transactionEnded() {
  inTransaction_ = false;
  uncommittedRows_ = 0;
}

void RowInserter::findRejectedRow(const std::vector<std::vector<std::string>>& rows) {
  // The server undid the whole group but kept the auto-increment values it had handed out;
  // setting the counter back (which also commits the groups before) keeps the numbering
  // without gaps. Then the group's rows go in one by one, each committed, up to the one the
  // server rejects, whose own message is what the user sees.
  connection_.execute("alter table " + quotedTable_ + " auto_increment = 1");
  transactionEnded();
  for (const auto& row : rows) insertOne(row);
}

void RowInserter::finish() {
  if (!grouped_) return;
  flush();
  awaitGroupInFlight();
  commit();
}

}  // namespace vardelo::import
