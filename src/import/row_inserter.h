#pragma once
// Sends the conversion run's rows to the server. Rows go in in order, each with its `LUP`
// given (1, 2, 3 ... in the order of the sheet), so the numbering never depends on the
// server's auto-increment counter. Into a table of a transactional engine, rows travel in
// groups, each group a transaction of its own: a group the server acknowledged is stored,
// whatever happens after it.
//
// A group is loaded as a local file (LOAD DATA LOCAL INFILE), which the server stores in
// about half the time of insert statements. The file streams to the server while its rows
// are still being made, from a thread of its own, so that the server starts on the first
// rows at once; the rows made while a closed group is still being stored wait in the next
// group, which streams as soon as the connection is free. Such a load turns what a strict
// server would refuse into warnings, so a group is kept only when the server took every row
// of it without a word; any other group is undone and sent again as insert statements,
// which give each row the server's own verdict as before. The connection is the loading
// thread's until its group is settled, which every call here does before it uses the
// connection.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "import/cell_value.h"
#include "import/statements.h"
#include "import/value_warnings.h"

namespace vardelo::db {
class Connection;
class DbError;
class Query;
}  // namespace vardelo::db

namespace vardelo::import {

// How many rows and bytes a group carries at most (a group loaded as a file closes sooner, at
// what the link and the server took half a second for last time; an insert statement also
// at most kStatementRows rows, and less where the server takes less), whether groups are
// loaded as a local file, and how often a statement that failed for a reason other than its
// rows is sent again whole, after a pause that starts at retryPauseMs and doubles up to two
// seconds. The default rides through a cluster evicting a lost node (a few seconds) without
// holding the window long.
struct InsertLimits {
  std::size_t groupRows = 1000000;
  std::size_t groupBytes = 16 * 1024 * 1024;
  int wholeStatementRetries = 6;
  int retryPauseMs = 250;
  bool loadGroups = true;

  // More rows in one insert statement save the server little and cost the client memory.
  static constexpr std::size_t kStatementRows = 500;
};

class RowInserter {
 public:
  // pieces: the insert statement around its value slots, the first slot for `LUP`;
  // loadStatement: the load of the same columns from a tab-separated local file; grouped:
  // rows may share a transaction (a load only then); columns: the other slots' columns, in
  // order; serverPacketBytes: the server's max_allowed_packet.
  RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces, std::string loadStatement,
              bool grouped, InsertLimits limits, const std::vector<TableColumn>& columns,
              std::uint64_t serverPacketBytes);
  ~RowInserter();
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  // Takes one row's values (without `LUP`), from the sheet row given. A rejected row throws
  // the server's message for that row, after every row before it has been stored; so does a
  // row too large for the server, with a message naming its sheet row, and a group that still
  // fails for a reason other than its rows after the retries.
  void add(const std::vector<SqlValue>& values, std::uint32_t sheetRow);
  // Sends what is pending and waits until the server has stored it.
  void finish();
  // How many rows the run is to store in all: a run whose rows fit one group of a few
  // megabytes goes as one, since splitting it would cost round trips and save no time.
  void setExpectedRows(std::uint64_t rows) { expectedRows_ = rows; }
  // Asked with a row the server refused for its own values (refusesTheRow()): true takes
  // the row out of the run, which goes on without it and leaves its number unused; false,
  // or no hook, fails the run with the server's message as before.
  void setRefusedRowHook(std::function<bool(std::uint32_t sheetRow, const db::DbError& refusal)> hook) {
    refusedRow_ = std::move(hook);
  }
  // Asked during the pause before a group is sent again; true ends the retries.
  void setCancelCheck(std::function<bool()> cancelled) { cancelCheck_ = std::move(cancelled); }
  // Loaded rows leave their LUP to the server, which numbers them from the number each load
  // tells it (SET STATEMENT insert_id): the server reads a shorter file. Only on a MariaDB
  // server that numbers one by one (auto_increment_increment and _offset 1), and before the
  // first row; loadStatement: the load of the columns without LUP.
  void numberOnServer(std::string loadStatement);
  // The next number goes to no row: a row set aside keeps its place in the numbering, so
  // the stored rows' LUP stays their place in the sheet. A run numbered by the server has
  // every group settled first and numbers its rows itself from then on, as the server
  // numbers a group's rows one after another.
  void skipNumber();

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
  // Rows gathered for one load: the local file's text, and what is needed to send the same
  // rows as insert statements instead. While the group streams, the loading thread reads the
  // file under the mutex, and the fields below it tell it how far it may read.
  struct LoadGroup {
    std::string file;
    std::vector<std::uint32_t> sheetRows;
    std::vector<SqlValue::Kind> kinds;  // each value's, row after row
    std::uint64_t firstNumber = 1;
    // A value that a load would store without a word where an insert is refused: an empty
    // text for a column of numbers, dates or times.
    bool loadsDifferently = false;

    std::mutex mutex;
    std::condition_variable grown;  // the file grew, or the group closed or was withdrawn
    std::size_t sent = 0;       // the bytes of the file handed to the server
    bool closed = false;        // every row of the group is in the file
    std::size_t rows = 0;       // how many, once closed
    bool last = false;          // no group follows: its commit opens no transaction
    bool withdrawn = false;     // the load is to fail: the rows go as insert statements
  };

  // The row's value list, after the statement's head; throws when its statement would be
  // larger than the server takes.
  Row insertRow(const std::vector<SqlValue>& values, std::uint32_t sheetRow, std::uint64_t number) const;
  void checkStatementSize(std::size_t rowBytes, std::uint32_t sheetRow);
  void addToStatement(Row row);
  void addToLoad(const std::vector<SqlValue>& values, std::uint32_t sheetRow);
  // What became of a group's load, told by the thread that sent it.
  struct LoadOutcome {
    bool clean = false;  // stored and committed, every row, without a warning
    bool refusesLocalFiles = false;
    std::chrono::steady_clock::duration took{};  // from its stream's start to its commit
  };
  // Starts streaming the gathered group where the connection is free and the group may be
  // loaded.
  void startStreaming();
  // Closes the gathered group: it streams to its end, after the group before it is settled,
  // or goes as insert statements where the server would not take it as it is. last: no group
  // follows, so its commit opens no transaction, and the group is settled.
  void closeGathering(bool last);
  // Waits for the load on the loading thread (closing the gathered group first where that is
  // the one streaming): counts its rows as stored, or sends them again as insert statements.
  void settleLoad();
  // Ends a stream that is still open so that its load fails, and waits for the thread.
  void abandonLoad();
  // Runs on the loading thread, which alone uses the connection until settleLoad().
  LoadOutcome loadGroup(LoadGroup& group);
  void newGathering();
  // Closes the streaming group, which becomes the closed one on the loading thread; last: no
  // group follows.
  void closeStream(bool last);
  // Whether the loading thread streams the gathered group: a load is on the thread, and not
  // that of a group closed before.
  bool gatheringStreams() const { return loadOutcome_.valid() && !closedLoad_; }
  // Sizes the next groups by how long this one took from its first row to its commit.
  void fitLoadBytes(std::size_t bytes, std::chrono::steady_clock::duration took);
  // Commits the empty transaction that the last load's commit opened, if one is open.
  void endTransaction();
  void insertInstead(const LoadGroup& group);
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
  // Whether the refused row was taken out of the run by the hook.
  bool takenOut(const Row& row, const db::DbError& refusal);
  void acknowledge(const std::vector<Row>& rows);
  // Counts the warnings of the statement just done, which stored the rows.
  void noteWarnings(const std::vector<Row>& rows);
  void appendValue(std::string& out, const SqlValue& value) const;

  db::Connection& connection_;
  std::vector<std::string> pieces_;
  std::string loadStatement_;
  bool serverNumbers_ = false;  // the load's file has no LUP: see numberOnServer()
  std::string numberedLoad_;    // the load of a file with LUP, once the server numbers
  std::vector<std::string> fieldNames_;
  std::vector<bool> textColumns_;
  InsertLimits limits_;
  // The largest statement the server takes, and the largest a group may be.
  std::size_t statementLimit_;
  std::size_t groupByteLimit_;
  std::size_t statementRows_ = 1;
  std::uint64_t nextNumber_ = 1;
  bool loading_ = false;
  bool inTransaction_ = false;
  std::unique_ptr<LoadGroup> gathering_;  // the rows being gathered, never null
  std::size_t loadBytes_ = 0;  // the size at which a group closes
  bool loadBytesFitted_ = false;  // to what a group took
  std::uint64_t expectedRows_ = 0;
  std::unique_ptr<LoadGroup> closedLoad_;  // a closed group whose load is still on the thread
  std::future<LoadOutcome> loadOutcome_;   // that of closedLoad_, else of the streaming group
  std::string rowText_;    // one row's file text, made before it joins the group
  std::string spareFile_;  // a settled group's file, kept for its memory
  Group pending_;
  std::optional<Group> inFlight_;
  std::uint64_t storedRows_ = 0;
  std::uint64_t warningCount_ = 0;
  std::optional<ValueWarning> firstWarning_;
  std::function<bool()> cancelCheck_;
  std::function<bool(std::uint32_t, const db::DbError&)> refusedRow_;
};

// Whether the server refused a statement for what its rows hold (a duplicate key, a foreign
// key, a trigger's SIGNAL, a value or a check constraint), so that without the refused rows
// the rest would be stored; not for a failure that every row would meet alike.
bool refusesTheRow(const db::DbError& failure);

// Whether a statement that failed this way may succeed when sent again as it is: the server
// undid it for a reason other than its rows (a deadlock or a cluster's conflict abort, a lock
// wait timeout, a cluster node without a primary component).
bool worthRetryingWhole(const db::DbError& failure);

// Waits the pause before a statement is sent again, hearing Cancel every 50 ms (a pause holds
// up to two seconds); false when cancelled meanwhile. Returns the next, doubled pause in `ms`.
bool pauseBeforeRetry(int& ms, const std::function<bool()>& cancelled);

}  // namespace vardelo::import
