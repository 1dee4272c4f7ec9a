#include "import/conversion_run.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "import/cell_value.h"
#include "import/column_scan.h"
#include "import/existing_columns.h"
#include "import/field_list.h"
#include "import/grants.h"
#include "export/byte_stream.h"
#include "import/row_inserter.h"
#include "import/set_aside.h"
#include "import/sheet_check.h"
#include "import/value_warnings.h"
#include "workbook/sheet_feed.h"
#include "workbook/workbook.h"
#include "workbook/workbook_keeper.h"

namespace vardelo::import {

namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// What the run needs to know of the server and of the table it makes: whether the table's
// engine undoes a failed statement whole, which grouped inserts rely on, the largest packet
// the server takes (max_allowed_packet), which bounds each statement, and whether the server
// may number the loaded rows: a MariaDB server whose session numbers new rows one by one
// (not so on a cluster, whose nodes interleave their numbers).
struct TableFacts {
  bool transactional = false;
  std::uint64_t packetBytes = 0;
  bool numbersLoadedRows = false;
};

// The facts of a table that is there. One of an engine other than the default gets the
// numbers of its loaded rows from the file.
TableFacts tableFacts(db::Connection& connection, db::Query& query, const std::string& table) {
  TableFacts facts;
  query.setSql(
      {"select @@max_allowed_packet, (select e.TRANSACTIONS from information_schema.TABLES t join "
       "information_schema.ENGINES e on e.ENGINE = t.ENGINE where t.TABLE_SCHEMA = database() and "
       "t.TABLE_NAME = '" +
       connection.escapeString(table) + "')"});
  query.open();
  facts.packetBytes = std::stoull(query.value(0).value_or("0"));
  facts.transactional = query.value(1) == "YES";
  query.close();
  return facts;
}

// The rows in the table as the server counts them now; nothing when it does not answer.
std::optional<std::uint64_t> rowsInTable(db::Connection& connection, const std::string& table) {
  try {
    db::Query count(connection);
    count.setSql({"select count(*) from " + quoteIdentifier(table)});
    count.open();
    return std::stoull(count.value(0).value_or("0"));
  } catch (const std::exception&) { return std::nullopt; }
}

// The query's first row, a NULL as "0".
std::vector<std::string> firstRowOf(db::Connection& connection, const std::string& sql, int columns) {
  db::Query query(connection);
  query.setSql({sql});
  query.open();
  std::vector<std::string> row;
  for (int k = 0; k < columns; ++k) row.push_back(query.value(k).value_or("0"));
  return row;
}

// A side table's name: the table's name cut to 51 characters (as the server counts them),
// "~new~" or "~old~", and the run's id of 8 characters: at most 64 characters.
constexpr std::size_t kSidePrefix = 51;
std::string sidePrefix(const std::string& table) { return firstCharacters(table, kSidePrefix); }
std::string sideName(const std::string& table, const char* what, const std::string& runId) {
  return sidePrefix(table) + "~" + what + "~" + runId;
}

// The lock a run holds while its side tables exist: the server frees it when the run's
// session ends, however it ends.
std::string sideLock(const std::string& runId) { return "vardelo-side-" + runId; }

// The server a run works on, as it names itself: the node of a cluster.
const char* const kServerName = "concat(@@hostname, ':', @@port)";

// Side tables of earlier runs of the same table whose session is gone (a lost connection, a
// killed program): dropped, so that they do not pile up. A side table is known by its name's
// marker and by the mark its run gave it; a run still going holds its lock and keeps its own.
// A lock is only its server's: a side table that a run on another node of a cluster made is
// taken for a leftover only once it has not changed for a day. A replaced table (~old~),
// which carries whatever mark it had, is no run's to read again: a free lock is enough.
std::string leftoverCondition(db::Connection& connection, const std::string& table) {
  // The name as a LIKE pattern: its own % and _ stand for themselves.
  std::string pattern;
  for (char c : sidePrefix(table)) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern = connection.escapeString(pattern);
  // A replaced table keeps its own comment: it is known as the run's by the table that took
  // its place, whose comment names that run (as it does until the next run replaces it, which
  // drops such leftovers first). A user's table of the same shape of name is never taken.
  const std::string replacedBy =
      "exists (select 1 from information_schema.TABLES c where c.TABLE_SCHEMA = "
      "database() and c.TABLE_NAME = '" +
      connection.escapeString(table) +
      "' and c.TABLE_COMMENT like concat('Converted from %, run ', right(t.TABLE_NAME, 8), "
      "' on %'))";
  return "t.TABLE_SCHEMA = database() and is_used_lock(concat('" + connection.escapeString(sideLock("")) +
         "', right(t.TABLE_NAME, 8))) is null and ((t.TABLE_NAME like '" + pattern + "~old~%' and " + replacedBy +
         ") or (t.TABLE_NAME like '" + pattern +
         "~new~%' and t.TABLE_COMMENT like 'Converted from %, run %' and (t.TABLE_COMMENT like " +
         "concat('%, run ', right(t.TABLE_NAME, 8), ' on ', " + kServerName +
         ") or coalesce(t.UPDATE_TIME, t.CREATE_TIME) < now() - interval 1 day)))";
}

// A drop that does not wait for a lock another session holds (a global read lock, a long
// query on the table): on MariaDB it fails at once, and is tried again a few times within
// a quarter of a second, for a lock the server itself takes a moment (its statistics of the table);
// a lock held longer leaves the table for a later run.
void dropWithoutWaiting(db::Connection& connection, const std::string& table) {
  const std::string sql = "drop table if exists " + quoteIdentifier(table) + " /*M!100300 NOWAIT */";
  for (int attempt = 1;; ++attempt) {
    try {
      connection.execute(sql);
      return;
    } catch (const db::DbError& e) {
      if (e.connectionFailed() || e.code() != 1205 || attempt == 5) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// Drops the leftovers; returns those that could not be dropped (no DROP privilege on them, a
// lock held), which block nothing: each run's side tables have names of their own.
std::vector<std::string> dropLeftovers(db::Connection& connection, const std::string& table) {
  const std::string prefix = sidePrefix(table);
  db::Query leftovers(connection);
  leftovers.setSql(
      {"select t.TABLE_NAME from information_schema.TABLES t where " + leftoverCondition(connection, table)});
  leftovers.open();
  std::vector<std::string> names;
  for (leftovers.first(); !leftovers.eof(); leftovers.next()) names.push_back(leftovers.value(0).value_or(""));
  leftovers.close();
  std::vector<std::string> kept;
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + 13 || name.compare(0, prefix.size(), prefix) != 0) continue;
    try {
      dropWithoutWaiting(connection, name);
    } catch (const db::DbError& e) {
      if (e.connectionFailed()) throw;
      kept.push_back(name);
    }
  }
  return kept;
}

// What a run needs to know of the table before it begins: whether it is there, whether other
// tables refer to it by foreign keys, whether earlier runs left side tables of it, and the
// facts of the side table it will make. The same query takes the run's lock. One query, for a distant server makes
// every round trip count.
struct TableSituation {
  bool exists = false;
  std::string type;  // "BASE TABLE", "SYSTEM VERSIONED", "VIEW", "SEQUENCE"
  std::string engine;
  bool transactional = false;  // the table's engine undoes a statement and a transaction
  unsigned int indexes = 0;    // beyond LUP's
  unsigned int triggers = 0;
  bool referenced = false;
  bool leftovers = false;
  std::string login;  // the account the server took the login for, "user@host"
  TimestampRange timestamps;
  // Those of a table made now, which gets the default engine.
  TableFacts newTableFacts;
  std::string serverName;
};

TableSituation tableSituation(db::Connection& connection, const std::string& table, const std::string& lock) {
  const std::string name = connection.escapeString(table);
  const std::string ofTable = "TABLE_SCHEMA = database() and TABLE_NAME = '" + name + "'";
  db::Query query(connection);
  query.setSql({"select (select count(*) from information_schema.TABLES where " + ofTable +
                "), (select count(*) from information_schema.REFERENTIAL_CONSTRAINTS where CONSTRAINT_SCHEMA = "
                "database() and REFERENCED_TABLE_NAME = '" +
                name + "'), (select count(*) from information_schema.TABLES t where " +
                leftoverCondition(connection, table) + "), get_lock('" + connection.escapeString(lock) +
                "', 0), @@max_allowed_packet, (select TRANSACTIONS from information_schema.ENGINES where ENGINE = "
                "@@default_storage_engine), " +
                kServerName +
                ", @@auto_increment_increment = 1 and @@auto_increment_offset = 1 and version() like '%MariaDB%', "
                "(select TABLE_TYPE from information_schema.TABLES where " +
                ofTable + "), (select ENGINE from information_schema.TABLES where " + ofTable +
                "), (select e.TRANSACTIONS from information_schema.TABLES t join information_schema.ENGINES e on "
                "e.ENGINE = t.ENGINE where t." +
                ofTable + "), (select count(distinct INDEX_NAME) from information_schema.STATISTICS where " + ofTable +
                " and INDEX_NAME <> 'LUP'), (select count(*) from information_schema.TRIGGERS where "
                "EVENT_OBJECT_SCHEMA = database() and EVENT_OBJECT_TABLE = '" +
                name +
                "'), current_user(), from_unixtime(1), coalesce(from_unixtime(4294967295), "
                "from_unixtime(2147483647))"});
  query.open();
  TableSituation situation;
  situation.exists = query.value(0) == "1";
  situation.type = query.value(8).value_or("");
  situation.engine = query.value(9).value_or("");
  situation.transactional = query.value(10) == "YES";
  situation.indexes = static_cast<unsigned>(std::stoul(query.value(11).value_or("0")));
  situation.triggers = static_cast<unsigned>(std::stoul(query.value(12).value_or("0")));
  situation.login = query.value(13).value_or("");
  // The TIMESTAMP range in the session's time zone, as the server converts what it is sent.
  if (auto low = query.value(14), high = query.value(15); low && high)
    situation.timestamps = TimestampRange::fromTexts(*low, *high);
  situation.referenced = query.value(1) != "0";
  situation.leftovers = query.value(2) != "0";
  situation.newTableFacts.packetBytes = std::stoull(query.value(4).value_or("0"));
  situation.newTableFacts.transactional = query.value(5) == "YES";
  situation.serverName = query.value(6).value_or("");
  situation.newTableFacts.numbersLoadedRows = query.value(7) == "1";
  return situation;
}

// A run's id, in the names of its side tables and its lock.
std::string runId() {
  std::random_device random;
  char id[9];
  std::snprintf(id, sizeof id, "%08x", random());
  return id;
}

// The comment a run gives its side table, by which a later run knows a leftover, and on
// which server the run's lock is.
std::string runMark(const std::string& workbookPath, const std::string& id, const std::string& server) {
  const std::u8string name = std::filesystem::u8path(workbookPath).filename().u8string();
  const std::string file(name.begin(), name.end());
  return "Converted from " + file.substr(0, 800) + ", run " + id + " on " + server.substr(0, 300);
}

// The rows sent so far were read from a sheet whose cells turned out not to be in row order:
// the run starts again on the sheet read whole.
struct ReadAgain {};

// A failure that ends the run early, with what it needs to say so.
struct RunFailure {
  ConversionOutcome::Failure failure = ConversionOutcome::Failure::Program;
  unsigned int code = 0;
  std::string message;
  bool connectionFailed = false;
  std::optional<workbook::WorkbookErrorKind> workbookError;
};

RunFailure failureOf(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const workbook::WorkbookError& e) {
    // The workbook being read while its first rows were sent turned out unreadable further on.
    return {ConversionOutcome::Failure::Workbook, 0, e.what(), false, e.kind()};
  } catch (const exporting::StreamError& e) {
    return {ConversionOutcome::Failure::SetAsideFile, 0, e.what(), false, std::nullopt};
  } catch (const db::DbError& e) {
    const auto kind = e.connectionFailed()                         ? ConversionOutcome::Failure::ConnectionLost
                      : e.source() == db::DbError::Source::Program ? ConversionOutcome::Failure::Program
                                                                   : ConversionOutcome::Failure::Server;
    return {kind, e.code(), e.what(), e.connectionFailed(), std::nullopt};
  } catch (const std::exception& e) {
    return {ConversionOutcome::Failure::Program, 0, e.what(), false, std::nullopt};
  } catch (...) { return {ConversionOutcome::Failure::Program, 0, "Unknown error", false, std::nullopt}; }
}

// The rows a run will store: every row from the first data row up to the end the check
// found, but an empty first data row, which is no row of data (a sheet of titles only).
std::uint64_t rowsToStore(const workbook::Sheet& sheet, std::uint32_t firstRow, std::uint32_t endRow,
                          std::uint32_t columnCount) {
  bool emptyFirst = true;
  for (std::uint32_t k = 1; emptyFirst && k <= columnCount; ++k) emptyFirst = isBlank(sheet.valueText(firstRow, k));
  return endRow - firstRow - (emptyFirst ? 1 : 0);
}

// Everything of the run up to its end, which may throw; the caller turns a failure into
// the outcome.
class Run {
 public:
  Run(db::Connection& connection, const ConversionInput& input, const ConversionEvents& events,
      ConversionOutcome& outcome)
      : connection_(connection), input_(input), events_(events), outcome_(outcome) {}

  void run();
  // What the server stored and changed, told to the outcome; then the inserter lets go of
  // the connection (its loading thread done, an open transaction rolled back).
  void release() {
    if (!inserter_) return;
    // Rows the user's table refused stay behind in the side table, and go with it.
    outcome_.storedRows = inserter_->storedRows() - refusedInMove_;
    outcome_.changedValues = inserter_->warningCount() + moveWarnings_;
    outcome_.firstWarning = inserter_->firstWarning() ? inserter_->firstWarning() : firstMoveWarning_;
    inserter_.reset();
    query_.reset();
  }

 private:
  bool cancelled() const { return events_.cancelled && events_.cancelled(); }
  // Streaming: waits until the feed has read the row (or the whole sheet); false when
  // cancelled meanwhile. Throws the workbook's error, and ReadAgain for cells out of order.
  bool rowRead(std::uint32_t row);
  // Puts the loaded side table in the table's place: one atomic rename, or for a user who
  // may not rename tables, a copy made on the server.
  void swap();
  // Adding rows: the fields' columns in the table, with the table's types; false (and the
  // outcome says which) when a field has no column.
  bool matchColumns(std::vector<TableColumn>& columns);
  // Adding rows: moves the loaded rows into the table in one statement, numbered after its
  // highest LUP where it has one; emptying: the table's rows replaced by them. One
  // transaction, sent again on a deadlock as a group is.
  void moveRowsIn(const std::vector<TableColumn>& columns);
  // The same move where rows are set aside: a statement the table refuses for its rows is
  // split by LUP ranges down to the rows it refuses, which are set aside, inside the one
  // transaction. select: the move's statement without its order, for a range to be added.
  void moveSettingAside(const std::vector<std::string>& before, const std::string& select,
                        const std::vector<std::string>& fieldNames);
  // Moves the side table's rows of LUP from to through (those there are) into the table; the
  // ones it refuses, with the server's words, go to `refused`.
  void moveRange(const std::string& select, std::uint64_t from, std::uint64_t through,
                 std::vector<std::pair<std::uint64_t, db::DbError>>& refused,
                 const std::vector<std::string>& fieldNames);
  // Whether rows the server refuses are set aside: chosen up front, or the check's answer.
  bool settingAside() const { return input_.setAsideChosen || setAsideAnswered_; }
  // Writes a row the server refused to the set-aside workbook (started here when the check
  // set none aside), with the server's words as its reason.
  void setAsideRefused(std::uint32_t sheetRow, const db::DbError& refusal);
  // Gives the set-aside workbook its name, before the table changes.
  void nameSetAside();
  // For a user who may not rename tables: the rows replaced in the table's own (when it has
  // the side table's columns and an engine that undoes), or a new table made by a copy.
  void replaceWithoutRename();
  // Whether the login has what the chosen way needs, as far as its grants tell; false (and
  // the outcome says which privilege) when not.
  bool mayProceed();
  bool refuse(ConversionOutcome::PrivilegeUse use, Privilege missing);
  // Whether the table's columns are the side table's, names and types: then its rows can be
  // replaced in place.
  bool sameColumnsAsSide();
  // Whether the old table's rows can be replaced in place (an engine that undoes, the side
  // table's columns); false, and the outcome says ALTER is missing, when not.
  bool replaceableInPlace();
  // The sheet's titles are those the fields were made from; false (and the outcome says
  // what changed) when the workbook was saved again with others.
  bool titlesUnchanged(const workbook::Sheet& sheet);
  // Checks every row and sends it as soon as it is rendered, up to the first row with a value
  // that does not fit; the rows from there on wait until the user says to go on.
  // Streaming (no bounds yet): the rows are taken as the feed reads them, and the bounds
  // found once it has read the whole sheet.
  void loadRows(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns,
                std::optional<DataBounds> bounds);
  // The check's answer, from whichever hook the caller gave.
  CheckAnswer answerCheck(const SheetCheck& check) const;
  // Starts the workbook that rows set aside go to: the sheet's titles (the fields' names
  // for a sheet without), then the three columns of its own.
  void startSetAside(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns);

  db::Connection& connection_;
  const ConversionInput& input_;
  const ConversionEvents& events_;
  ConversionOutcome& outcome_;
  std::unique_ptr<db::Query> query_;
  std::unique_ptr<RowInserter> inserter_;
  TableFacts sideFacts_;
  std::uint32_t rowsRead_ = 0;  // streaming: rows 1 to this are read whole

 public:
  const std::string id_ = runId();
  bool connected_ = false;    // the server was reached: there is a table to count
  std::string side_;          // where the rows go, beside the table
  bool sideCreated_ = false;  // and must go again if the run ends early
  std::string done_;          // a table of no more use once the run has succeeded
  bool adding_ = false;       // the rows are added to the table that is there
  bool emptying_ = false;     // or replace its rows, the table kept
  TableSituation situation_;
  std::optional<bool> mayRename_;  // as the grants tell: none when they do not
  std::optional<bool> sameColumns_;
  bool tableHasLup_ = false;  // adding: the table numbers its rows in LUP
  // Values the server changed as the rows moved into the table, and the first of them.
  std::uint64_t moveWarnings_ = 0;
  std::optional<ValueWarning> firstMoveWarning_;
  // Where the rows set aside go, once the user chose so.
  std::unique_ptr<SetAsideWorkbook> setAside_;
  bool setAsideAnswered_ = false;
  bool setAsideNamed_ = false;
  // The sheet and its columns, for the texts of a row the server refuses.
  const workbook::Sheet* sheet_ = nullptr;
  const std::vector<TableColumn>* columns_ = nullptr;
  std::uint32_t numberedFrom_ = 0;  // the sheet row of LUP 1: each later row has the next number
  std::uint64_t refusedInMove_ = 0;
};

void Run::run() {
  try {
    checkTableName(outcome_.table);
  } catch (const FieldNameError& e) {
    outcome_.failure = ConversionOutcome::Failure::TableName;
    outcome_.message = e.what();
    return;
  }
  // The workbook is read before the server is reached, and first, so that a workbook gone or
  // empty is what the user hears of rather than the fields it left behind; its rows are
  // checked as they go to a table beside the user's, which stays as it is until every row is
  // stored. A workbook still being read gives its rows as they come.
  std::shared_ptr<const workbook::Workbook> book;
  const workbook::Sheet* sheetRead = nullptr;
  try {
    if (input_.feed && !input_.feed->reordered()) {
      if (!rowRead(1)) {
        outcome_.result = ConversionOutcome::Result::Cancelled;
        return;
      }
      if (input_.feed->complete()) book = input_.feed->workbook();
      sheetRead = &input_.feed->sheet();
    } else if (input_.feed) {
      book = input_.feed->workbook();
    } else {
      if (!fileExists(input_.workbookPath))
        throw workbook::WorkbookError(workbook::WorkbookErrorKind::Unreadable,
                                      "The file " + input_.workbookPath + " no longer exists.");
      book = input_.workbooks ? input_.workbooks->open(input_.workbookPath, input_.sheet)
                              : workbook::Workbook::open(input_.workbookPath, input_.sheet);
    }
  } catch (const workbook::WorkbookError& e) {
    outcome_.failure = ConversionOutcome::Failure::Workbook;
    outcome_.workbookError = e.kind();
    outcome_.message = e.what();
    return;
  }
  // A sheet still being read has cells past its first rows: it is not empty.
  const bool streaming = !book;
  const workbook::Sheet& sheet = book ? book->sheet() : *sheetRead;
  if (book && sheet.lastRow() == 0) {
    outcome_.failure = ConversionOutcome::Failure::EmptySheet;
    outcome_.message = "The sheet \"" + book->sheets().at(book->sheetIndex()).name + "\" is empty.";
    return;
  }
  if (book && !titlesUnchanged(sheet)) return;

  // Every type must parse before anything is sent: a type is never SQL as typed.
  std::vector<TableColumn> columns;
  try {
    columns = tableColumns(input_.fields);
    checkFieldNames(input_.fields);
  } catch (const FieldTypeError& e) {
    outcome_.failure = ConversionOutcome::Failure::FieldTypes;
    outcome_.message = e.what();
    return;
  } catch (const FieldNameError& e) {
    outcome_.failure = ConversionOutcome::Failure::FieldNames;
    outcome_.message = e.what();
    return;
  }

  std::optional<DataBounds> bounds;
  if (streaming) {
    // Until the whole sheet is read, the rows it says it holds.
    const std::uint32_t stated = input_.feed->statedLastRow();
    outcome_.expectedRows = stated >= firstDataRow(input_.cellTitle) ? stated + 1 - firstDataRow(input_.cellTitle) : 0;
  } else {
    bounds = dataBounds(sheet, input_.cellTitle, static_cast<std::uint32_t>(columns.size()));
    outcome_.expectedRows =
        rowsToStore(sheet, firstDataRow(input_.cellTitle), bounds->endRow, static_cast<std::uint32_t>(columns.size()));
  }
  if (cancelled()) {
    outcome_.result = ConversionOutcome::Result::Cancelled;
    return;
  }

  // A cancel that came just before the attempt began found nothing to interrupt: the attempt
  // asks.
  connection_.connect(events_.cancelled);
  if (cancelled()) {
    outcome_.result = ConversionOutcome::Result::Cancelled;
    return;
  }
  query_ = std::make_unique<db::Query>(connection_);
  connected_ = true;
  outcome_.serverReached = true;
  situation_ = tableSituation(connection_, outcome_.table, sideLock(id_));
  const TableSituation& situation = situation_;
  outcome_.tableExisted = situation.exists;
  if (outcome_.tableExisted && input_.ifExists == IfTableExists::Stop) {
    outcome_.result = ConversionOutcome::Result::Stopped;
    return;
  }
  // A view's rows are another table's, and a sequence holds none: neither is replaced nor
  // added to.
  if (situation.exists && situation.type != "BASE TABLE" && situation.type != "SYSTEM VERSIONED") {
    outcome_.failure = ConversionOutcome::Failure::NotATable;
    outcome_.objectKind = situation.type;
    return;
  }
  adding_ = outcome_.tableExisted && input_.ifExists == IfTableExists::Add;
  emptying_ = outcome_.tableExisted && input_.ifExists == IfTableExists::Empty;
  // Rows go into the user's own table in one transaction, which an engine without
  // transactions (MyISAM, Aria) would leave half done after a refused row or a Cancel.
  if ((adding_ || emptying_) && !situation.transactional) {
    outcome_.failure = ConversionOutcome::Failure::NoTransactions;
    outcome_.engine = situation.engine;
    return;
  }
  if (!mayProceed()) return;
  if (situation.leftovers) outcome_.leftoversKept = dropLeftovers(connection_, outcome_.table);

  // Rows added go to the table's own columns, rendered and checked for their types; a field
  // without a column would lose its values.
  if ((adding_ || emptying_) && !matchColumns(columns)) return;

  // A table that others refer to by foreign keys cannot be swapped: their keys would follow
  // the old table to its side name; nor emptied, which their keys refuse or cascade.
  if (outcome_.tableExisted && !adding_ && situation.referenced) {
    outcome_.failure = ConversionOutcome::Failure::CreateRefused;
    outcome_.message = "The table " + quoteIdentifier(outcome_.table) +
                       " is referred to by foreign keys of other tables, so it cannot be replaced.";
    return;
  }

  // A row the server would refuse to hold is said before anything is made, with the way out.
  if (const std::uint64_t bytes = rowBytes(columns); bytes > kRowByteLimit) {
    outcome_.failure = ConversionOutcome::Failure::FieldTypes;
    outcome_.message = "The fields' types need " + withThousands(bytes) + " bytes a row; the server allows " +
                       withThousands(kRowByteLimit) + ". Suggest types, or use TEXT for the long ones.";
    return;
  }
  // The rows go to a table beside the user's, which stays whole until the swap at the end.
  side_ = sideName(outcome_.table, "new", id_);
  const std::string mark = runMark(input_.workbookPath, id_, situation.serverName);
  std::string create = createStatement(side_, columns);
  create.pop_back();  // its ";"
  create += " comment '" + connection_.escapeString(mark) + "'";
  query_->setSql({create});
  try {
    sideCreated_ = true;  // also when the answer never comes
    query_->execute();
  } catch (const db::DbError& e) {
    if (e.connectionFailed()) throw;
    sideCreated_ = false;
    outcome_.failure = ConversionOutcome::Failure::CreateRefused;
    outcome_.errorCode = e.code();
    outcome_.message = e.what();
    return;
  }
  // A table that did not get the default engine says so in a warning (another engine was
  // used): its own facts are asked for.
  sideFacts_ = connection_.warningCount() == 0 ? situation.newTableFacts : tableFacts(connection_, *query_, side_);
  // Without the rename, a table is replaced only by its rows, in its own columns: known now,
  // before any row is sent.
  if (mayRename_ == false && outcome_.tableExisted && !adding_ && !emptying_ && !replaceableInPlace()) return;
  if (events_.tableCreated) events_.tableCreated(side_);
  loadRows(sheet, columns, bounds);
  if (outcome_.result != ConversionOutcome::Result::Succeeded) return;
  // The set-aside workbook gets its name before the table changes; a run that ends before
  // the table does takes it away again. Rows moved into the user's table may still be
  // refused there, so the move names it itself, once it knows them.
  if (!adding_ && !emptying_) nameSetAside();
  // A side table that another session dropped meanwhile fails the rename or the copy, which
  // says so; no count of it is made first, which would read the whole table once more.
  if (adding_ || emptying_) moveRowsIn(columns);
  else swap();
}

void Run::nameSetAside() {
  if (!setAside_ || setAsideNamed_) return;
  setAside_->commit();
  setAsideNamed_ = true;
  outcome_.rowsSetAside = setAside_->rows();
  outcome_.setAsideFile = setAside_->path();
}

void Run::setAsideRefused(std::uint32_t sheetRow, const db::DbError& refusal) {
  if (!setAside_) startSetAside(*sheet_, *columns_);
  std::vector<std::string> fieldNames, shown;
  for (std::uint32_t k = 1; k <= columns_->size(); ++k) {
    fieldNames.push_back((*columns_)[k - 1].name);
    shown.push_back(sheet_->displayedText(sheetRow, k));
  }
  // The server's own words, without our "SQL Error: " and naming the user's table.
  std::string reason = refusal.what();
  static constexpr std::string_view kFrame = "SQL Error: ";
  if (reason.starts_with(kFrame)) reason.erase(0, kFrame.size());
  for (std::size_t at = reason.find(side_); !side_.empty() && at != std::string::npos; at = reason.find(side_, at))
    reason.replace(at, side_.size(), outcome_.table);
  setAside_->add(sheetRow, shown, {{warningField(reason, fieldNames), reason}});
}

bool Run::refuse(ConversionOutcome::PrivilegeUse use, Privilege missing) {
  outcome_.result = ConversionOutcome::Result::Failed;
  outcome_.failure = ConversionOutcome::Failure::Privilege;
  outcome_.privilegeUse = use;
  outcome_.missingPrivilege = privilegeName(missing);
  outcome_.login = situation_.login;
  return false;
}

bool Run::mayProceed() {
  std::vector<std::string> grants;
  try {
    db::Query show(connection_);
    show.setSql({"show grants"});
    show.open();
    for (show.first(); !show.eof(); show.next()) grants.push_back(show.value(0).value_or(""));
  } catch (const db::DbError& e) {
    if (e.connectionFailed()) throw;
    return true;  // the server decides as the statements come
  }
  const std::optional<unsigned> onDatabase = privilegesOn(grants, connection_.database, "");
  const std::optional<unsigned> onTable = privilegesOn(grants, connection_.database, outcome_.table);
  if (!onDatabase || !onTable) return true;
  using Use = ConversionOutcome::PrivilegeUse;
  auto lacking = [](unsigned have, unsigned need) -> std::optional<Privilege> {
    for (Privilege p : {kCreate, kInsert, kSelect, kDelete, kAlter, kDrop})
      if ((need & p) && !(have & p)) return p;
    return std::nullopt;
  };
  // Every run makes its side table, loads it and drops it; a move reads it.
  const bool moving = adding_ || emptying_;
  if (auto p = lacking(*onDatabase, kCreate | kInsert | kDrop | (moving ? kSelect : 0u)))
    return refuse(Use::SideTable, *p);
  if (adding_) {
    if (auto p = lacking(*onTable, kInsert | kSelect)) return refuse(Use::Add, *p);
    return true;
  }
  if (emptying_) {
    if (auto p = lacking(*onTable, kDelete | kInsert | kSelect)) return refuse(Use::Empty, *p);
    return true;
  }
  // A rename takes ALTER and DROP of the table it moves and CREATE and INSERT of the name it
  // gives; without it the rows are replaced in place (DELETE, INSERT) or a new table copied.
  mayRename_ = (*onDatabase & kAlter) && (!outcome_.tableExisted || ((*onTable & kAlter) && (*onTable & kDrop)));
  if (*mayRename_) return true;
  const unsigned need = outcome_.tableExisted ? kDelete | kInsert | kSelect : kCreate | kInsert | kSelect;
  if (auto p = lacking(*onTable | (outcome_.tableExisted ? 0u : *onDatabase), need))
    return refuse(Use::Replace, (*onDatabase & kAlter) ? *p : kAlter);
  return true;
}

bool Run::replaceableInPlace() {
  if (situation_.transactional && sameColumnsAsSide()) return true;
  return refuse(situation_.transactional ? ConversionOutcome::PrivilegeUse::ReplaceColumns
                                         : ConversionOutcome::PrivilegeUse::Replace,
                kAlter);
}

bool Run::sameColumnsAsSide() {
  if (!sameColumns_) {
    const std::vector<ExistingColumn> table = existingColumns(connection_, outcome_.table);
    const std::vector<ExistingColumn> side = existingColumns(connection_, side_);
    sameColumns_ =
        table.size() == side.size() &&
        std::equal(table.begin(), table.end(), side.begin(), [](const auto& a, const auto& b) {
          return QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive) == 0 &&
                 a.type == b.type;
        });
  }
  return *sameColumns_;
}

bool Run::titlesUnchanged(const workbook::Sheet& sheet) {
  if (!input_.titles) return true;
  FieldList now;
  scanColumns(sheet, input_.cellTitle, now);
  std::vector<std::string> titles;
  for (int i = 0; i < now.count(); ++i) titles.push_back(now.name(i).toStdString());
  if (titles == *input_.titles) return true;
  outcome_.failure = ConversionOutcome::Failure::WorkbookChanged;
  outcome_.titlesNow = std::move(titles);
  outcome_.titlesBefore = *input_.titles;
  return false;
}

bool Run::matchColumns(std::vector<TableColumn>& columns) {
  std::vector<std::pair<QString, std::string>> tableColumns;
  for (const ExistingColumn& c : existingColumns(connection_, outcome_.table))
    tableColumns.emplace_back(QString::fromStdString(c.name), c.type);
  std::string missing;
  for (TableColumn& column : columns) {
    const QString name = QString::fromStdString(column.name);
    const auto found = std::find_if(tableColumns.begin(), tableColumns.end(),
                                    [&](const auto& c) { return c.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (found == tableColumns.end()) {
      missing += (missing.empty() ? "" : "\n") + std::string("The table ") + quoteIdentifier(outcome_.table) +
                 " has no column for the field \"" + column.name + "\".";
      continue;
    }
    // The table's own type, as the rows will be stored; a type this program does not write
    // goes as text, and the server makes of it what the column takes.
    column.type = parseColumnType(found->second).value_or(*parseColumnType("LONGTEXT"));
    column.type.nullable.reset();
    column.type.defaultLiteral.reset();
  }
  for (const auto& c : tableColumns)
    if (c.first.compare(QLatin1String("LUP"), Qt::CaseInsensitive) == 0) tableHasLup_ = true;
  if (missing.empty()) return true;
  outcome_.failure = ConversionOutcome::Failure::MissingColumns;
  outcome_.message = missing;
  return false;
}

// Runs the statements as one transaction, sent again whole after a deadlock or a lock wait
// (another run adding to the same table, say) a bounded number of times, with a growing
// pause that Cancel cuts short. The last statement's warnings are the caller's to read
// before the commit, which `beforeCommit` does.
void inOneTransaction(db::Connection& connection, const std::vector<std::string>& statements,
                      const InsertLimits& limits, const std::function<bool()>& cancelled,
                      const std::function<void()>& beforeCommit) {
  int pauseMs = limits.retryPauseMs;
  for (int attempt = 0;; ++attempt) {
    try {
      connection.execute("start transaction");
      for (const std::string& sql : statements) connection.execute(sql);
      beforeCommit();
      connection.execute("commit");
      return;
    } catch (const db::DbError& e) {
      if (e.connectionFailed()) throw;
      try {
        connection.execute("rollback");
      } catch (const db::DbError&) {}
      if (!worthRetryingWhole(e) || attempt >= limits.wholeStatementRetries) throw;
    }
    if (!pauseBeforeRetry(pauseMs, cancelled)) throw db::DbError("Cancelled", db::DbError::Source::Program);
  }
}

void Run::moveRowsIn(const std::vector<TableColumn>& columns) {
  std::string names, values;
  std::vector<std::string> fieldNames;
  for (const TableColumn& c : columns) {
    names += ", " + quoteIdentifier(c.name);
    values += ", s." + quoteIdentifier(c.name);
    fieldNames.push_back(c.name);
  }
  const std::string table = quoteIdentifier(outcome_.table), side = quoteIdentifier(side_);
  // The numbers follow the table's highest as it is when the rows go in, also when another
  // run added rows meanwhile; an emptied table numbers them from 1, as a new one would.
  const std::string lup = emptying_ ? "s.`LUP`" : "s.`LUP` + (select coalesce(max(`LUP`), 0) from " + table + ")";
  const std::string sql = tableHasLup_ ? "insert into " + table + " (`LUP`" + names + ") select " + lup + values +
                                             " from " + side + " s order by s.`LUP`"
                                       : "insert into " + table + " (" + names.substr(2) + ") select " +
                                             values.substr(2) + " from " + side + " s order by s.`LUP`";
  std::vector<std::string> statements;
  if (emptying_) statements.push_back("delete from " + table);
  if (settingAside()) {
    moveSettingAside(statements, sql.substr(0, sql.size() - std::string_view(" order by s.`LUP`").size()),
                     fieldNames);
    return;
  }
  statements.push_back(sql);
  // One transaction: the table holds all of the rows or, after any failure, none of them.
  inOneTransaction(connection_, statements, input_.limits, events_.cancelled, [&] {
    moveWarnings_ = connection_.warningCount();
    firstMoveWarning_.reset();
    if (moveWarnings_ == 0) return;
    const std::vector<db::Connection::Warning> listed = connection_.warnings();
    // The server counts the statement's rows, not the sheet's: the warning names no sheet row.
    if (!listed.empty())
      firstMoveWarning_ = ValueWarning{0, warningField(listed.front().message, fieldNames), listed.front().message};
  });
  outcome_.tableChanged = true;
  outcome_.rowsAdded = adding_;
  outcome_.tableEmptied = emptying_;
  sideCreated_ = false;
  done_ = side_;
}

void Run::moveSettingAside(const std::vector<std::string>& before, const std::string& select,
                           const std::vector<std::string>& fieldNames) {
  const std::string table = quoteIdentifier(outcome_.table), side = quoteIdentifier(side_);
  // Taken once, and locked against other runs adding meanwhile: the rows of every range are
  // numbered after the highest as it was, so that a row set aside leaves only its own gap.
  const std::string highest = "(select coalesce(max(`LUP`), 0) from " + table + ")";
  std::string move = select;
  int pauseMs = input_.limits.retryPauseMs;
  for (int attempt = 0;; ++attempt) {
    std::vector<std::pair<std::uint64_t, db::DbError>> refused;
    try {
      connection_.execute("start transaction");
      for (const std::string& sql : before) connection_.execute(sql);
      move = select;
      if (tableHasLup_ && !emptying_)
        if (const std::size_t at = move.find(highest); at != std::string::npos)
          move.replace(at, highest.size(),
                       firstRowOf(connection_, "select coalesce(max(`LUP`), 0) from " + table + " for update", 1)[0]);
      moveWarnings_ = 0;
      firstMoveWarning_.reset();
      const std::vector<std::string> range = firstRowOf(connection_, "select min(`LUP`), max(`LUP`) from " + side, 2);
      const std::uint64_t first = std::stoull(range[0]), last = std::stoull(range[1]);
      if (first > 0) moveRange(move, first, last, refused, fieldNames);
    } catch (const db::DbError& e) {
      if (e.connectionFailed()) throw;
      try {
        connection_.execute("rollback");
      } catch (const db::DbError&) {}
      if (!worthRetryingWhole(e) || attempt >= input_.limits.wholeStatementRetries) throw;
      if (!pauseBeforeRetry(pauseMs, events_.cancelled)) throw db::DbError("Cancelled", db::DbError::Source::Program);
      continue;
    }
    try {
      // The workbook is named before the table changes, so a workbook that cannot be written
      // leaves the table as it was.
      for (const auto& [lup, refusal] : refused) setAsideRefused(numberedFrom_ + static_cast<std::uint32_t>(lup - 1), refusal);
      nameSetAside();
      // Once the workbook holds these rows, the move is not made again with others.
      connection_.execute("commit");
    } catch (...) {
      try {
        connection_.execute("rollback");
      } catch (const db::DbError&) {}
      throw;
    }
    refusedInMove_ = refused.size();
    break;
  }
  outcome_.tableChanged = true;
  outcome_.rowsAdded = adding_;
  outcome_.tableEmptied = emptying_;
  sideCreated_ = false;
  done_ = side_;
}

void Run::moveRange(const std::string& select, std::uint64_t from, std::uint64_t through,
                    std::vector<std::pair<std::uint64_t, db::DbError>>& refused,
                    const std::vector<std::string>& fieldNames) {
  try {
    // A failed statement is undone alone: the rows moved before it stay in the transaction.
    connection_.execute(select + " where s.`LUP` between " + std::to_string(from) + " and " + std::to_string(through) +
                        " order by s.`LUP`");
  } catch (const db::DbError& e) {
    if (!refusesTheRow(e)) throw;
    if (from == through) {
      refused.emplace_back(from, e);
      return;
    }
    const std::uint64_t middle = from + (through - from) / 2;
    moveRange(select, from, middle, refused, fieldNames);
    moveRange(select, middle + 1, through, refused, fieldNames);
    return;
  }
  if (connection_.warningCount() == 0) return;
  moveWarnings_ += connection_.warningCount();
  if (firstMoveWarning_) return;
  const std::vector<db::Connection::Warning> listed = connection_.warnings();
  if (!listed.empty())
    firstMoveWarning_ = ValueWarning{0, warningField(listed.front().message, fieldNames), listed.front().message};
}

void Run::swap() {
  if (mayRename_ == false) return replaceWithoutRename();
  const std::string table = quoteIdentifier(outcome_.table), side = quoteIdentifier(side_);
  const std::string oldSide = sideName(outcome_.table, "old", id_);
  try {
    // The table may have come or gone since the run began (another run, another session):
    // the rename that fits what was there then is tried first, and the other when the server
    // says the table is missing (1146) or there already (1050). Either rename is atomic.
    const std::string both = "rename table " + table + " to " + quoteIdentifier(oldSide) + ", " + side + " to " + table;
    const std::string single = "rename table " + side + " to " + table;
    bool replaced = outcome_.tableExisted;
    try {
      connection_.execute(replaced ? both : single);
    } catch (const db::DbError& e) {
      if (e.source() != db::DbError::Source::Server || e.code() != (replaced ? 1146u : 1050u)) throw;
      replaced = !replaced;
      connection_.execute(replaced ? both : single);
    }
    outcome_.tableChanged = true;
    sideCreated_ = false;
    if (replaced) {
      done_ = oldSide;
      // What the field list's table did not bring along.
      outcome_.oldIndexes = situation_.indexes;
      outcome_.oldTriggers = situation_.triggers;
    }
  } catch (const db::DbError& e) {
    if (e.source() != db::DbError::Source::Server || (e.code() != 1142 && e.code() != 1044)) throw;
    // RENAME needs ALTER, which a user may not have.
    replaceWithoutRename();
  }
}

void Run::replaceWithoutRename() {
  const std::string table = quoteIdentifier(outcome_.table), side = quoteIdentifier(side_);
  std::string names;
  for (const ExistingColumn& c : existingColumns(connection_, side_)) names += ", " + quoteIdentifier(c.name);
  names = names.substr(2);
  const std::string copy =
      "insert into " + table + " (" + names + ") select " + names + " from " + side + " order by `LUP`";
  if (outcome_.tableExisted) {
    // The old table is never without its rows: they are replaced in one transaction, which
    // only an engine that undoes can give, and only into the same columns.
    if (!replaceableInPlace()) return;
    inOneTransaction(connection_, {"delete from " + table, copy}, input_.limits, events_.cancelled, [] {});
  } else {
    // No table to keep: a new one, copied, and dropped again if the copy fails.
    connection_.execute("create table " + table + " like " + side);
    try {
      inOneTransaction(connection_, {copy}, input_.limits, events_.cancelled, [] {});
    } catch (const db::DbError& e) {
      if (!e.connectionFailed()) {
        try {
          dropWithoutWaiting(connection_, outcome_.table);
        } catch (const db::DbError&) {}
      }
      throw;
    }
  }
  outcome_.tableChanged = true;
  outcome_.rebuiltOnServer = true;
  sideCreated_ = false;
  done_ = side_;
}

bool Run::rowRead(std::uint32_t row) {
  while (row > rowsRead_) {
    switch (input_.feed->waitForRow(row, std::chrono::milliseconds(50))) {
      case workbook::SheetFeed::Rows::Reordered: throw ReadAgain{};
      case workbook::SheetFeed::Rows::Ready: rowsRead_ = input_.feed->readyRows(); break;
      case workbook::SheetFeed::Rows::NotYet: break;
    }
    if (cancelled()) return false;
  }
  return true;
}

void Run::loadRows(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns,
                   std::optional<DataBounds> bounds) {
  // The rows are UTF-8: into utf8mb4 columns the server takes their bytes as they are.
  const bool asBytes = textsInUtf8mb4(columns);
  // Rows are grouped only where the engine undoes a failed statement whole; anywhere else
  // each row is its own statement.
  inserter_ = std::make_unique<RowInserter>(connection_, *query_, insertStatementPieces(side_, input_.fields),
                                            loadStatement(side_, input_.fields, true, asBytes),
                                            sideFacts_.transactional, input_.limits, columns, sideFacts_.packetBytes);
  inserter_->setCancelCheck(events_.cancelled);
  sheet_ = &sheet;
  columns_ = &columns;
  inserter_->setRefusedRowHook([this](std::uint32_t sheetRow, const db::DbError& refusal) {
    if (!settingAside()) return false;
    setAsideRefused(sheetRow, refusal);
    return true;
  });
  if (sideFacts_.numbersLoadedRows) inserter_->numberOnServer(loadStatement(side_, input_.fields, false, asBytes));
  // A sheet of unknown length is taken for a long one.
  inserter_->setExpectedRows(outcome_.expectedRows > 0 || bounds ? outcome_.expectedRows : UINT32_MAX);
  // The count reported is what the server has acknowledged, never what is only queued.
  std::uint64_t shown = 0;
  auto showStored = [&] {
    if (inserter_->storedRows() == shown) return;
    shown = inserter_->storedRows();
    if (events_.rowsStored) events_.rowsStored(shown, std::max(outcome_.expectedRows, shown));
  };
  const std::uint32_t firstRow = firstDataRow(input_.cellTitle);
  const std::uint64_t progressTotal = bounds ? bounds->endRow - firstRow : outcome_.expectedRows;
  // The rows end at the first later row whose column A is blank; a sheet still being read
  // tells which that is as its rows come.
  enum class Next { Row, End, Cancelled };
  auto next = [&](std::uint32_t row) {
    if (bounds) return row < bounds->endRow ? Next::Row : Next::End;
    if (!rowRead(row)) return Next::Cancelled;
    return row == firstRow || !endsData(sheet, row) ? Next::Row : Next::End;
  };
  RowChecker checker(sheet, columns, firstRow, situation_.timestamps);
  CheckFindings found;
  // From the first row holding a value that does not fit, rows are kept back (their values
  // up to a budget, the rest read again) until the user has seen the check's findings: a
  // strict server would refuse that row before the user was asked.
  std::uint32_t heldFrom = UINT32_MAX;
  CheckedRows held;
  for (std::uint32_t row = firstRow;; ++row) {
    const Next after = next(row);
    if (after == Next::Cancelled) {
      outcome_.result = ConversionOutcome::Result::Cancelled;
      return;
    }
    if (after == Next::End) break;
    const std::uint64_t unfitBefore = found.unfitCount;
    const std::vector<SqlValue>* values = checker.check(row, found);
    if (values && numberedFrom_ == 0) numberedFrom_ = row;
    if (values && heldFrom == UINT32_MAX && found.unfitCount == unfitBefore) {
      inserter_->add(*values, row);
      showStored();
    } else if (values) {
      heldFrom = std::min(heldFrom, row);
      held.keep(row, *values);
      if (row % 256 == 0 && events_.checkProgressed)
        events_.checkProgressed(row - firstRow, std::max<std::uint64_t>(progressTotal, row - firstRow));
    }
    if (cancelled()) {
      outcome_.result = ConversionOutcome::Result::Cancelled;
      return;
    }
  }
  // What lies past the rows is known once the whole sheet is read.
  if (!bounds) {
    if (!rowRead(UINT32_MAX)) {
      outcome_.result = ConversionOutcome::Result::Cancelled;
      return;
    }
    bounds = dataBounds(sheet, input_.cellTitle, static_cast<std::uint32_t>(columns.size()));
    outcome_.expectedRows = rowsToStore(sheet, firstRow, bounds->endRow, static_cast<std::uint32_t>(columns.size()));
    inserter_->setExpectedRows(outcome_.expectedRows);
  }
  const std::uint32_t endRow = bounds->endRow;
  heldFrom = std::min(heldFrom, endRow);
  SheetCheck check;
  check.unfitCount = found.unfitCount;
  check.unfitRows = found.unfitRows;
  check.firstUnfit = std::move(found.firstUnfit);
  check.endRow = endRow;
  check.rowsBeyondEnd = bounds->rowsBeyondEnd;
  check.endColumn = bounds->endColumn;
  check.columnsBeyondEnd = bounds->columnsBeyondEnd;
  check.endColumnLeftOut = bounds->endColumnLeftOut;
  if (!check.clean()) {
    // The question says how much of the new table is stored already.
    inserter_->finish();
    showStored();
    check.storedRows = inserter_->storedRows();
    const CheckAnswer answer = answerCheck(check);
    if (answer == CheckAnswer::Stop || cancelled()) {
      outcome_.result = cancelled() ? ConversionOutcome::Result::Cancelled : ConversionOutcome::Result::Declined;
      return;
    }
    setAsideAnswered_ = answer == CheckAnswer::SetAside;
    if (answer == CheckAnswer::SetAside && check.unfitRows > 0) {
      startSetAside(sheet, columns);
      outcome_.expectedRows -= std::min(outcome_.expectedRows, check.unfitRows);
      inserter_->setExpectedRows(outcome_.expectedRows);
    }
    const workbook::DateSystem dates = sheet.dateSystem();
    const auto columnCount = static_cast<std::uint32_t>(columns.size());
    std::vector<SqlValue> values(columnCount);
    std::vector<std::string> shown(columnCount);
    for (std::uint32_t row = heldFrom; row < endRow; ++row) {
      if (!held.take(row, values))
        for (std::uint32_t k = 1; k <= columnCount; ++k)
          values[k - 1] = sheetValue(sheet, row, k, columns[k - 1].type, dates);
      // Judged again by the same rules as the check, for the row's own reasons.
      const std::vector<Misfit> misfits =
          setAside_ ? rowMisfits(columns, values, situation_.timestamps) : std::vector<Misfit>{};
      if (misfits.empty()) {
        inserter_->add(values, row);
      } else {
        for (std::uint32_t k = 1; k <= columnCount; ++k) shown[k - 1] = sheet.displayedText(row, k);
        setAside_->add(row, shown, misfits);
        inserter_->skipNumber();
      }
      showStored();
      if (cancelled()) {
        outcome_.result = ConversionOutcome::Result::Cancelled;
        return;
      }
    }
  }
  // Every row read is stored before the run says so.
  inserter_->finish();
  showStored();
  outcome_.result = ConversionOutcome::Result::Succeeded;
}

CheckAnswer Run::answerCheck(const SheetCheck& check) const {
  if (events_.answerCheck) return events_.answerCheck(check);
  return events_.convertAnyway && events_.convertAnyway(check) ? CheckAnswer::ConvertAnyway : CheckAnswer::Stop;
}

void Run::startSetAside(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns) {
  std::vector<std::string> titles;
  for (std::uint32_t k = 1; k <= columns.size(); ++k)
    titles.push_back(input_.cellTitle ? sheet.displayedText(1, k) : columns[k - 1].name);
  setAside_ = std::make_unique<SetAsideWorkbook>(
      input_.setAsidePath.empty() ? defaultSetAsidePath(input_.workbookPath) : input_.setAsidePath, titles);
}

}  // namespace

namespace {

// One run; readAgain says that it ended because the rows it sent were read out of order;
// done names a table the run has no more use for.
ConversionOutcome runOnce(db::Connection& connection, const ConversionInput& input, const ConversionEvents& events,
                          bool& readAgain, std::string& done) {
  ConversionOutcome outcome;
  outcome.table = input.table ? *input.table : defaultTableName(input.fileBoxText);
  outcome.database = connection.database;
  Run run(connection, input, events, outcome);
  std::exception_ptr failure;
  try {
    run.run();
  } catch (...) { failure = std::current_exception(); }
  run.release();
  const bool cancelled = events.cancelled && events.cancelled();
  bool serverGone = false;
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const ReadAgain&) {
    readAgain = true;
    failure = nullptr;
  } catch (...) {}
  if (failure) {
    // A statement that Cancel interrupted fails as a lost connection: that is the user's
    // doing, not the server's.
    const RunFailure f = failureOf(failure);
    if (cancelled) {
      outcome.result = ConversionOutcome::Result::Cancelled;
    } else {
      outcome.result = ConversionOutcome::Result::Failed;
      outcome.failure = f.failure;
      outcome.errorCode = f.code;
      outcome.message = f.message;
      if (f.workbookError) outcome.workbookError = f.workbookError;
      // A server that went away is not asked again: that could hold the run for the
      // connect timeout. After Cancel the connection is opened anew.
      serverGone = f.connectionFailed;
    }
  }
  // The run's new table gone under it (another run's cleanup, another session): the server's
  // "doesn't exist" would seem to speak of the user's table.
  if (outcome.failure == ConversionOutcome::Failure::Server && outcome.errorCode == 1146 && !run.side_.empty() &&
      outcome.message.find(run.side_) != std::string::npos)
    outcome.failure = ConversionOutcome::Failure::TableChanged;
  // The server's words name the side table where the user knows only the table.
  if (!run.side_.empty()) {
    auto rename = [&](std::string& text) {
      for (std::size_t at = text.find(run.side_); at != std::string::npos; at = text.find(run.side_, at))
        text.replace(at, run.side_.size(), outcome.table);
    };
    rename(outcome.message);
    if (outcome.firstWarning) rename(outcome.firstWarning->message);
  }
  // The rows set aside are told of only with the table they were set aside from.
  if (!outcome.tableChanged && run.setAside_) {
    run.setAside_->withdraw();
    outcome.rowsSetAside = 0;
    outcome.setAsideFile.clear();
  }
  if (!run.connected_ || serverGone) return outcome;
  done = run.done_;
  // An early end leaves the table as it was: the side table goes. One that a lost server
  // kept is found by the next run of the same table.
  if (!outcome.tableChanged && run.sideCreated_) {
    try {
      dropWithoutWaiting(connection, run.side_);
    } catch (const std::exception&) {}
  }
  // After the swap the new table's count, else the old table's; none without a table. A
  // table renamed into place is the run's own side table, which held exactly the rows the
  // server acknowledged: counting them again would only cost a scan of the whole table.
  if (outcome.succeeded() && outcome.tableChanged && !outcome.rowsAdded && !outcome.rebuiltOnServer) {
    outcome.rowsInTable = outcome.storedRows;
  } else {
    outcome.rowsInTable = rowsInTable(connection, outcome.table);
  }
  return outcome;
}

}  // namespace

ConversionOutcome runConversion(db::Connection& connection, const ConversionInput& input,
                                const ConversionEvents& events) {
  bool readAgain = false;
  std::string done;
  ConversionOutcome outcome = runOnce(connection, input, events, readAgain, done);
  // The first run's side table is gone; the next reads the sheet whole, in order.
  if (readAgain) outcome = runOnce(connection, input, events, readAgain, done);
  if (events.outcomeKnown) events.outcomeKnown(outcome);
  // The user's table is in place whatever becomes of this; a table left by a lost connection
  // is a side table that the next run of the same table finds.
  if (!done.empty()) {
    try {
      dropWithoutWaiting(connection, done);
    } catch (const std::exception&) {}
  }
  return outcome;
}

std::vector<FieldColumn> fieldColumns(const FieldList& list) {
  std::vector<FieldColumn> fields;
  const int rows = std::max(1, list.count());
  for (int i = 0; i < rows; ++i) {
    const QString name = i < list.count() ? list.name(i) : QString();
    fields.push_back({name.toStdString(), list.valueOf(name).toStdString()});
  }
  return fields;
}

}  // namespace vardelo::import
