#include "import/sheet_check.h"

#include <QStringList>

#include "import/cell_value.h"
#include "import/column_scan.h"
#include "import/value_fit.h"
#include "workbook/workbook.h"

namespace vardelo::import {

namespace {

// The server's limit for a column name, in characters.
constexpr qsizetype kLongestName = 64;
// A displayed text is cut to this many characters in the box.
constexpr qsizetype kShownText = 40;

QString quoted(const QString& text) { return '"' + text + '"'; }

QString shortened(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace('\n', ' ');
  if (shown.size() > kShownText) shown = shown.left(kShownText - 1) + QChar(0x2026);
  return shown;
}

QString rowsText(std::uint64_t n) { return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n); }

// The letters a spreadsheet names a column by: 1 is A, 27 is AA.
QString columnLetters(std::uint32_t column) {
  QString letters;
  for (; column > 0; column = (column - 1) / 26) letters.prepend(QChar('A' + (column - 1) % 26));
  return letters;
}

}  // namespace

void checkFieldNames(const std::vector<FieldColumn>& fields) {
  QStringList faults;
  std::vector<QString> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const QString name = QString::fromStdString(fields[i].name);
    if (name.isEmpty()) {
      faults << QStringLiteral("Field row %1 has no name.").arg(i + 1);
      continue;
    }
    if (name.endsWith(' ')) faults << QStringLiteral("The field %1 ends in a blank.").arg(quoted(name));
    if (name.toUcs4().size() > kLongestName)
      faults << QStringLiteral("The field %1 is longer than %2 characters.").arg(quoted(name)).arg(kLongestName);
    if (name.compare(QLatin1String("LUP"), Qt::CaseInsensitive) == 0)
      faults << QStringLiteral("The field %1 has the name of the row number column LUP.").arg(quoted(name));
    for (const QString& earlier : names) {
      if (earlier.compare(name, Qt::CaseInsensitive) == 0) {
        faults << QStringLiteral("The fields %1 and %2 have the same name.").arg(quoted(earlier), quoted(name));
        break;
      }
    }
    names.push_back(name);
  }
  if (!faults.isEmpty()) throw FieldNameError(faults.join('\n').toStdString());
}

std::uint32_t firstDataRow(bool cellTitle) { return cellTitle ? 2 : 1; }

bool endsData(const workbook::Sheet& sheet, std::uint32_t row) { return isBlank(sheet.valueText(row, 1)); }

bool holdsNothing(const workbook::Sheet& sheet, std::uint32_t row, std::uint32_t columnCount) {
  for (std::uint32_t k = 1; k <= columnCount; ++k)
    if (!isBlank(sheet.valueText(row, k))) return false;
  return true;
}

SheetCheck checkSheet(const workbook::Sheet& sheet, bool cellTitle, const std::vector<TableColumn>& columns,
                      const CheckHooks& hooks, CheckedRows* kept) {
  SheetCheck check;
  const workbook::DateSystem dates = sheet.dateSystem();
  const auto columnCount = static_cast<std::uint32_t>(columns.size());
  const std::uint32_t firstRow = firstDataRow(cellTitle);
  std::vector<std::string> typeTexts;
  for (const TableColumn& c : columns) typeTexts.push_back(c.type.sql());

  // The same rows as the run, to the same end.
  std::vector<SqlValue> values(columnCount);
  std::uint32_t row = firstRow;
  do {
    if (row != firstRow || !holdsNothing(sheet, row, columnCount)) {
      for (std::uint32_t k = 1; k <= columnCount; ++k) {
        const ColumnType& type = columns[k - 1].type;
        values[k - 1] = sheetValue(sheet, row, k, type, dates);
        std::optional<std::string> reason = unfitReason(type, values[k - 1]);
        if (!reason) continue;
        ++check.unfitCount;
        if (check.firstUnfit.size() < SheetCheck::kListed)
          check.firstUnfit.push_back(
              {row, columns[k - 1].name, sheet.displayedText(row, k), typeTexts[k - 1], std::move(*reason)});
      }
      if (kept) kept->keep(row, values);
    }
    if (row % 13 == 0) {
      hooks.setStatus(QStringLiteral(" Checking row: %1").arg(row));
      hooks.processEvents();
    }
    ++row;
    if (hooks.cancelled()) {
      check.cancelled = true;
      return check;
    }
  } while (!endsData(sheet, row));
  check.endRow = row;

  // What the run will not reach: rows below the blank in column A, and titled columns right
  // of the first untitled one beyond the fields.
  const std::uint32_t lastRow = sheet.lastRow(), lastColumn = sheet.lastColumn();
  for (std::uint32_t r = row + 1; r <= lastRow; ++r)
    if (!holdsNothing(sheet, r, lastColumn)) ++check.rowsBeyondEnd;
  std::uint32_t column = 1;
  do ++column;
  while (!isBlank(sheet.valueText(1, column)));
  check.endColumn = column;
  for (std::uint32_t c = std::max(column, columnCount) + 1; c <= lastColumn; ++c)
    if (!isBlank(sheet.valueText(1, c))) ++check.columnsBeyondEnd;
  return check;
}

QString checkNotice(const SheetCheck& check) {
  QStringList lines;
  if (check.unfitCount > 0) {
    lines << (check.unfitCount == 1 ? QStringLiteral("1 value does not fit its field's type:")
                                    : QStringLiteral("%1 values do not fit their fields' types%2:")
                                          .arg(check.unfitCount)
                                          .arg(check.unfitCount > check.firstUnfit.size()
                                                   ? QStringLiteral("; the first %1").arg(check.firstUnfit.size())
                                                   : QString()));
    for (const UnfitValue& v : check.firstUnfit)
      lines << QStringLiteral("Row %1, %2: %3 as %4: %5")
                   .arg(v.sheetRow)
                   .arg(quoted(QString::fromStdString(v.field)), quoted(shortened(v.displayedText)),
                        QString::fromStdString(v.type), QString::fromStdString(v.reason));
  }
  if (check.rowsBeyondEnd > 0)
    lines << QStringLiteral("The conversion stops at row %1, whose cell A is empty: %2 below it will not be converted.")
                 .arg(check.endRow)
                 .arg(rowsText(check.rowsBeyondEnd));
  if (check.columnsBeyondEnd > 0)
    lines << QStringLiteral("Column %1 has no title: %2 titled to the right of it will not be converted.")
                 .arg(columnLetters(check.endColumn))
                 .arg(check.columnsBeyondEnd == 1 ? QStringLiteral("1 column")
                                                  : QStringLiteral("%1 columns").arg(check.columnsBeyondEnd));
  return lines.join('\n');
}

}  // namespace vardelo::import
