#include "conversion_run.h"

#include <filesystem>
#include <memory>

#include "column_scan.h"
#include "connection.h"
#include "read_only_query.h"
#include "value_list.h"
#include "workbook.h"

namespace vardelo::import {

namespace {

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

}  // namespace

std::vector<FieldColumn> fieldColumns(const ValueList& list) {
  std::vector<FieldColumn> fields;
  const int rows = std::max(1, list.count());
  for (int i = 0; i < rows; ++i) {
    const QString name = i < list.count() ? list.name(i) : QString();
    fields.push_back({name.toStdString(), list.valueOf(name).toStdString()});
  }
  return fields;
}

void runConversion(db::TZConnection& connection, db::TZReadOnlyQuery& query, const ConversionInput& input,
                   const ConversionHooks& hooks) {
  if (isBlank(input.fileBoxText) || !fileExists(input.fileBoxText)) return;

  connection.Connect();

  const std::string table = tableNameFromPath(input.fileBoxText);
  try {
    query.setSQL({dropStatement(table)});
    query.ExecSQL();
  } catch (const std::exception&) {
    // There may be no such table yet.
  }

  query.setSQL({createStatement(table, input.fields)});
  try {
    query.ExecSQL();
  } catch (const std::exception& e) {
    // The inserts then go into whatever table of that name exists, or fail.
    hooks.plainMessage(QString::fromUtf8(e.what()));
  }

  query.setSQLWithValueSlots(insertStatementPieces(table, input.fields));
  const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::open(input.workbookPath);
  hooks.processEvents();
  const workbook::Sheet& sheet = book->activeSheet();
  const auto columns = static_cast<std::uint32_t>(input.fields.size());
  const std::uint32_t firstRow = input.cellTitle ? 2 : 1;
  std::uint32_t row = firstRow;
  do {
    for (std::uint32_t k = 1; k <= columns; ++k) query.setValue(static_cast<int>(k), sheet.displayedText(row, k));
    query.ExecSQL();
    hooks.setStatus(QStringLiteral(" Record append: %1").arg(row - firstRow + 1));
    if (row % 13 == 0) hooks.processEvents();
    ++row;
    if (hooks.cancelled()) break;
  } while (!isBlank(sheet.valueText(row, 1)));

  hooks.information(hooks.cancelled() ? QStringLiteral("User abort!") : QStringLiteral("Conversion successful!"));
}

}  // namespace vardelo::import
