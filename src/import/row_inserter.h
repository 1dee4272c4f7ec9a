#pragma once
// Sends the conversion run's rows to the server. Rows go in in order, each through the
// insert statement's value slots. Into a table of a transactional engine, rows travel in
// groups (one multi-row insert made of the single-row statement's text) inside
// transactions that span many rows, which spares the server a log flush per row.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/cell_value.h"
#include "import/value_warnings.h"

namespace vardelo::db {
class Connection;
class Query;
}  // namespace vardelo::db

namespace vardelo::import {

// How many rows travel together, and how many rows a transaction holds at most.
struct InsertLimits {
  std::size_t groupRows = 500;
  std::size_t groupBytes = 2 * 1024 * 1024;
  std::uint64_t rowsPerTransaction = 20000;
};

class RowInserter {
 public:
  // pieces: the insert statement around its value slots; table: its quoted name;
  // fieldNames: the names of the slots' columns, to say which one a warning is about.
  RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces,
              std::string quotedTable, bool grouped, InsertLimits limits = {},
              std::vector<std::string> fieldNames = {});
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  // Takes one row's values, from the sheet row given. A rejected row throws the server's
  // message for that row, after every row before it has been committed.
  void add(std::vector<SqlValue> values, std::uint32_t sheetRow = 0);
  // Sends what is pending and commits it.
  void finish();

  // The warnings and notes that the server reported for the rows so far, and the first.
  std::uint64_t warningCount() const { return warningCount_; }
  const std::optional<ValueWarning>& firstWarning() const { return firstWarning_; }

 private:
  struct Row {
    std::vector<SqlValue> values;
    std::uint32_t sheetRow;
  };
  void insertOne(const Row& row);
  // Sends the pending group; the server works on it while the next one is made.
  void flush();
  // Waits for the group in flight; a rejected group is retried row by row.
  void awaitGroupInFlight();
  void findRejectedRow(const std::vector<Row>& rows);
  // Counts the warnings of the statement just done, which stored rows.
  void noteWarnings(const std::vector<Row>& rows);
  void commit();
  void transactionEnded();
  void appendValue(std::string& out, const SqlValue& value) const;

  db::Connection& connection_;
  db::Query& query_;
  std::vector<std::string> pieces_;
  std::string quotedTable_;
  bool grouped_;
  InsertLimits limits_;
  bool inTransaction_ = false;
  std::string group_;
  std::vector<std::string> fieldNames_;
  std::vector<Row> groupRows_;
  std::vector<Row> rowsInFlight_;
  bool groupInFlight_ = false;
  std::uint64_t uncommittedRows_ = 0;
  std::uint64_t warningCount_ = 0;
  std::optional<ValueWarning> firstWarning_;
};

}  // namespace vardelo::import
