#pragma once
// What vardelo-load makes of a run's outcome, as its manual page (docs/vardelo-load.md) gives
// it: the status the command exits with, and the object --json prints.

#include <QJsonObject>
#include <QString>
#include <cstdint>

#include "import/conversion_outcome.h"

namespace vardelo::tools {

enum ExitStatus { kStored = 0, kStopped = 1, kUsage = 2, kServer = 3, kSetAside = 4, kInterrupted = 130 };

// The exit status of a run that came to `outcome`.
int exitStatus(const import::ConversionOutcome& outcome);

// The rows the server acknowledged that the run put into the user's table: none when the run
// left the table as it was, whatever its side table had taken by then.
std::uint64_t rowsStored(const import::ConversionOutcome& outcome);

// The --json object: the outcome, where the rows went, how many the table got and holds and
// the values the server changed in them, the time from the command's start, the exit status
// and what was said on standard error at the end.
QJsonObject outcomeJson(const import::ConversionOutcome& outcome, double seconds, int status, const QString& message);

}  // namespace vardelo::tools
