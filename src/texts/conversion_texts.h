#pragma once
// The words for a conversion, the window's and vardelo-load's alike: the status line, the
// question the check puts, and the box that closes a run, made from what the run reports in
// types. Qt Core only, so that a command without widgets says the same.

#include <QString>
#include <cstdint>

#include "import/conversion_outcome.h"
#include "import/sheet_check.h"
#include "import/value_warnings.h"

namespace vardelo::texts {

QString checkingStatus(std::uint64_t checked, std::uint64_t total);
QString storedStatus(std::uint64_t stored, std::uint64_t total);
// " Exported 65,000 rows to result.xls." when an export has written its file.
QString exportedStatus(std::uint64_t rows, const QString& fileName);
inline QString cancellingStatus() { return QStringLiteral(" Cancelling\u2026"); }

// The question put to the user when the check found something: how many values do not fit,
// the first of them one a line, and what lies beyond the end the run stops at.
QString checkNotice(const import::SheetCheck& check);
// The same, asked when the rows before the first misfit are stored already: how many.
QString checkQuestion(const import::SheetCheck& check);

// The label of the question's third answer, beside "Convert anyway" and the refusal.
QString setAsideAnswer();
// What a run that set rows aside stored, and where the others went: "59,997 rows stored;
// 3 rows set aside in orders - set aside.xlsx." Empty when none were set aside.
QString setAsideSummary(const import::ConversionOutcome& outcome);

// The closing box's second line: how many values the server changed and the first of them.
QString warningsNotice(std::uint64_t count, const import::ValueWarning& first);

// The words for a failed run's cause: the run's own message, or a sentence made from what
// the run reported (a view, a missing privilege, an engine without transactions).
QString failureText(const import::ConversionOutcome& outcome);
// What a stored run's closing words say after "Conversion successful!", one note a line:
// values the server changed, rows added, the way the table was put in place, what the old
// table had that did not come along, leftovers that remain.
QString successNotes(const import::ConversionOutcome& outcome);
// The question for a workbook saved again with other titles since its fields were made.
QString workbookChangedQuestion(const import::ConversionOutcome& outcome);

// What an early end left: the table as it was, since the rows went to a table beside it.
QString nothingChangedNote(const import::ConversionOutcome& outcome);

// The box that ends a run, if any.
struct ClosingBox {
  enum class Kind { None, Information, Plain, Error };
  Kind kind = Kind::None;
  QString text;
};
ClosingBox closingBox(const import::ConversionOutcome& outcome);

}  // namespace vardelo::texts
