#pragma once
// Sends the conversion run's rows to the server. Rows go in in order, each with its `LUP`
// given (1, 2, 3 ... in the order of the sheet), so the numbering never depends on the
// server's auto-increment counter. Into a table of a transactional engine, rows travel in
// groups (one multi-row insert), each group a transaction of its own under autocommit: a
// group the server acknowledged is stored, whatever happens after it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/cell_value.h"
#include "import/value_warnings.h"

namespace vardelo::db {
class Connection;
class DbError;
class Query;
}  // namespace vardelo::db

namespace vardelo::import {

// How many rows and bytes a statement carries at most (less where the server takes less),
// and how often a statement that failed for a reason other than its rows is sent again whole,
// after a pause that starts at retryPauseMs and doubles up to two seconds. The default rides
// through a cluster evicting a lost node (a few seconds) without holding the window long.
struct InsertLimits {
  std::size_t groupRows = 500;
  std::size_t groupBytes = 2 * 1024 * 1024;
  int wholeStatementRetries = 6;
  int retryPauseMs = 250;
};

class RowInserter {
 public:
  // pieces: the insert statement around its value slots, the first slot for `LUP`;
  // grouped: rows may share a statement; fieldNames: the names of the other slots' columns,
  // to say which one a warning is about; serverPacketBytes: the server's max_allowed_packet.
  RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces, bool grouped,
              InsertLimits limits, std::vector<std::string> fieldNames, std::uint64_t serverPacketBytes);
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  // Takes one row's values (without `LUP`), from the sheet row given. A rejected row throws
  // the server's message for that row, after every row before it has been stored; so does a
  // row too large for the server, with a message naming its sheet row, and a group that still
  // fails for a reason other than its rows after the retries.
  void add(const std::vector<SqlValue>& values, std::uint32_t sheetRow);
  // Sends what is pending and waits until the server has stored it.
  void finish();

  // The rows that the server has acknowledged: stored, whatever happens next.
  std::uint64_t storedRows() const { return storedRows_; }

  // The warnings and notes that the server reported for the rows so far, and the first.
  std::uint64_t warningCount() const { return warningCount_; }
  const std::optional<ValueWarning>& firstWarning() const { return firstWarning_; }

 private:
  struct Row {
    std::uint32_t sheetRow;
    std::string text;  // its value list, from after the statement's head: "1, 'a', 2)"
  };
  // One statement's text and the rows it carries.
  struct Group {
    std::string sql;
    std::vector<Row> rows;
  };

  Group singleRow(const Row& row) const;
  // Sends the pending group; the server stores it while the next one is made.
  void sendPending();
  // Waits for the group in flight to be acknowledged.
  void awaitGroupInFlight();
  // A group that failed: sent again whole where the failure was not about its rows (a
  // conflict, a lock wait, a cluster without quorum), else its rows go in one by one up to
  // the one the server rejects.
  void recover(const Group& group, const db::DbError& failure);
  // Sends the group again whole while the failure is one worth it, up to the retry limit.
  // Returns whether it was stored; `last` is then the failure that ended the retries.
  bool retryWhole(const Group& group, db::DbError& last);
  void acknowledge(const std::vector<Row>& rows);
  // Counts the warnings of the statement just done, which stored the rows.
  void noteWarnings(const std::vector<Row>& rows);
  void appendValue(std::string& out, const SqlValue& value) const;

  db::Connection& connection_;
  std::vector<std::string> pieces_;
  std::vector<std::string> fieldNames_;
  InsertLimits limits_;
  // The largest statement the server takes, and the largest a group may be.
  std::size_t statementLimit_;
  std::size_t groupByteLimit_;
  std::uint64_t nextNumber_ = 1;
  Group pending_;
  std::optional<Group> inFlight_;
  std::uint64_t storedRows_ = 0;
  std::uint64_t warningCount_ = 0;
  std::optional<ValueWarning> firstWarning_;
};

// Whether a statement that failed this way may succeed when sent again as it is: the server
// undid it for a reason other than its rows (a deadlock or a cluster's conflict abort, a lock
// wait timeout, a cluster node without a primary component).
bool worthRetryingWhole(const db::DbError& failure);

}  // namespace vardelo::import
