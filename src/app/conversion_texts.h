#pragma once
// The window's words for a conversion: its status line, the question the check puts, and
// the box that closes a run, made from what the run reports in types.

#include <QString>
#include <cstdint>

#include "import/conversion_outcome.h"
#include "import/sheet_check.h"
#include "import/value_warnings.h"

namespace vardelo::app {

QString checkingStatus(std::uint64_t checked, std::uint64_t total);
QString storedStatus(std::uint64_t stored, std::uint64_t total);
inline QString cancellingStatus() { return QStringLiteral(" Cancelling\u2026"); }

// The question put to the user when the check found something: how many values do not fit,
// the first of them one a line, and what lies beyond the end the run stops at.
QString checkNotice(const import::SheetCheck& check);
// The same, asked when the rows before the first misfit are stored already: how many.
QString checkQuestion(const import::SheetCheck& check);

// The closing box's second line: how many values the server changed and the first of them.
QString warningsNotice(std::uint64_t count, const import::ValueWarning& first);

// The box that ends a run, if any.
struct ClosingBox {
  enum class Kind { None, Information, Plain, Error };
  Kind kind = Kind::None;
  QString text;
};
ClosingBox closingBox(const import::ConversionOutcome& outcome);

}  // namespace vardelo::app
