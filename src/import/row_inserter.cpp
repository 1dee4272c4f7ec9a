#include "import/row_inserter.h"

#include <algorithm>

#include "db/connection.h"
#include "db/query.h"

namespace vardelo::import {

RowInserter::RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces,
                         std::string quotedTable, bool grouped, InsertLimits limits,
                         std::vector<std::string> fieldNames)
    : connection_(connection),
      query_(query),
      pieces_(std::move(pieces)),
      quotedTable_(std::move(quotedTable)),
      grouped_(grouped),
      limits_(limits),
      fieldNames_(std::move(fieldNames)) {
  query_.setSqlWithValueSlots(pieces_);
}

void RowInserter::appendValue(std::string& out, const SqlValue& value) const {
  switch (value.kind) {
    case SqlValue::Kind::Null: out += "NULL"; break;
    // Made by the value rules from a double, never taken from the workbook.
    case SqlValue::Kind::Number: out += value.text; break;
    case SqlValue::Kind::String:
      out += '\'';
      out += connection_.escapeString(value.text);
      out += '\'';
      break;
  }
}

void RowInserter::insertOne(const Row& row) {
  std::string sql = pieces_[0];
  for (std::size_t k = 0; k < row.values.size(); ++k) {
    appendValue(sql, row.values[k]);
    sql += pieces_[k + 1];
  }
  connection_.execute(sql);
  if (connection_.warningCount() > 0) noteWarnings({row});
}

void RowInserter::noteWarnings(const std::vector<Row>& rows) {
  warningCount_ += connection_.warningCount();
  if (firstWarning_ || rows.empty()) return;
  const std::vector<db::Connection::Warning> listed = connection_.warnings();
  if (listed.empty()) return;
  const std::string& message = listed.front().message;
  // The server counts the rows of a statement from 1.
  const std::size_t index = warningStatementRow(message).value_or(1);
  const Row& row = rows[std::min(index, rows.size()) - 1];
  firstWarning_ = ValueWarning{row.sheetRow, warningField(message, fieldNames_), message};
}

void RowInserter::add(std::vector<SqlValue> values, std::uint32_t sheetRow) {
  if (!grouped_) {
    insertOne({std::move(values), sheetRow});
    return;
  }
  // The first row is the single-row statement itself; each further row repeats its value
  // list after ",".
  group_ += groupRows_.empty() ? pieces_[0] : ",\r\n (";
  for (std::size_t k = 0; k < values.size(); ++k) {
    appendValue(group_, values[k]);
    group_ += pieces_[k + 1];
  }
  groupRows_.push_back({std::move(values), sheetRow});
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
  bool stored = true;
  try {
    connection_.finishSent();
  } catch (const db::DbError& error) {
    // Without the server there is nothing to retry; the rows committed before stay.
    if (error.connectionFailed()) throw;
    stored = false;
    findRejectedRow(rowsInFlight_);
  }
  if (stored && connection_.warningCount() > 0) noteWarnings(rowsInFlight_);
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

void RowInserter::findRejectedRow(const std::vector<Row>& rows) {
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
