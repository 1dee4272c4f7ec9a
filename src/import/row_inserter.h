#pragma once
// Sends the conversion run's rows to the server. Rows go in in order, each through the
// insert statement's value slots. Into a table of a transactional engine, rows travel in
// groups (one multi-row insert made of the single-row statement's text) inside
// transactions that span many rows, which spares the server a log flush per row.

#include <cstdint>
#include <string>
#include <vector>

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
  // pieces: the insert statement around its value slots; table: its quoted name.
  RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces,
              std::string quotedTable, bool grouped, InsertLimits limits = {});
  RowInserter(const RowInserter&) = delete;
  RowInserter& operator=(const RowInserter&) = delete;

  // Takes one row's values. A rejected row throws the server's message for that row, after
  // every row before it has been committed.
  void add(std::vector<std::string> values);
  // Sends what is pending and commits it.
  void finish();

 private:
  void insertOne(const std::vector<std::string>& values);
  // Sends the pending group; the server works on it while the next one is made.
  void flush();
  // Waits for the group in flight; a rejected group is retried row by row.
  void awaitGroupInFlight();
  void findRejectedRow(const std::vector<std::vector<std::string>>& rows);
  void commit();
  void transactionEnded();
  void appendLiteral(const std::string& value);

  db::Connection& connection_;
  db::Query& query_;
  std::vector<std::string> pieces_;
  std::string quotedTable_;
  bool grouped_;
  InsertLimits limits_;
  bool inTransaction_ = false;
  std::string group_;
  std::vector<std::vector<std::string>> groupRows_;
  std::vector<std::vector<std::string>> rowsInFlight_;
  bool groupInFlight_ = false;
  std::uint64_t uncommittedRows_ = 0;
};

}  // namespace vardelo::import
