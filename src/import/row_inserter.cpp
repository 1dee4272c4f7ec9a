#include "import/row_inserter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"

namespace vardelo::import {

namespace {

// How much of a streaming group's file the loading thread waits for before it hands the
// server more: what the client asks for at a time.
constexpr std::size_t kStreamChunk = 4096;
// Before the time a group takes tells what the link carries, the first group is this large,
// unless the whole run is expected to fit a group of kOneGroupBytes.
constexpr std::size_t kFirstGroupBytes = 1024 * 1024;
constexpr std::size_t kOneGroupBytes = 8 * 1024 * 1024;

// Room for the packet's command byte and anything the client adds, so that a statement we
// call small enough is one the server takes.
constexpr std::uint64_t kPacketHeadroom = 1024;

// Server errors that say it takes no local file (local_infile is off): the run then sends
// insert statements only.
bool refusesLocalFiles(const db::DbError& failure) {
  if (failure.source() != db::DbError::Source::Server) return false;
  return failure.code() == 1148      // ER_NOT_ALLOWED_COMMAND
         || failure.code() == 4166   // ER_LOAD_INFILE_CAPABILITY_DISABLED
         || failure.code() == 3948;  // MySQL's ER_CLIENT_LOCAL_FILES_DISABLED
}

// A field of the load's file: the separators and the escape character escaped, so that a
// tab or a line break inside a cell stays inside its field.
void appendFileField(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
}

std::string fileFieldText(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c == '\\' && i + 1 < field.size()) {
      c = field[++i];
      if (c == 't') c = '\t';
      else if (c == 'n') c = '\n';
      else if (c == '0') c = '\0';
    }
    text += c;
  }
  return text;
}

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

bool refusesTheRow(const db::DbError& failure) {
  if (failure.connectionFailed() || failure.source() != db::DbError::Source::Server) return false;
  switch (failure.code()) {
    case 1048:  // ER_BAD_NULL_ERROR
    case 1062:  // ER_DUP_ENTRY
    case 1169:  // ER_DUP_UNIQUE
    case 1216:  // ER_NO_REFERENCED_ROW
    case 1264:  // ER_WARN_DATA_OUT_OF_RANGE
    case 1292:  // ER_TRUNCATED_WRONG_VALUE
    case 1366:  // ER_TRUNCATED_WRONG_VALUE_FOR_FIELD
    case 1406:  // ER_DATA_TOO_LONG
    case 1452:  // ER_NO_REFERENCED_ROW_2
    case 1557:  // ER_FOREIGN_DUPLICATE_KEY
    case 1586:  // ER_DUP_ENTRY_WITH_KEY_NAME
    case 1644:  // ER_SIGNAL_EXCEPTION: a trigger's SIGNAL
    case 1859:  // ER_DUP_UNKNOWN_IN_INDEX
    case 4025:  // ER_CONSTRAINT_FAILED: a CHECK constraint
      return true;
    default: return false;
  }
}

bool pauseBeforeRetry(int& ms, const std::function<bool()>& cancelled) {
  const auto resume = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < resume) {
    if (cancelled && cancelled()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), resume - std::chrono::steady_clock::now()));
  }
  ms = std::min(ms * 2, 2000);
  return true;
}

RowInserter::RowInserter(db::Connection& connection, db::Query& query, std::vector<std::string> pieces,
                         std::string loadStatement, bool grouped, InsertLimits limits,
                         const std::vector<TableColumn>& columns, std::uint64_t serverPacketBytes)
    : connection_(connection),
      pieces_(std::move(pieces)),
      loadStatement_(std::move(loadStatement)),
      limits_(limits),
      statementLimit_(
          static_cast<std::size_t>(std::max<std::uint64_t>(serverPacketBytes, 2 * kPacketHeadroom) - kPacketHeadroom)),
      groupByteLimit_(std::min(limits.groupBytes, statementLimit_)) {
  for (const TableColumn& c : columns) {
    fieldNames_.push_back(c.name);
    textColumns_.push_back(c.type.family == TypeFamily::Text);
  }
  // Without a transactional engine a failed group could leave some of its rows stored.
  if (!grouped) limits_.groupRows = 1;
  limits_.groupRows = std::max<std::size_t>(limits_.groupRows, 1);
  statementRows_ = std::min(limits_.groupRows, InsertLimits::kStatementRows);
  loading_ = grouped && limits_.loadGroups && !loadStatement_.empty();
  loadBytes_ = limits_.groupBytes;
  newGathering();
  // The run holds the console's query object: naming the insert closes the console's result.
  query.setSqlWithValueSlots(pieces_);
}

void RowInserter::numberOnServer(std::string loadStatement) {
  if (!loading_ || storedRows_ > 0 || !gathering_->sheetRows.empty()) return;
  numberedLoad_ = std::exchange(loadStatement_, std::move(loadStatement));
  serverNumbers_ = true;
}

void RowInserter::skipNumber() {
  if (serverNumbers_) {
    finish();
    loadStatement_ = numberedLoad_;
    serverNumbers_ = false;
  }
  ++nextNumber_;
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

void RowInserter::add(const std::vector<SqlValue>& values, std::uint32_t sheetRow) {
  if (loading_) {
    try {
      addToLoad(values, sheetRow);
    } catch (...) {
      // Whoever handles the failure may use the connection, which the loading thread holds
      // until its group is done.
      abandonLoad();
      throw;
    }
  } else {
    Row row = insertRow(values, sheetRow, nextNumber_);
    checkStatementSize(row.text.size(), sheetRow);
    addToStatement(std::move(row));
  }
  ++nextNumber_;
}

RowInserter::Row RowInserter::insertRow(const std::vector<SqlValue>& values, std::uint32_t sheetRow,
                                        std::uint64_t number) const {
  // The value list after the statement's head, which ends with the first "(": the row's
  // number, then its values, each followed by the statement's text up to the next slot.
  Row row{sheetRow, std::to_string(number)};
  row.text += pieces_[1];
  for (std::size_t k = 0; k < values.size(); ++k) {
    appendValue(row.text, values[k]);
    row.text += pieces_[k + 2];
  }
  return row;
}

void RowInserter::checkStatementSize(std::size_t rowBytes, std::uint32_t sheetRow) {
  const std::size_t statementBytes = pieces_[0].size() + rowBytes;
  if (statementBytes <= statementLimit_) return;
  finish();
  throw db::DbError("Sheet row " + std::to_string(sheetRow) + " is too large to send: its insert statement takes " +
                    std::to_string(statementBytes) + " bytes, and the server takes at most " +
                    std::to_string(statementLimit_ + kPacketHeadroom) + " (its max_allowed_packet).");
}

void RowInserter::addToStatement(Row row) {
  static constexpr std::string_view kNextRow = ",\r\n (";
  if (!pending_.rows.empty() && pending_.sql.size() + kNextRow.size() + row.text.size() > groupByteLimit_)
    sendPending();
  pending_.sql += pending_.rows.empty() ? pieces_[0] : kNextRow;
  pending_.sql += row.text;
  pending_.rows.push_back(std::move(row));
  if (pending_.rows.size() >= statementRows_) sendPending();
}

void RowInserter::newGathering() {
  gathering_ = std::make_unique<LoadGroup>();
  // The file of the group settled last is written again, without new pages to fault in.
  gathering_->file = std::move(spareFile_);
  gathering_->file.clear();
}

void RowInserter::addToLoad(const std::vector<SqlValue>& values, std::uint32_t sheetRow) {
  LoadGroup& group = *gathering_;
  if (group.sheetRows.empty()) {
    group.firstNumber = nextNumber_;
    // Room for the group and its last row, so that the file is not copied as it grows.
    group.file.reserve(limits_.groupBytes + 64 * 1024);
  }
  const std::size_t kindsBefore = group.kinds.size();
  std::string& text = rowText_;
  text = std::to_string(nextNumber_);
  // Every row must also fit in an insert statement, which the group may need instead.
  std::size_t insertBytes = text.size() + pieces_[1].size();
  if (serverNumbers_) text.clear();
  bool loadsDifferently = false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const SqlValue& value = values[k];
    if (k > 0 || !serverNumbers_) text += '\t';
    insertBytes += pieces_[k + 2].size();
    switch (value.kind) {
      case SqlValue::Kind::Null:
        text += "\\N";
        insertBytes += 4;
        break;
      case SqlValue::Kind::Number:
        text += value.text;
        insertBytes += value.text.size();
        break;
      case SqlValue::Kind::String:
        appendFileField(text, value.text);
        insertBytes += db::Connection::escapedSize(value.text) + 2;
        if (value.text.empty() && !textColumns_[k]) loadsDifferently = true;
        break;
    }
    group.kinds.push_back(value.kind);
  }
  text += '\n';
  if (pieces_[0].size() + insertBytes > statementLimit_) {
    group.kinds.resize(kindsBefore);
    checkStatementSize(insertBytes, sheetRow);
  }
  group.sheetRows.push_back(sheetRow);
  if (gatheringStreams()) {
    bool wake = loadsDifferently;
    {
      std::lock_guard<std::mutex> lock(group.mutex);
      group.file += text;
      // The rows go as insert statements: the load streaming them is to fail.
      if (loadsDifferently) group.withdrawn = true;
      wake = wake || group.file.size() - group.sent >= kStreamChunk;
    }
    if (wake) group.grown.notify_one();
  } else {
    group.file += text;
  }
  group.loadsDifferently = group.loadsDifferently || loadsDifferently;

  // A closed group that the server has stored frees the connection for this one; a load
  // that ended while its group streams (a server that takes no local file) is settled too.
  if ((closedLoad_ || (group.sheetRows.size() & 63) == 0) && loadOutcome_.valid() &&
      loadOutcome_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    settleLoad();
    // A server that refused the file gets the gathered rows as insert statements, now,
    // before any later row.
    if (!loading_) {
      closeGathering(false);
      return;
    }
  }
  if (!loadOutcome_.valid()) startStreaming();
  // A group closes at the size that the link and the server took half a second for last
  // time, so that the stored count moves on and a failed group costs little to send again.
  if (!loadBytesFitted_ && group.file.size() >= kFirstGroupBytes && loadBytes_ > kFirstGroupBytes) {
    // The first group learns what the link carries, unless the rows made so far say that the
    // whole run fits one group.
    const double expectedBytes =
        static_cast<double>(group.file.size()) / static_cast<double>(group.sheetRows.size()) *
        static_cast<double>(expectedRows_);
    loadBytes_ = expectedBytes <= static_cast<double>(kOneGroupBytes) ? kOneGroupBytes + kFirstGroupBytes
                                                                      : kFirstGroupBytes;
  }
  if (group.sheetRows.size() >= limits_.groupRows || group.file.size() >= limits_.groupBytes ||
      group.file.size() >= loadBytes_)
    closeGathering(false);
}

void RowInserter::startStreaming() {
  LoadGroup& group = *gathering_;
  if (!loading_ || group.loadsDifferently || group.sheetRows.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  loadOutcome_ = std::async(std::launch::async, [this, &group, start] {
    LoadOutcome outcome = loadGroup(group);
    outcome.took = std::chrono::steady_clock::now() - start;
    return outcome;
  });
}

void RowInserter::closeGathering(bool last) {
  // The group before must be stored first, so rows stay in the order of the sheet.
  if (!gatheringStreams()) {
    settleLoad();
    startStreaming();
  }
  if (!gatheringStreams()) {
    // A group the server would not take as it is goes as insert statements, which store each
    // row under autocommit.
    if (!gathering_->sheetRows.empty()) {
      endTransaction();
      insertInstead(*gathering_);
      spareFile_ = std::move(gathering_->file);
    }
    newGathering();
    return;
  }
  closeStream(last);
  if (last) settleLoad();
}

void RowInserter::closeStream(bool last) {
  {
    std::lock_guard<std::mutex> lock(gathering_->mutex);
    gathering_->closed = true;
    gathering_->rows = gathering_->sheetRows.size();
    gathering_->last = last;
  }
  gathering_->grown.notify_one();
  closedLoad_ = std::move(gathering_);
  newGathering();
}

void RowInserter::settleLoad() {
  if (!loadOutcome_.valid()) return;
  // The group streaming is the one to settle: it ends here, and the next rows start a group
  // of their own.
  if (gatheringStreams()) closeStream(false);
  const LoadOutcome outcome = loadOutcome_.get();
  const std::unique_ptr<LoadGroup> group = std::move(closedLoad_);
  if (outcome.clean) {
    storedRows_ += group->sheetRows.size();
    fitLoadBytes(group->file.size(), outcome.took);
    loadBytesFitted_ = true;
  } else {
    if (outcome.refusesLocalFiles) loading_ = false;
    endTransaction();
    insertInstead(*group);
  }
  spareFile_ = std::move(group->file);
}

void RowInserter::abandonLoad() {
  if (!loadOutcome_.valid()) return;
  if (gatheringStreams()) {
    {
      std::lock_guard<std::mutex> lock(gathering_->mutex);
      gathering_->withdrawn = true;
    }
    gathering_->grown.notify_one();
  }
  loadOutcome_.wait();
}

RowInserter::LoadOutcome RowInserter::loadGroup(LoadGroup& group) {
  LoadOutcome outcome;
  try {
    if (!inTransaction_) {
      connection_.execute("start transaction");
      inTransaction_ = true;
    }
    // The client asks for a few kilobytes at a time; a read waits until that much is made,
    // or the group is closed, so that the rows do not travel a few at a time.
    // The number is told with every load: the server's own next number is past any that
    // another session or an undone group has used. Told for the statement alone, it can
    // reach no other.
    const std::string load =
        serverNumbers_ ? "set statement insert_id = " + std::to_string(group.firstNumber) + " for " + loadStatement_
                       : loadStatement_;
    const std::uint64_t stored = connection_.loadFromStream(load, [&group](char* buffer, unsigned int size) {
      std::unique_lock<std::mutex> lock(group.mutex);
      const std::size_t wanted = std::min<std::size_t>(size, kStreamChunk);
      group.grown.wait(lock,
                       [&] { return group.withdrawn || group.closed || group.file.size() - group.sent >= wanted; });
      if (group.withdrawn) return -1;
      const std::size_t n = std::min<std::size_t>(size, group.file.size() - group.sent);
      std::memcpy(buffer, group.file.data() + group.sent, n);
      group.sent += n;
      return static_cast<int>(n);
    });
    bool last = false;
    std::size_t rows = 0;
    {
      std::lock_guard<std::mutex> lock(group.mutex);
      last = group.last;
      rows = group.rows;
    }
    if (stored == rows && connection_.warningCount() == 0) {
      // The commit opens the next group's transaction too: a round trip less for each group,
      // which a distant server makes count.
      connection_.execute(last ? "commit" : "commit and chain");
      inTransaction_ = !last;
      outcome.clean = true;
      return outcome;
    }
  } catch (const db::DbError& failure) {
    // Without the server nothing is left to undo, and the rows were not acknowledged.
    if (failure.connectionFailed()) {
      inTransaction_ = false;
      throw;
    }
    outcome.refusesLocalFiles = refusesLocalFiles(failure);
  }
  inTransaction_ = false;
  try {
    connection_.execute("rollback");
  } catch (const db::DbError& failure) {
    if (failure.connectionFailed()) throw;
  }
  return outcome;
}

void RowInserter::fitLoadBytes(std::size_t bytes, std::chrono::steady_clock::duration took) {
  // From the group's first row handed over to its commit: what the link and the server carry
  // (or what the rows were made at, where that is slower).
  constexpr double kGroupSeconds = 0.5;
  constexpr std::size_t kSmallestGroup = 64 * 1024;
  const double seconds = std::max(std::chrono::duration<double>(took).count(), 1e-4);
  const double fitting = static_cast<double>(bytes) / seconds * kGroupSeconds;
  loadBytes_ = std::clamp(static_cast<std::size_t>(std::min(fitting, 1e12)), kSmallestGroup,
                          std::max(limits_.groupBytes, kSmallestGroup));
}

void RowInserter::endTransaction() {
  if (!inTransaction_) return;
  inTransaction_ = false;
  // Only the empty transaction that the last commit opened: nothing is left to store.
  connection_.execute("commit");
}

RowInserter::~RowInserter() {
  // The loading thread uses the connection until its group is settled.
  abandonLoad();
  // A run that ends by an exception must not leave the console's statements in a transaction
  // that nobody commits.
  if (!inTransaction_ || !connection_.isConnected()) return;
  try {
    connection_.execute("rollback");
  } catch (const db::DbError&) {}
}

void RowInserter::insertInstead(const LoadGroup& group) {
  std::vector<SqlValue> values(fieldNames_.size());
  std::string_view file = group.file;
  std::size_t kind = 0;
  for (std::size_t r = 0; r < group.sheetRows.size(); ++r) {
    // The row's number: from the file where it has one (rows set aside leave gaps), else
    // from the row's place in the group.
    std::uint64_t number = group.firstNumber + r;
    if (!serverNumbers_) {
      const std::size_t tab = file.find('\t');
      number = std::stoull(std::string(file.substr(0, tab)));
      file.remove_prefix(tab + 1);
    }
    for (SqlValue& value : values) {
      const std::size_t end = file.find_first_of("\t\n");
      value.kind = group.kinds[kind++];
      value.text = value.kind == SqlValue::Kind::Null ? std::string() : fileFieldText(file.substr(0, end));
      file.remove_prefix(end + 1);
    }
    addToStatement(insertRow(values, group.sheetRows[r], number));
  }
  // The group is stored before the next one is loaded, so rows stay in the order of the sheet.
  sendPending();
  awaitGroupInFlight();
}

RowInserter::Group RowInserter::singleRow(const Row& row) const { return {pieces_[0] + row.text, {row}}; }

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
    if (!pauseBeforeRetry(pauseMs, cancelCheck_)) return false;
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
  if (group.rows.size() == 1 && takenOut(group.rows.front(), last)) return;
  // Without the server there is nothing to search; a single row's failure is its own, and a
  // failure that is not about the rows would only meet each of them in turn.
  if (last.connectionFailed() || group.rows.size() == 1 || worthRetryingWhole(last)) throw last;
  // The server undid the whole group, and no number of it was used: its rows go in one by
  // one up to the one it rejects, whose own message is what the user sees, unless the run
  // takes that row out and goes on with the next.
  bool anyTakenOut = false;
  for (const Row& row : group.rows) {
    const Group single = singleRow(row);
    try {
      connection_.execute(single.sql);
    } catch (const db::DbError& rowFailure) {
      db::DbError again = rowFailure;
      if (retryWhole(single, again)) continue;
      if (!takenOut(row, again)) throw again;
      anyTakenOut = true;
      continue;
    }
    acknowledge(single.rows);
  }
  // Every row went in alone, so what undid the group was not one of them: the run does not
  // call that success, since nothing explains the failure.
  if (!anyTakenOut) throw last;
}

bool RowInserter::takenOut(const Row& row, const db::DbError& refusal) {
  return refusedRow_ && refusesTheRow(refusal) && refusedRow_(row.sheetRow, refusal);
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
  closeGathering(true);
  endTransaction();
  sendPending();
  awaitGroupInFlight();
}

}  // namespace vardelo::import
