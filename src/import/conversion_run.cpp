#include "import/conversion_run.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "import/cell_value.h"
#include "import/column_scan.h"
#include "import/field_list.h"
#include "import/row_inserter.h"
#include "import/sheet_check.h"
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

// The end of every message that ends a run early: what the table holds, and that the run
// may simply be repeated, since it starts by dropping the table.
std::string storedRowsNote(db::Connection& connection, const std::string& table, std::uint64_t acknowledged,
                           bool serverLost) {
  const std::optional<std::uint64_t> counted = serverLost ? std::nullopt : rowsInTable(connection, table);
  const std::string rows = counted
                               ? "The table " + quoteIdentifier(table) + " holds " + std::to_string(*counted) + " rows."
                               : "At least " + std::to_string(acknowledged) + " rows are stored in the table " +
                                     quoteIdentifier(table) + ": the ones the server confirmed.";
  return "\n\n" + rows + " The conversion can be run again; it starts anew with the whole sheet.";
}

// The failure with what the table holds added to its message.
[[noreturn]] void rethrowWithStoredRows(db::Connection& connection, const std::string& table,
                                        std::uint64_t acknowledged) {
  try {
    throw;
  } catch (const db::DbError& e) {
    throw e.withMessage(e.what() + storedRowsNote(connection, table, acknowledged, e.connectionFailed()));
  } catch (const std::exception& e) {
    throw std::runtime_error(e.what() + storedRowsNote(connection, table, acknowledged, false));
  }
}

}  // namespace

std::vector<FieldColumn> fieldColumns(const FieldList& list) {
  std::vector<FieldColumn> fields;
  const int rows = std::max(1, list.count());
  for (int i = 0; i < rows; ++i) {
    const QString name = i < list.count() ? list.name(i) : QString();
    fields.push_back({name.toStdString(), list.valueOf(name).toStdString()});
  }
  return fields;
}

void runConversion(db::Connection& connection, db::Query& query, const ConversionInput& input,
                   const ConversionHooks& hooks) {
  if (isBlank(input.fileBoxText) || !fileExists(input.fileBoxText)) return;

  // Every type must parse before anything is sent: a type is never SQL as typed.
  const std::vector<TableColumn> columns = tableColumns(input.fields);
  checkFieldNames(input.fields);

  // The whole sheet is read and checked before anything is sent: a file that cannot be read
  // or a value the server would refuse must not cost the user the old table.
  const std::shared_ptr<const workbook::Workbook> book =
      input.workbooks ? input.workbooks->open(input.workbookPath) : workbook::Workbook::open(input.workbookPath);
  hooks.processEvents();
  const workbook::Sheet& sheet = book->activeSheet();
  CheckedRows checkedRows;
  const SheetCheck check = checkSheet(sheet, input.cellTitle, columns,
                                      {hooks.processEvents, hooks.cancelled, hooks.setStatus}, &checkedRows);
  if (check.cancelled) {
    hooks.information(QStringLiteral("User abort!"));
    return;
  }
  if (!check.clean() && !hooks.convertAnyway(checkNotice(check))) return;
  hooks.setStatus(QString());

  connection.connectAsConfigured();

  const std::string table = tableNameFromPath(input.fileBoxText);
  try {
    query.setSql({dropStatement(table)});
    query.execute();
  } catch (const std::exception&) {
    // There may be no such table yet.
  }

  query.setSql({createStatement(table, columns)});
  try {
    query.execute();
  } catch (const std::exception& e) {
    // Without the table just made, rows would go into whatever table of that name is left.
    hooks.plainMessage(QString::fromUtf8(e.what()));
    return;
  }
  // Cancel and the window are heard once more before the first row, as they were before the
  // check came first.
  hooks.processEvents();

  // Rows are grouped only where the engine undoes a failed statement whole; anywhere else
  // each row is its own statement.
  const TableFacts facts = tableFacts(connection, query, table);
  RowInserter inserter(connection, query, insertStatementPieces(table, input.fields),
                       loadStatement(table, input.fields), facts.transactional, input.limits, columns,
                       facts.packetBytes);
  // The count shown is what the server has acknowledged, never what is only queued.
  std::uint64_t shown = 0;
  auto showStored = [&] {
    if (inserter.storedRows() == shown) return;
    shown = inserter.storedRows();
    hooks.setStatus(QStringLiteral(" Record append: %1").arg(shown));
  };
  const workbook::DateSystem dates = sheet.dateSystem();
  const auto columnCount = static_cast<std::uint32_t>(columns.size());
  const std::uint32_t firstRow = input.cellTitle ? 2 : 1;
  std::uint32_t row = firstRow;
  bool inserting = false;
  std::vector<SqlValue> values(columnCount);
  try {
    do {
      // A first data row with nothing in it is no row of data (a sheet of titles only).
      bool emptyRow = row == firstRow;
      for (std::uint32_t k = 1; emptyRow && k <= columnCount; ++k) emptyRow = isBlank(sheet.valueText(row, k));
      if (!emptyRow) {
        if (!checkedRows.take(row, values))
          for (std::uint32_t k = 1; k <= columnCount; ++k)
            values[k - 1] = sheetValue(sheet, row, k, columns[k - 1].type, dates);
        inserting = true;
        inserter.add(values, row);
        inserting = false;
        showStored();
      }
      if (row % 13 == 0) hooks.processEvents();
      ++row;
      if (hooks.cancelled()) break;
      // The check found where the data end; reading column A again would render it again.
    } while (row < check.endRow);
  } catch (...) {
    // Rows counted before a failure elsewhere still reach the table.
    if (!inserting) {
      try {
        inserter.finish();
      } catch (...) {}
    }
    rethrowWithStoredRows(connection, table, inserter.storedRows());
  }
  // Every row read is stored before the closing box says so.
  try {
    inserter.finish();
  } catch (...) { rethrowWithStoredRows(connection, table, inserter.storedRows()); }
  showStored();
  // Another session may have dropped or emptied the table meanwhile (a second run of the same
  // workbook, on this server or another node of its cluster): rows it took are no success.
  if (const std::optional<std::uint64_t> counted = rowsInTable(connection, table);
      counted && *counted < inserter.storedRows())
    throw db::DbError("The server confirmed " + std::to_string(inserter.storedRows()) +
                      " rows, but the table holds fewer: another session dropped or changed it during the run." +
                      storedRowsNote(connection, table, inserter.storedRows(), false));

  QString closing = hooks.cancelled() ? QStringLiteral("User abort!") : QStringLiteral("Conversion successful!");
  if (inserter.warningCount() > 0 && inserter.firstWarning())
    closing += '\n' + QString::fromStdString(warningsNotice(inserter.warningCount(), *inserter.firstWarning()));
  hooks.information(closing);
}

}  // namespace vardelo::import
