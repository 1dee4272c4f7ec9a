/*
 * Turns the typed report of a conversion, and of the check before it, into the English sentences
 * the user sees. The functions read their arguments and return text, and nothing is kept between
 * calls. A finished run comes together in closingBox(), which picks the kind of box from the
 * result and draws its words from the success, set-aside, failure, nothing-changed and leftovers
 * texts. checkQuestion() extends checkNotice() in the same manner. A note that does not apply
 * comes back empty, so that it adds nothing to the text it is joined to.
 */
#include "texts/conversion_texts.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include "import/statements.h"
#include "texts/error_text.h"

namespace vardelo::texts {

namespace {

using Outcome = import::ConversionOutcome;

// A displayed text is cut to this many characters in the box.
constexpr qsizetype kShownText = 40;

QString quoted(const QString& text) { return '"' + text + '"'; }

// Line feeds become blanks, so that a cell of several lines stays on its one line of the notice. A
// text of 41 characters keeps its first 39 and gets the ellipsis, 40 in all; one of exactly 40 is
// left whole.
QString shortened(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace('\n', ' ');
  if (shown.size() > kShownText) shown = shown.left(kShownText - 1) + QChar(0x2026);
  return shown;
}

QString rowsText(std::uint64_t n) { return n == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(n); }

// The same with the thousands marked, for counts that may run to millions.
QString groupedRows(std::uint64_t n) {
  // The locale is fixed rather than the desktop's, so that the marks match the English words
  // around them: 65000 gives "65,000 rows" everywhere.
  return n == 1 ? QStringLiteral("1 row")
                : QStringLiteral("%1 rows").arg(QLocale(QLocale::English, QLocale::UnitedStates).toString(qulonglong(n)));
}

// The letters a spreadsheet names a column by: 1 is A, 27 is AA.
QString columnLetters(std::uint32_t column) {
  QString letters;
  // There is no letter for zero, hence the column - 1 in both places. For 28, 27 % 26 is 1 and
  // prepends B, then 27 / 26 leaves 1, which prepends A: "AB". For 52 it is Z, then A: "AZ".
  // Column 0 gives an empty string.
  for (; column > 0; column = (column - 1) / 26) letters.prepend(QChar('A' + (column - 1) % 26));
  return letters;
}

QString tableName(const Outcome& outcome) { return QString::fromStdString(import::quoteIdentifier(outcome.table)); }

QString countOf(unsigned int n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// What a missing privilege was needed for, as the end of a sentence.
QString privilegeUse(const Outcome& outcome) {
  const QString table = tableName(outcome);
  // The words complete failureText()'s "lacks the ... privilege, which ...", so each must read on
  // from "which" and carry no full stop. The switch has no default: a use without a case reaches
  // the empty return below, and the sentence would end in "which .".
  switch (outcome.privilegeUse) {
    case Outcome::PrivilegeUse::SideTable:
      return QStringLiteral("every run needs for the table it loads beside yours and removes after");
    case Outcome::PrivilegeUse::Replace: return QStringLiteral("replacing the table %1 needs").arg(table);
    case Outcome::PrivilegeUse::ReplaceColumns:
      return QStringLiteral(
                 "replacing the table %1 by one of other columns needs (\"Empty it and add the rows\" keeps "
                 "its columns and needs no ALTER)")
          .arg(table);
    case Outcome::PrivilegeUse::Add: return QStringLiteral("adding rows to the table %1 needs").arg(table);
    case Outcome::PrivilegeUse::Empty: return QStringLiteral("emptying the table %1 needs").arg(table);
  }
  return {};
}

QString names(const std::vector<std::string>& list) {
  QStringList out;
  for (const std::string& name : list) out << QString::fromStdString(name);
  // An empty list still needs a word, or the question would read "its titles are now , where".
  return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

// Said of every run that left side tables of earlier ones it could not remove.
QString leftoversNote(const Outcome& outcome) {
  // The note brings its own blank line in front, so it can be put after any text as it is, and
  // being empty without leftovers it then leaves that text unchanged.
  if (outcome.leftoversKept.empty()) return {};
  QStringList quoted;
  for (const std::string& name : outcome.leftoversKept) quoted << QString::fromStdString(import::quoteIdentifier(name));
  return outcome.leftoversKept.size() == 1
             ? QStringLiteral("\n\nA table left by an earlier run remains, which this login may not remove: %1.")
                   .arg(quoted.front())
             : QStringLiteral("\n\nTables left by earlier runs remain, which this login may not remove: %1.")
                   .arg(quoted.join(QStringLiteral(", ")));
}

}  // namespace

QString workbookChangedQuestion(const Outcome& outcome) {
  // Both lists go into one arg() call, which fills the places in a single pass: a title that
  // itself contains "%2" is shown as written. Two calls in a row would put the second list into
  // it.
  return QStringLiteral(
             "The workbook changed since it was read: its titles are now %1, where the fields were made "
             "from %2. Nothing was sent. Read it again?")
      .arg(names(outcome.titlesNow), names(outcome.titlesBefore));
}

QString failureText(const Outcome& outcome) {
  const QString table = tableName(outcome);
  // Causes the run reports as facts get their sentence here; the others hand on the run's own
  // message. closingBox() adds what became of the table, except where the sentence already says
  // that nothing was changed or sent.
  switch (outcome.failure) {
    case Outcome::Failure::NotATable:
      // Any kind other than "SEQUENCE" is called a view.
      return QStringLiteral("%1 is a %2, not a table: rows go only into a table. Nothing was changed.")
          .arg(table, outcome.objectKind == "SEQUENCE" ? QStringLiteral("sequence") : QStringLiteral("view"));
    case Outcome::Failure::Privilege:
      return QStringLiteral("The login %1 lacks the %2 privilege, which %3.")
          .arg(QString::fromStdString(outcome.login), QString::fromStdString(outcome.missingPrivilege),
               privilegeUse(outcome));
    case Outcome::Failure::NoTransactions:
      // The table stands twice in this text, and arg() fills both places. It is quoted as an
      // identifier, so the ALTER TABLE words can be used as a statement.
      return QStringLiteral(
                 "The table %1 is stored by the %2 engine, which cannot undo a change half made, so its rows "
                 "cannot be added to or replaced all or nothing. \"Replace it\" makes a new table; ALTER "
                 "TABLE %1 ENGINE=InnoDB converts it.")
          .arg(table, QString::fromStdString(outcome.engine));
    case Outcome::Failure::WorkbookChanged: return workbookChangedQuestion(outcome);
    // The message may be empty; closingBox() then puts "Unknown error" in its place.
    default: return QString::fromStdString(outcome.message);
  }
}

QString successNotes(const Outcome& outcome) {
  // Each note starts with its own line feed, so any of them can be missing without leaving an
  // empty line; the one at the very front is taken off at the end.
  QString text;
  // Both are tested because the notice quotes the first warning, which is optional and is
  // dereferenced here.
  if (outcome.changedValues > 0 && outcome.firstWarning)
    text += '\n' + warningsNotice(outcome.changedValues, *outcome.firstWarning);
  if (outcome.rowsAdded && outcome.rowsInTable)
    text += QStringLiteral("\n%1 added; the table %2 now holds %3 rows.")
                .arg(rowsText(outcome.storedRows), QString::fromStdString(import::quoteIdentifier(outcome.table)))
                .arg(*outcome.rowsInTable);
  // The row count is optional, and without it there is no sentence to make, so the note is left
  // out. The same holds for the added rows above.
  if (outcome.tableEmptied && outcome.rowsInTable)
    text += QStringLiteral("\nThe table %1 was emptied and now holds %2, with its columns, keys and triggers.")
                .arg(tableName(outcome), rowsText(*outcome.rowsInTable));
  // Two ways of doing without a rename: rows replaced inside a table that was there, or a new
  // table filled by a copy. tableExisted tells which one to describe.
  if (outcome.rebuiltOnServer)
    text += outcome.tableExisted
                ? QStringLiteral("\nThe table's rows were replaced in place, because this user may not rename tables.")
                : QStringLiteral(
                      "\nThe table was made by a copy on the server, because this user may not rename "
                      "tables.");
  // Only the kinds that were there are named, and the verb follows their sum: 1 index and no
  // trigger gives "1 index was", 2 indexes and 1 trigger give "2 indexes and 1 trigger were".
  if (outcome.oldIndexes > 0 || outcome.oldTriggers > 0) {
    QStringList went;
    if (outcome.oldIndexes > 0) went << countOf(outcome.oldIndexes, "index", "indexes");
    if (outcome.oldTriggers > 0) went << countOf(outcome.oldTriggers, "trigger", "triggers");
    text += QStringLiteral("\nThe old table's %1 %2 not carried over.")
                .arg(went.join(QStringLiteral(" and ")),
                     outcome.oldIndexes + outcome.oldTriggers == 1 ? QStringLiteral("was") : QStringLiteral("were"));
  }
  text += leftoversNote(outcome);
  // If the leftovers note is the only one, it starts with two line feeds and keeps one. With the
  // line feed closingBox() puts in front, its blank line is whole again.
  return text.startsWith('\n') ? text.mid(1) : text;
}

QString nothingChangedNote(const Outcome& outcome) {
  const QString table = QString::fromStdString(import::quoteIdentifier(outcome.table));
  // The most exact statement comes first: a known row count, then a table that never existed, and
  // last the general sentence for a table that existed but whose rows were not counted.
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

// Unlike the two running counts above, this one has its thousands marked and takes the singular:
// one row gives " Exported 1 row to result.xls.".
QString exportedStatus(std::uint64_t rows, const QString& fileName) {
  return QStringLiteral(" Exported %1 to %2.").arg(groupedRows(rows), fileName);
}

QString checkNotice(const import::SheetCheck& check) {
  QStringList lines;
  // unfitCount counts all misfits, while firstUnfit may hold fewer. With 12 counted and 10 listed
  // the heading reads "12 values do not fit their fields' types; the first 10:"; when all are
  // listed, the part after the semicolon is dropped.
  if (check.unfitCount > 0) {
    lines << (check.unfitCount == 1 ? QStringLiteral("1 value does not fit its field's type:")
                                    : QStringLiteral("%1 values do not fit their fields' types%2:")
                                          .arg(check.unfitCount)
                                          .arg(check.unfitCount > check.firstUnfit.size()
                                                   ? QStringLiteral("; the first %1").arg(check.firstUnfit.size())
                                                   : QString()));
    // The row number goes in first and the four texts in one call after it, so that a cell or
    // field name containing "%1" is not taken for a place to fill.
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
  // The untitled column and the titled ones beyond it are separate findings, and either can occur
  // alone, so three sentences are needed. With endColumn 3 left out and 2 columns beyond, the
  // first reads "Column C has no title: its values and 2 columns titled to the right of it will
  // not be converted."
  if (check.columnsBeyondEnd > 0 && check.endColumnLeftOut)
    lines << QStringLiteral(
                 "Column %1 has no title: its values and %2 titled to the right of it will not be converted.")
                 .arg(untitled, beyond);
  else if (check.columnsBeyondEnd > 0)
    lines << QStringLiteral("Column %1 has no title: %2 titled to the right of it will not be converted.")
                 .arg(untitled, beyond);
  else if (check.endColumnLeftOut)
    lines << QStringLiteral("Column %1 has no title: its values will not be converted.").arg(untitled);
  // With nothing found there are no lines, and the result is an empty string.
  return lines.join('\n');
}

QString checkQuestion(const import::SheetCheck& check) {
  QString text = checkNotice(check) +
                 QStringLiteral(
                     "\n\n%1 stored in the new table so far; the old table is replaced only once every row is stored.")
                     .arg(check.storedRows == 0 ? QStringLiteral("No rows") : rowsText(check.storedRows));
  // This counts rows, where the notice counts values: a row with two misfits is set aside once.
  if (check.unfitRows > 0)
    text += QStringLiteral("\n\"%1\" sets %2 aside in a workbook beside this one, with the reasons.")
                .arg(setAsideAnswer(), groupedRows(check.unfitRows));
  return text;
}

// A function of its own because checkQuestion() quotes the label: the answer and the sentence
// explaining it must keep the same words.
QString setAsideAnswer() { return QStringLiteral("Store the rows that fit"); }

QString setAsideSummary(const Outcome& outcome) {
  if (outcome.rowsSetAside == 0) return {};
  // The file is named without its folder, which keeps the line short.
  return QStringLiteral("%1 stored; %2 set aside in %3.")
      .arg(groupedRows(outcome.storedRows), groupedRows(outcome.rowsSetAside),
           QFileInfo(QString::fromStdString(outcome.setAsideFile)).fileName());
}

QString warningsNotice(std::uint64_t count, const import::ValueWarning& first) {
  QString out = QStringLiteral("The server changed %1 %2").arg(count).arg(count == 1 ? "value" : "values");
  out += count == 1 ? QStringLiteral(": ") : QStringLiteral("; the first: ");
  // A value changed as the rows moved into the table has no sheet row the server could name.
  QStringList where;
  // Row 0 stands for an unknown row, and an empty field name for an unknown field; only what is
  // known is named. Three changed values, the first in row 7, give: The server changed 3 values;
  // the first: sheet row 7, field "price": and then the server's message.
  if (first.sheetRow > 0) where << QStringLiteral("sheet row %1").arg(first.sheetRow);
  if (!first.field.empty()) where << QStringLiteral("field \"%1\"").arg(QString::fromStdString(first.field));
  out += where.join(QStringLiteral(", "));
  out += QStringLiteral(": ") + QString::fromStdString(first.message);
  return out;
}

ClosingBox closingBox(const Outcome& outcome) {
  const QString message = QString::fromStdString(outcome.message);
  // Every result but Failed returns from this switch. Declined returns a box of kind None with no
  // text, so nothing is to be shown.
  switch (outcome.result) {
    case Outcome::Result::Declined: return {};
    case Outcome::Result::Stopped:
      return {ClosingBox::Kind::Information, QStringLiteral("The table %1 exists; nothing was changed.")
                                                 .arg(QString::fromStdString(import::quoteIdentifier(outcome.table)))};
    case Outcome::Result::Succeeded: {
      QString text = QStringLiteral("Conversion successful!");
      // Added and emptied-and-added runs say their figures in their own note, a run with rows
      // set aside in its summary.
      if (!outcome.rowsAdded && !outcome.tableEmptied && outcome.rowsSetAside == 0)
        text += QStringLiteral(" %1 in %2.").arg(groupedRows(outcome.storedRows), tableName(outcome));
      // The summary comes before the notes, and an empty one is skipped, so it leaves no blank
      // line behind.
      for (const QString& line : {setAsideSummary(outcome), successNotes(outcome)})
        if (!line.isEmpty()) text += '\n' + line;
      return {ClosingBox::Kind::Information, text};
    }
    case Outcome::Result::Cancelled: {
      QString text = QStringLiteral("User abort!");
      // Before the server was reached nothing is known of the table, so the note about its state
      // is left out.
      if (outcome.serverReached) text += "\n\n" + nothingChangedNote(outcome);
      return {ClosingBox::Kind::Information, text + leftoversNote(outcome)};
    }
    case Outcome::Result::Failed: break;
  }
  // Reached by failed runs only. The causes listed here need a box or wording of their own; the
  // rest share the ending below.
  switch (outcome.failure) {
    // The server's own words, as a plain message: no rows were sent.
    case Outcome::Failure::CreateRefused: return {ClosingBox::Kind::Plain, message};
    case Outcome::Failure::TableChanged:
      return {ClosingBox::Kind::Error,
              defaultErrorText(QStringLiteral("The server confirmed %1 rows, but the new table is no longer the one "
                                              "this run made: another session dropped or changed it during the run.")
                                   .arg(outcome.storedRows) +
                               "\n\n" + nothingChangedNote(outcome))};
    // Refused before anything was sent, in words that say so.
    case Outcome::Failure::NotATable: return {ClosingBox::Kind::Error, failureText(outcome)};
    case Outcome::Failure::WorkbookChanged: return {ClosingBox::Kind::Error, failureText(outcome)};
    default: break;
  }
  const QString failed = failureText(outcome);
  const QString text = failed.isEmpty() ? QStringLiteral("Unknown error") : failed;
  // Every part is joined before defaultErrorText() looks at the last byte, so the full stop is
  // judged on the end of the whole text: "Unknown error" alone becomes "Unknown error.", while a
  // text ending in the leftovers note already has its stop.
  return {ClosingBox::Kind::Error,
          defaultErrorText((outcome.serverReached ? text + "\n\n" + nothingChangedNote(outcome) : text) +
                           leftoversNote(outcome))};
}

}  // namespace vardelo::texts
