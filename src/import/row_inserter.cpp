#include "import/row_inserter.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"

namespace vardelo::import {

namespace {

// Room for the packet's command byte and anything the client adds, so that a statement we
// call small enough is one the server takes.
constexpr std::uint64_t kPacketHeadroom = 1024;

}  // namespace

bool worthRetryingWhole(const db::DbError& failure) {
  if (failure.connectionFailed() || failure.source() != db::DbError::Source::Server) return false;
  switch (failure.code()) {
    case 1205:  // ER_LOCK_WAIT_TIMEOUT
    case 1213:  // ER_LOCK_DEADLOCK, also a cluster's conflict abort and certification failure
    case 1047:  // ER_UNKNOWN_COM_ERROR: a cluster node not (yet) in the primary component
    case 1180:  // ER_ERROR_DURING_COMMIT: a cluster node that lost its peers while committing
      return true;
    default: return false;
  }
}

RowInserter::RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces, bool grouped,
                         InsertLimits limits, std::vector<std::string> fieldNames, std::uint64_t serverPacketBytes)
    : connection_(connection),
      pieces_(std::move(pieces)),
      fieldNames_(std::move(fieldNames)),
      limits_(limits),
      statementLimit_(
          static_cast<std::size_t>(std::max<std::uint64_t>(serverPacketBytes, 2 * kPacketHeadroom) - kPacketHeadroom)),
      groupByteLimit_(std::min(limits.groupBytes, statementLimit_)) {
  // Without a transactional engine a failed group could leave some of its rows stored.
  if (!grouped) limits_.groupRows = 1;
  limits_.groupRows = std::max<std::size_t>(limits_.groupRows, 1);
  // The run holds the console's query object: naming the insert closes the console's result.
  query.setSqlWithValueSlots(pieces_);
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

RowInserter::Group RowInserter::singleRow(const Row& row) const { return {pieces_[0] + row.text, {row}}; }

void RowInserter::add(const std::vector<SqlValue>& values, std::uint32_t sheetRow) {
  // The value list after the statement's head, which ends with the first "(": the row's
  // number, then its values, each followed by the statement's text up to the next slot.
  Row row{sheetRow, std::to_string(nextNumber_)};
  row.text += pieces_[1];
  for (std::size_t k = 0; k < values.size(); ++k) {
    appendValue(row.text, values[k]);
    row.text += pieces_[k + 2];
  }
  if (pieces_[0].size() + row.text.size() > statementLimit_) {
    finish();
    throw db::DbError("Sheet row " + std::to_string(sheetRow) + " is too large to send: its insert statement takes " +
                      std::to_string(pieces_[0].size() + row.text.size()) + " bytes, and the server takes at most " +
                      std::to_string(statementLimit_ + kPacketHeadroom) + " (its max_allowed_packet).");
  }
  ++nextNumber_;
  static constexpr std::string_view kNextRow = ",\r\n (";
  if (!pending_.rows.empty() && pending_.sql.size() + kNextRow.size() + row.text.size() > groupByteLimit_)
    sendPending();
  pending_.sql += pending_.rows.empty() ? pieces_[0] : kNextRow;
  pending_.sql += row.text;
  pending_.rows.push_back(std::move(row));
  if (pending_.rows.size() >= limits_.groupRows) sendPending();
}

void RowInserter::sendPending() {
  awaitGroupInFlight();
  if (pending_.rows.empty()) return;
  connection_.sendWithoutWaiting(pending_.sql);
  inFlight_ = std::move(pending_);
  pending_ = {};
}

void RowInserter::awaitGroupInFlight() {
  if (!inFlight_) return;
  const Group group = std::move(*inFlight_);
  inFlight_.reset();
  try {
    connection_.finishSent();
  } catch (const db::DbError& failure) {
    recover(group, failure);
    return;
  }
  acknowledge(group.rows);
}

bool RowInserter::retryWhole(const Group& group, db::DbError& last) {
  int pauseMs = limits_.retryPauseMs;
  for (int attempt = 0; attempt < limits_.wholeStatementRetries && worthRetryingWhole(last); ++attempt) {
    // A conflict or a cluster changing its members settles within seconds; sent again at
    // once, the group would meet the same state.
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    pauseMs = std::min(pauseMs * 2, 2000);
    try {
      connection_.execute(group.sql);
      acknowledge(group.rows);
      return true;
    } catch (const db::DbError& again) { last = again; }
  }
  return false;
}

void RowInserter::recover(const Group& group, const db::DbError& failure) {
  db::DbError last = failure;
  if (retryWhole(group, last)) return;
  // Without the server there is nothing to search; a single row's failure is its own, and a
  // failure that is not about the rows would only meet each of them in turn.
  if (last.connectionFailed() || group.rows.size() == 1 || worthRetryingWhole(last)) throw last;
  // The server undid the whole group, and no number of it was used: its rows go in one by
  // one up to the one it rejects, whose own message is what the user sees.
  for (const Row& row : group.rows) {
    const Group single = singleRow(row);
    try {
      connection_.execute(single.sql);
    } catch (const db::DbError& rowFailure) {
      recover(single, rowFailure);
      continue;
    }
    acknowledge(single.rows);
  }
  // Every row went in alone, so what undid the group was not one of them: the run does not
  // call that success, since nothing explains the failure.
  throw last;
}

void RowInserter::acknowledge(const std::vector<Row>& rows) {
  if (connection_.warningCount() > 0) noteWarnings(rows);
  storedRows_ += rows.size();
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

void RowInserter::finish() {
  sendPending();
  awaitGroupInFlight();
}

}  // namespace vardelo::import
