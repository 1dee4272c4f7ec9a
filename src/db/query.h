#pragma once
// The query object: a statement text, run either as a query whose rows are read from the
// server as they are needed, or as a command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dataset.h"
#include "db/row_store.h"

struct st_mysql_res;

namespace vardelo::db {

class Connection;

// Told of changes to a query's result; the result grid follows the query through this.
class QueryObserver {
 public:
  virtual ~QueryObserver() = default;
  virtual void resultAboutToClose() {}
  virtual void resultClosed() {}
  virtual void resultOpened() {}
  // More rows have been read (fetchedCount() grew). Not sent while controls are disabled.
  virtual void rowsFetched() {}
  // The current row moved. Not sent while controls are disabled.
  virtual void currentRowMoved() {}
  // The last enableControls: show the rows read and the current row again.
  virtual void controlsEnabled() {}
};

class Query : public Dataset {
 public:
  explicit Query(Connection& connection);
  ~Query() override;
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // The statement as lines; each is sent followed by CR LF, the last one too, as one
  // statement. Every assignment closes an open result.
  void setSql(std::vector<std::string> lines);
  const std::vector<std::string>& sql() const { return lines_; }

  // A statement with value slots between its pieces: the text sent is pieces[0], value 1
  // as a quoted, escaped string literal, pieces[1], value 2, ... Slots are found by
  // position, never by scanning the text. Closes an open result; every value starts NULL.
  void setSqlWithValueSlots(std::vector<std::string> pieces);
  int valueSlotCount() const;
  // Value of slot `position`, from 1. Throws std::out_of_range for a slot that is not there.
  void setValue(int position, std::string text);
  // The text that open() or execute() sends (needs the connection open when values are set).
  std::string statementText() const;

  // Runs the statement as a query and opens its result; does nothing while open.
  // Throws DbError: "SQL Query is empty", "SQL Error: ...", "Can not open a Resultset",
  // "Unknown MySQL data type!"; the query is then closed.
  void open();
  // open() in two steps, for a caller that waits for the server on another thread:
  // sendQuery() runs the statement (connecting first) and leaves its result on the connection,
  // telling no observer; openSentResult() then opens that result and tells them. Nothing else
  // may use the connection in between. Each throws as open().
  void sendQuery();
  void openSentResult();
  // Runs the statement as a command; a result set is read and discarded. The query stays
  // closed. Throws DbError: "SQL Query is empty", "SQL Error: ...".
  void execute();
  // Rows affected by the last execute, or read when it gave a result set.
  std::uint64_t rowsAffected() const { return rowsAffected_; }
  void close();

  // Dataset
  bool active() const override { return active_; }
  int fieldCount() const override { return static_cast<int>(fields_.size()); }
  const FieldDef& field(int index) const override { return fields_.at(index); }
  RawValue value(int index) const override;
  std::int64_t recordCount() override;
  void first() override;
  void next() override;
  bool eof() const override { return eof_; }
  bool readFailed() const override { return readFailed_; }
  void disableControls() override;
  void enableControls() override;

  // Random access to the rows read so far, for the grid.
  std::int64_t fetchedCount() const { return rows_.size(); }
  bool allFetched() const { return result_ == nullptr; }
  // Reads up to `count` more rows; returns how many came. Throws DbError on a read failure.
  std::int64_t fetchRows(std::int64_t count);
  // The same without telling the observers: reading ahead, so that the server is not left
  // waiting to send (it drops a connection that does not read for net_write_timeout).
  std::int64_t readAhead(std::int64_t count) override;
  std::optional<std::string_view> cell(std::int64_t row, int column) const;
  // Index of the current row (-1 when there is none), and moving to a row already read.
  std::int64_t currentRow() const { return current_; }
  void moveTo(std::int64_t row);
  bool controlsDisabled() const { return disableCount_ > 0; }

  void addObserver(QueryObserver* observer);
  void removeObserver(QueryObserver* observer);

  // Reads every row still on the server, so the connection is free for another statement.
  void readRemainingRows();

 private:
  std::string joinedLines() const;
  void checkNotEmpty(const std::string& text) const;
  void openResult();
  bool fetchOne();
  void releaseResult();
  template <typename F>
  void notify(F f) const;
  template <typename F>
  void notifyDisplay(F f) const;

  Connection& connection_;
  std::vector<std::string> lines_;
  std::vector<std::string> pieces_;  // non-empty: the statement has value slots
  std::vector<std::optional<std::string>> values_;

  bool active_ = false;
  st_mysql_res* result_ = nullptr;  // non-null while rows are still on the server
  std::vector<FieldDef> fields_;
  RowStore rows_;
  std::int64_t current_ = -1;
  bool eof_ = true;
  bool readFailed_ = false;
  int disableCount_ = 0;
  std::uint64_t rowsAffected_ = 0;
  std::vector<QueryObserver*> observers_;
};

}  // namespace vardelo::db
