#include "import/conversion_run.h"

#include <filesystem>
#include <memory>

#include "import/column_scan.h"
#include "db/connection.h"
#include "db/query.h"
#include "import/row_inserter.h"
#include "import/field_list.h"
#include "workbook/workbook.h"

namespace vardelo::import {

namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// Whether the table's engine undoes a failed statement whole, which grouped inserts rely on.
bool transactionalTable(db::Connection& connection, db::Query& query, const std::string& table) {
  try {
    query.setSql({"select e.TRANSACTIONS from information_schema.TABLES t join information_schema.ENGINES e "
                  "on e.ENGINE = t.ENGINE where t.TABLE_SCHEMA = database() and t.TABLE_NAME = '" +
                  connection.escapeString(table) + "'"});
    query.open();
    query.first();
    const bool transactional = !query.eof() && query.value(0) == "YES";
    query.close();
    return transactional;
  } catch (const std::exception&) {
    query.close();
    return false;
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

  connection.connect();

  const std::string table = tableNameFromPath(input.fileBoxText);
  try {
    query.setSql({dropStatement(table)});
    query.execute();
  } catch (const std::exception&) {
    // There may be no such table yet.
  }

  query.setSql({createStatement(table, input.fields)});
  bool created = true;
  try {
    query.execute();
  } catch (const std::exception& e) {
    // The inserts then go into whatever table of that name exists, or fail.
    created = false;
    hooks.plainMessage(QString::fromUtf8(e.what()));
  }

  // Rows are grouped only into the table just made, and only where the engine undoes a
  // failed statement whole; anywhere else each row is its own statement.
  const bool grouped = created && transactionalTable(connection, query, table);
  RowInserter inserter(connection, query, insertStatementPieces(table, input.fields), quoteIdentifier(table), grouped,
                       input.limits);
  const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::open(input.workbookPath);
  hooks.processEvents();
  const workbook::Sheet& sheet = book->activeSheet();
  const auto columns = static_cast<std::uint32_t>(input.fields.size());
  const std::uint32_t firstRow = input.cellTitle ? 2 : 1;
  std::uint32_t row = firstRow;
  bool inserting = false;
  try {
    do {
      std::vector<std::string> values;
      values.reserve(columns);
      for (std::uint32_t k = 1; k <= columns; ++k) values.push_back(sheet.displayedText(row, k));
      inserting = true;
      inserter.add(std::move(values));
      inserting = false;
      hooks.setStatus(QStringLiteral(" Record append: %1").arg(row - firstRow + 1));
      if (row % 13 == 0) hooks.processEvents();
      ++row;
      if (hooks.cancelled()) break;
    } while (!isBlank(sheet.valueText(row, 1)));
  } catch (...) {
    // Rows counted before a failure elsewhere still reach the table.
    if (!inserting) {
      try {
        inserter.finish();
      } catch (...) {
      }
    }
    throw;
  }
  // Every counted row is stored before the closing box says so.
  inserter.finish();

  hooks.information(hooks.cancelled() ? QStringLiteral("User abort!") : QStringLiteral("Conversion successful!"));
}

}  // namespace vardelo::import
