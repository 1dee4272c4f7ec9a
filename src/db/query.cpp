/*
 * Runs a statement over a connection it shares with others and keeps the rows of its result in
 * rows_. Opening connects, builds the text, sends it and takes the result unbuffered, so rows stay
 * on the server until fetchOne pulls them one by one; fetchRows, readAhead, next and recordCount
 * all come down to it. While result_ is set the connection is still busy with those rows; once it
 * is null they are all here or the read has failed, and the stored rows last until close().
 * Observers hear of opening and closing in any case, of new rows and moves only while controls are
 * enabled.
 */
#include "db/query.h"

#include <mysql.h>

#include <algorithm>
#include <stdexcept>

#include "db/connection.h"
#include "db/error.h"
#include "db/field_types.h"

namespace vardelo::db {

// The connection is held by reference and used again in the destructor, so it must outlive the
// query.
Query::Query(Connection& connection) : connection_(connection) { connection_.attach(this); }

// Closing comes first because it still needs the connection and tells the observers, so those not
// yet removed must be alive here.
Query::~Query() {
  close();
  connection_.detach(this);
}

template <typename F>
void Query::notify(F f) const {
  // The loop runs over a copy, so an observer may add or remove observers from its callback
  // without upsetting the iteration.
  for (QueryObserver* observer : std::vector<QueryObserver*>(observers_)) f(*observer);
}

template <typename F>
void Query::notifyDisplay(F f) const {
  // Notices held back here are dropped, not queued; the controlsEnabled notice makes up for them
  // all at once.
  if (disableCount_ == 0) notify(f);
}

void Query::addObserver(QueryObserver* observer) { observers_.push_back(observer); }

void Query::removeObserver(QueryObserver* observer) { std::erase(observers_, observer); }

void Query::setSql(std::vector<std::string> lines) {
  // The result is closed before the text changes, so rows never stand beside a statement that did
  // not give them. Emptying pieces_ is what switches statementText back to the lines.
  close();
  pieces_.clear();
  values_.clear();
  lines_ = std::move(lines);
}

void Query::setSqlWithValueSlots(std::vector<std::string> pieces) {
  close();
  lines_.clear();
  // An empty list becomes one empty piece: a non-empty pieces_ marks a statement with slots, and
  // size() - 1 would wrap around at zero. Three pieces give two slots.
  if (pieces.empty()) pieces.emplace_back();
  values_.assign(pieces.size() - 1, std::nullopt);
  pieces_ = std::move(pieces);
}

int Query::valueSlotCount() const { return static_cast<int>(values_.size()); }

// An open result is left alone; the new value counts from the next time the statement is sent.
void Query::setValue(int position, std::string text) {
  if (position < 1 || position > valueSlotCount()) throw std::out_of_range("no value slot " + std::to_string(position));
  values_[position - 1] = std::move(text);
}

std::string Query::joinedLines() const {
  std::string text;
  for (const std::string& line : lines_) text.append(line).append("\r\n");
  return text;
}

std::string Query::statementText() const {
  if (pieces_.empty()) return joinedLines();
  std::string text = pieces_[0];
  // There is one piece more than there are values, so k + 1 stays in range. Pieces "a=", ", b="
  // and "" with the values x and NULL give a='x', b=NULL.
  for (std::size_t k = 0; k < values_.size(); ++k) {
    if (values_[k]) text.append("'").append(connection_.escapeString(*values_[k])).append("'");
    else text.append("NULL");
    text.append(pieces_[k + 1]);
  }
  return text;
}

// Only the test trims; the text is sent as it was built.
void Query::checkNotEmpty(const std::string& text) const {
  if (trimControl(text).empty()) throw DbError("SQL Query is empty");
}

void Query::open() {
  if (active_) return;
  sendQuery();
  openResult();
}

void Query::sendQuery() {
  // Connecting comes before building the text, since escaping the values needs an open connection.
  connection_.connect();
  std::string text = statementText();
  checkNotEmpty(text);
  connection_.send(text, this);
}

void Query::openSentResult() {
  if (active_) return;
  openResult();
}

void Query::openResult() {
  MYSQL* mysql = connection_.handle();
  // No fields means that the statement was a command, which the server has already carried out
  // when this throws. Its count is taken before the discard moves on to later results.
  if (mysql_field_count(mysql) == 0) {
    rowsAffected_ = mysql_affected_rows(mysql);
    connection_.discardPendingResults();
    throw DbError("Can not open a Resultset");
  }
  // Fields were announced, so a null result here is an error and not an empty answer.
  MYSQL_RES* result = mysql_use_result(mysql);
  if (!result) throw connection_.lastError();

  unsigned int count = mysql_num_fields(result);
  MYSQL_FIELD* columns = mysql_fetch_fields(result);
  std::vector<std::string> names;
  std::vector<FieldKind> types;
  std::vector<bool> asSent;
  // The columns are gathered in locals, so an unknown type can throw while fields_ is still empty
  // and the query still closed.
  for (unsigned int i = 0; i < count; ++i) {
    const MYSQL_FIELD& c = columns[i];
    const MARIADB_CHARSET_INFO* charset = mariadb_get_charset_by_nr(c.charsetnr);
    // A binary collation of a text (utf8mb4_bin) sets the binary flag too; only the binary
    // character set makes bytes.
    constexpr unsigned int kBinaryCharset = 63;
    ColumnInfo info{c.type,
                    (c.flags & UNSIGNED_FLAG) != 0,
                    c.charsetnr == kBinaryCharset,
                    c.decimals,
                    c.length,
                    charset && charset->char_maxlen ? charset->char_maxlen : 1u};
    FieldKind type = fieldKindOf(info);
    if (type == FieldKind::Unknown) {
      // result_ is not set yet, so releaseResult would do nothing and the result is freed by hand.
      // A failure while discarding is swallowed to let the unknown type be the error reported.
      mysql_free_result(result);
      try {
        connection_.discardPendingResults();
      } catch (const DbError&) {}
      throw DbError("Unknown MySQL data type!");
    }
    names.emplace_back(c.name, c.name_length);
    types.push_back(type);
    asSent.push_back(shownAsSent(info));
  }
  names = uniqueFieldNames(names);
  for (unsigned int i = 0; i < count; ++i) fields_.push_back({names[i], "", types[i], asSent[i]});

  // Both are set before the first fetch: fetchOne reads from result_ and takes the cell count from
  // fields_, and close() does its work only when one of the two is set.
  result_ = result;
  active_ = true;
  // Reading the first row at once lets an error that comes with it surface from open(), and tells
  // an empty result, where current_ stays -1 and eof_ becomes true.
  try {
    if (fetchOne()) current_ = 0;
  } catch (...) {
    close();
    throw;
  }
  eof_ = current_ < 0;
  notify([](QueryObserver& o) { o.resultOpened(); });
}

bool Query::fetchOne() {
  if (!result_) return false;
  MYSQL_ROW row = mysql_fetch_row(result_);
  if (!row) {
    // A null row means either the end or a failure. The error is taken before releaseResult, whose
    // further calls on the connection would replace it.
    bool failed = mysql_errno(connection_.handle()) != 0;
    DbError error = connection_.lastError();
    releaseResult();
    if (failed) {
      // The rows read so far stay, and later calls just return false because result_ is null, so
      // this flag is the lasting sign that the rows are incomplete.
      readFailed_ = true;
      throw error;
    }
    return false;
  }
  rows_.append(row, mysql_fetch_lengths(result_), static_cast<unsigned int>(fields_.size()));
  return true;
}

void Query::releaseResult() {
  if (!result_) return;
  // Freeing a result that is not read to its end reads the rest from the server, which
  // leaves the connection free for the next statement.
  mysql_free_result(result_);
  result_ = nullptr;
  try {
    connection_.discardPendingResults();
  } catch (const DbError&) {
    // A failure in a later result of the same call; the rows we have stand.
  }
}

// active_ is never set here, so observers hear at most of the closing of an earlier result.
void Query::execute() {
  close();
  connection_.connect();
  std::string text = statementText();
  checkNotEmpty(text);
  connection_.send(text, this);
  rowsAffected_ = connection_.finishCommand();
}

void Query::close() {
  if (!active_ && !result_) return;
  // Told while rows and fields are still there, so observers can read them one last time. The
  // count of disableControls calls and rowsAffected_ outlive the close.
  notify([](QueryObserver& o) { o.resultAboutToClose(); });
  releaseResult();
  rows_.clear();
  fields_.clear();
  active_ = false;
  readFailed_ = false;
  current_ = -1;
  eof_ = true;
  notify([](QueryObserver& o) { o.resultClosed(); });
}

// A NULL cell and the lack of a current row both give std::nullopt; active() and currentRow() tell
// them apart.
RawValue Query::value(int index) const {
  if (index < 0 || index >= fieldCount()) throw std::out_of_range("no field " + std::to_string(index));
  if (current_ < 0) return std::nullopt;
  auto text = rows_.cell(current_, static_cast<unsigned int>(index));
  if (!text) return std::nullopt;
  return std::string(*text);
}

// The view points into the row store, whose blocks do not move as rows are added, so it holds
// until close().
std::optional<std::string_view> Query::cell(std::int64_t row, int column) const {
  if (row < 0 || row >= fetchedCount() || column < 0 || column >= fieldCount())
    throw std::out_of_range("no cell " + std::to_string(row) + "," + std::to_string(column));
  return rows_.cell(row, static_cast<unsigned int>(column));
}

std::int64_t Query::fetchRows(std::int64_t count) {
  std::int64_t n = readAhead(count);
  if (n > 0) notifyDisplay([](QueryObserver& o) { o.rowsFetched(); });
  return n;
}

std::int64_t Query::readAhead(std::int64_t count) {
  std::int64_t n = 0;
  while (n < count && fetchOne()) ++n;
  return n;
}

void Query::readRemainingRows() {
  std::int64_t before = fetchedCount();
  while (fetchOne()) {}
  if (fetchedCount() > before) notifyDisplay([](QueryObserver& o) { o.rowsFetched(); });
}

// An unbuffered result does not know its length, so counting brings every remaining row into
// memory. The current row stays where it is.
std::int64_t Query::recordCount() {
  if (!active_) return 0;
  readRemainingRows();
  return fetchedCount();
}

// Rows already read are kept, so going back to the start does not run the statement again.
void Query::first() {
  if (!active_) return;
  if (fetchedCount() == 0) fetchRows(1);
  current_ = fetchedCount() > 0 ? 0 : -1;
  eof_ = current_ < 0;
  notifyDisplay([](QueryObserver& o) { o.currentRowMoved(); });
}

void Query::next() {
  if (!active_) return;
  // With three rows read and current_ at 2, 3 < 3 fails and one more row is fetched; observers
  // then hear of the new row before the move to it.
  if (current_ + 1 < fetchedCount() || fetchRows(1) == 1) {
    ++current_;
    eof_ = false;
    notifyDisplay([](QueryObserver& o) { o.currentRowMoved(); });
  } else {
    eof_ = true;  // stays on the last row
  }
}

// Unlike cell(), a row out of range is ignored. Moving to the row that is already current also
// leaves eof_ as it was.
void Query::moveTo(std::int64_t row) {
  if (!active_ || row < 0 || row >= fetchedCount() || row == current_) return;
  current_ = row;
  eof_ = false;
  notifyDisplay([](QueryObserver& o) { o.currentRowMoved(); });
}

void Query::disableControls() { ++disableCount_; }

// Calls nest: two disables need two enables before observers are told, and an enable without a
// disable is ignored.
void Query::enableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ == 0) notify([](QueryObserver& o) { o.controlsEnabled(); });
}

}  // namespace vardelo::db
