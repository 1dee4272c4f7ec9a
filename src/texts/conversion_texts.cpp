#include "texts/conversion_texts.h"

#include <QStringList>

#include "texts/error_text.h"
#include "import/statements.h"

namespace vardelo::texts {

namespace {

using Outcome = import::ConversionOutcome;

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

QString nothingChangedNote(const Outcome& outcome) {
  const QString table = QString::fromStdString(import::quoteIdentifier(outcome.table));
  if (outcome.rowsInTable)
    return QStringLiteral("Nothing was changed: the table %1 still holds its %2 rows.")
        .arg(table)
        .arg(*outcome.rowsInTable);
  if (!outcome.tableExisted) return QStringLiteral("Nothing was changed: no table %1 was created.").arg(table);
  return QStringLiteral("Nothing was changed: the table %1 is as it was before the run.").arg(table);
}

QString checkingStatus(std::uint64_t checked, std::uint64_t total) {
  return QStringLiteral(" Checking row: %1 of %2").arg(checked).arg(total);
}

QString storedStatus(std::uint64_t stored, std::uint64_t total) {
  return QStringLiteral(" Record append: %1 of %2").arg(stored).arg(total);
}

QString checkNotice(const import::SheetCheck& check) {
  QStringList lines;
  if (check.unfitCount > 0) {
    lines << (check.unfitCount == 1 ? QStringLiteral("1 value does not fit its field's type:")
                                    : QStringLiteral("%1 values do not fit their fields' types%2:")
                                          .arg(check.unfitCount)
                                          .arg(check.unfitCount > check.firstUnfit.size()
                                                   ? QStringLiteral("; the first %1").arg(check.firstUnfit.size())
                                                   : QString()));
    for (const import::UnfitValue& v : check.firstUnfit)
      lines << QStringLiteral("Row %1, %2: %3 as %4: %5")
                   .arg(v.sheetRow)
                   .arg(quoted(QString::fromStdString(v.field)), quoted(shortened(v.displayedText)),
                        QString::fromStdString(v.type), QString::fromStdString(v.reason));
  }
  if (check.rowsBeyondEnd > 0)
    lines << QStringLiteral("The conversion stops at row %1, whose cell A is empty: %2 below it will not be converted.")
                 .arg(check.endRow)
                 .arg(rowsText(check.rowsBeyondEnd));
  const QString untitled = columnLetters(check.endColumn);
  const QString beyond = check.columnsBeyondEnd == 1 ? QStringLiteral("1 column")
                                                     : QStringLiteral("%1 columns").arg(check.columnsBeyondEnd);
  if (check.columnsBeyondEnd > 0 && check.endColumnLeftOut)
    lines << QStringLiteral("Column %1 has no title: its values and %2 titled to the right of it will not be converted.")
                 .arg(untitled, beyond);
  else if (check.columnsBeyondEnd > 0)
    lines << QStringLiteral("Column %1 has no title: %2 titled to the right of it will not be converted.")
                 .arg(untitled, beyond);
  else if (check.endColumnLeftOut)
    lines << QStringLiteral("Column %1 has no title: its values will not be converted.").arg(untitled);
  return lines.join('\n');
}

QString checkQuestion(const import::SheetCheck& check) {
  return checkNotice(check) +
         QStringLiteral("\n\n%1 stored in the new table so far; the old table is replaced only once every row is stored.")
             .arg(check.storedRows == 0 ? QStringLiteral("No rows") : rowsText(check.storedRows));
}

QString warningsNotice(std::uint64_t count, const import::ValueWarning& first) {
  QString out = QStringLiteral("The server changed %1 %2").arg(count).arg(count == 1 ? "value" : "values");
  out += count == 1 ? QStringLiteral(": ") : QStringLiteral("; the first: ");
  // A value changed as the rows moved into the table has no sheet row the server could name.
  QStringList where;
  if (first.sheetRow > 0) where << QStringLiteral("sheet row %1").arg(first.sheetRow);
  if (!first.field.empty()) where << QStringLiteral("field \"%1\"").arg(QString::fromStdString(first.field));
  out += where.join(QStringLiteral(", "));
  out += QStringLiteral(": ") + QString::fromStdString(first.message);
  return out;
}

ClosingBox closingBox(const Outcome& outcome) {
  const QString message = QString::fromStdString(outcome.message);
  switch (outcome.result) {
    case Outcome::Result::Declined: return {};
    case Outcome::Result::Stopped:
      return {ClosingBox::Kind::Information,
              QStringLiteral("The table %1 exists; nothing was changed.")
                  .arg(QString::fromStdString(import::quoteIdentifier(outcome.table)))};
    case Outcome::Result::Succeeded: {
      QString text = QStringLiteral("Conversion successful!");
      if (outcome.changedValues > 0 && outcome.firstWarning)
        text += '\n' + warningsNotice(outcome.changedValues, *outcome.firstWarning);
      if (outcome.rowsAdded && outcome.rowsInTable)
        text += QStringLiteral("\n%1 added; the table %2 now holds %3 rows.")
                    .arg(rowsText(outcome.storedRows), QString::fromStdString(import::quoteIdentifier(outcome.table)))
                    .arg(*outcome.rowsInTable);
      if (outcome.rebuiltOnServer)
        text += QStringLiteral("\nThe table was rebuilt on the server, because this user may not rename tables.");
      return {ClosingBox::Kind::Information, text};
    }
    case Outcome::Result::Cancelled: {
      QString text = QStringLiteral("User abort!");
      if (outcome.serverReached) text += "\n\n" + nothingChangedNote(outcome);
      return {ClosingBox::Kind::Information, text};
    }
    case Outcome::Result::Failed: break;
  }
  switch (outcome.failure) {
    // The server's own words, as a plain message: no rows were sent.
    case Outcome::Failure::CreateRefused: return {ClosingBox::Kind::Plain, message};
    case Outcome::Failure::TableChanged:
      return {ClosingBox::Kind::Error,
              defaultErrorText(QStringLiteral("The server confirmed %1 rows, but the new table is no longer the one "
                                              "this run made: another session dropped or changed it during the run.")
                                   .arg(outcome.storedRows) +
                               "\n\n" + nothingChangedNote(outcome))};
    default: break;
  }
  const QString text = message.isEmpty() ? QStringLiteral("Unknown error") : message;
  return {ClosingBox::Kind::Error, defaultErrorText(outcome.serverReached ? text + "\n\n" + nothingChangedNote(outcome) : text)};
}

}  // namespace vardelo::texts
