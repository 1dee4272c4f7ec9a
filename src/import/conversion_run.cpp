#include "import/conversion_run.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "import/cell_value.h"
#include "import/column_scan.h"
#include "import/field_list.h"
#include "import/row_inserter.h"
#include "import/sheet_check.h"
#include "import/value_warnings.h"
#include "workbook/workbook.h"
#include "workbook/workbook_keeper.h"

namespace vardelo::import {

namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// What the run needs to know of the server and the table just made: whether the table's
// engine undoes a failed statement whole, which grouped inserts rely on, and the largest
// packet the server takes (max_allowed_packet), which bounds each statement. One query, for
// a distant server makes every round trip count.
struct TableFacts {
  bool transactional = false;
  std::uint64_t packetBytes = 0;
};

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

// What marks the table as this run's own: another run of the same table (another window, a
// cluster's other node) may drop and re-create it under this one, and the count alone would
// not tell its rows from ours.
std::string runMark(const std::string& workbookPath) {
  std::random_device random;
  char id[17];
  std::snprintf(id, sizeof id, "%08x%08x", random(), random());
  const std::u8string name = std::filesystem::u8path(workbookPath).filename().u8string();
  const std::string file(name.begin(), name.end());
  return "Converted from " + file.substr(0, 900) + ", run " + id;
}

// Whether the table still carries the mark its run gave it.
bool stillOurTable(db::Connection& connection, const std::string& table, const std::string& mark) {
  try {
    db::Query comment(connection);
    comment.setSql(
        {"select TABLE_COMMENT from information_schema.TABLES where TABLE_SCHEMA = database() and "
         "TABLE_NAME = '" +
         connection.escapeString(table) + "'"});
    comment.open();
    return !comment.eof() && comment.value(0) == mark;
  } catch (const std::exception&) { return false; }
}

// A failure that ends the run early, with what it needs to say so.
struct RunFailure {
  ConversionOutcome::Failure failure = ConversionOutcome::Failure::Program;
  unsigned int code = 0;
  std::string message;
  bool connectionFailed = false;
};

RunFailure failureOf(std::exception_ptr caught) {
  try {
    std::rethrow_exception(caught);
  } catch (const db::DbError& e) {
    const auto kind = e.connectionFailed()                         ? ConversionOutcome::Failure::ConnectionLost
                      : e.source() == db::DbError::Source::Program ? ConversionOutcome::Failure::Program
                                                                   : ConversionOutcome::Failure::Server;
    return {kind, e.code(), e.what(), e.connectionFailed()};
  } catch (const std::exception& e) { return {ConversionOutcome::Failure::Program, 0, e.what(), false}; } catch (...) {
    return {ConversionOutcome::Failure::Program, 0, "Unknown error", false};
  }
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
    outcome_.storedRows = inserter_->storedRows();
    outcome_.changedValues = inserter_->warningCount();
    outcome_.firstWarning = inserter_->firstWarning();
    inserter_.reset();
    query_.reset();
  }

 private:
  bool cancelled() const { return events_.cancelled && events_.cancelled(); }
  void insertRows(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns, CheckedRows& checkedRows,
                  std::uint32_t endRow);

  db::Connection& connection_;
  const ConversionInput& input_;
  const ConversionEvents& events_;
  ConversionOutcome& outcome_;
  std::unique_ptr<db::Query> query_;
  std::unique_ptr<RowInserter> inserter_;

 public:
  const std::string mark_ = runMark(input_.workbookPath);
};

void Run::run() {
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

  // The whole sheet is read and checked before anything is sent: a file that cannot be read
  // or a value the server would refuse must not cost the user the old table.
  std::shared_ptr<const workbook::Workbook> book;
  try {
    if (!fileExists(input_.workbookPath))
      throw workbook::WorkbookError(workbook::WorkbookErrorKind::Unreadable,
                                    "The workbook " + input_.workbookPath + " is no longer there.");
    book =
        input_.workbooks ? input_.workbooks->open(input_.workbookPath) : workbook::Workbook::open(input_.workbookPath);
  } catch (const workbook::WorkbookError& e) {
    outcome_.failure = ConversionOutcome::Failure::Workbook;
    outcome_.workbookError = e.kind();
    outcome_.message = e.what();
    return;
  }
  const workbook::Sheet& sheet = book->activeSheet();
  CheckedRows checkedRows;
  const SheetCheck check =
      checkSheet(sheet, input_.cellTitle, columns, {events_.checkProgressed, events_.cancelled}, &checkedRows);
  if (check.cancelled) {
    outcome_.result = ConversionOutcome::Result::Cancelled;
    return;
  }
  outcome_.expectedRows =
      rowsToStore(sheet, firstDataRow(input_.cellTitle), check.endRow, static_cast<std::uint32_t>(columns.size()));
  if (!check.clean() && !(events_.convertAnyway && events_.convertAnyway(check))) {
    outcome_.result = cancelled() ? ConversionOutcome::Result::Cancelled : ConversionOutcome::Result::Declined;
    return;
  }
  if (cancelled()) {
    outcome_.result = ConversionOutcome::Result::Cancelled;
    return;
  }

  connection_.connect();
  if (cancelled()) {
    outcome_.result = ConversionOutcome::Result::Cancelled;
    return;
  }
  query_ = std::make_unique<db::Query>(connection_);
  // From here the old table may be gone, also when the drop's answer never comes.
  outcome_.tableChanged = true;
  try {
    query_->setSql({dropStatement(outcome_.table)});
    query_->execute();
  } catch (const db::DbError& e) {
    // There may be no such table yet; but a lost server ends the run here.
    if (e.connectionFailed()) throw;
  }

  std::string create = createStatement(outcome_.table, columns);
  create.pop_back();  // its ";"
  create += " comment '" + connection_.escapeString(mark_) + "'";
  query_->setSql({create});
  try {
    query_->execute();
  } catch (const db::DbError& e) {
    if (e.connectionFailed()) throw;
    // Without the table just made, rows would go into whatever table of that name is left.
    outcome_.failure = ConversionOutcome::Failure::CreateRefused;
    outcome_.errorCode = e.code();
    outcome_.message = e.what();
    return;
  }
  if (events_.tableCreated) events_.tableCreated();
  insertRows(sheet, columns, checkedRows, check.endRow);
}

void Run::insertRows(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns, CheckedRows& checkedRows,
                     std::uint32_t endRow) {
  // Rows are grouped only where the engine undoes a failed statement whole; anywhere else
  // each row is its own statement.
  const TableFacts facts = tableFacts(connection_, *query_, outcome_.table);
  inserter_ = std::make_unique<RowInserter>(connection_, *query_, insertStatementPieces(outcome_.table, input_.fields),
                                            loadStatement(outcome_.table, input_.fields), facts.transactional,
                                            input_.limits, columns, facts.packetBytes);
  inserter_->setCancelCheck(events_.cancelled);
  // The count reported is what the server has acknowledged, never what is only queued.
  std::uint64_t shown = 0;
  auto showStored = [&] {
    if (inserter_->storedRows() == shown) return;
    shown = inserter_->storedRows();
    if (events_.rowsStored) events_.rowsStored(shown, outcome_.expectedRows);
  };
  const workbook::DateSystem dates = sheet.dateSystem();
  const auto columnCount = static_cast<std::uint32_t>(columns.size());
  const std::uint32_t firstRow = firstDataRow(input_.cellTitle);
  std::vector<SqlValue> values(columnCount);
  for (std::uint32_t row = firstRow; row < endRow; ++row) {
    // A first data row with nothing in it is no row of data (a sheet of titles only).
    bool emptyRow = row == firstRow;
    for (std::uint32_t k = 1; emptyRow && k <= columnCount; ++k) emptyRow = isBlank(sheet.valueText(row, k));
    if (emptyRow) continue;
    if (!checkedRows.take(row, values))
      for (std::uint32_t k = 1; k <= columnCount; ++k)
        values[k - 1] = sheetValue(sheet, row, k, columns[k - 1].type, dates);
    inserter_->add(values, row);
    showStored();
    if (cancelled()) {
      outcome_.result = ConversionOutcome::Result::Cancelled;
      return;
    }
  }
  // Every row read is stored before the run says so.
  inserter_->finish();
  showStored();
  outcome_.result = ConversionOutcome::Result::Succeeded;
}

}  // namespace

ConversionOutcome runConversion(db::Connection& connection, const ConversionInput& input,
                                const ConversionEvents& events) {
  ConversionOutcome outcome;
  outcome.table = tableNameFromPath(input.fileBoxText);
  outcome.database = connection.database;
  Run run(connection, input, events, outcome);
  std::exception_ptr failure;
  try {
    run.run();
  } catch (...) { failure = std::current_exception(); }
  run.release();
  const bool cancelled = events.cancelled && events.cancelled();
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
    }
    // A server that went away is not asked again: that could hold the run for the connect
    // timeout. After Cancel the connection is opened anew for the count.
    if (outcome.tableChanged && (cancelled || !f.connectionFailed))
      outcome.rowsInTable = rowsInTable(connection, outcome.table);
    return outcome;
  }
  if (outcome.result == ConversionOutcome::Result::Cancelled && outcome.tableChanged) {
    outcome.rowsInTable = rowsInTable(connection, outcome.table);
  } else if (outcome.result == ConversionOutcome::Result::Succeeded) {
    outcome.rowsInTable = rowsInTable(connection, outcome.table);
    // Another session may have dropped, emptied or re-created the table meanwhile (a second
    // run of the same table, on this server or another node of its cluster): rows it took, or
    // a table that is no longer this run's, are no success.
    if (!outcome.rowsInTable || *outcome.rowsInTable != outcome.storedRows ||
        !stillOurTable(connection, outcome.table, run.mark_)) {
      outcome.result = ConversionOutcome::Result::Failed;
      outcome.failure = ConversionOutcome::Failure::TableChanged;
    }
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
