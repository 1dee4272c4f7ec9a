#pragma once
// The walk that every export format shares: count the records (refusing a result too long
// for the format before any file exists), write the header row, then one row per record,
// with progress and event pumps between records.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/dataset.h"

namespace vardelo::exporting {

// What the export walk needs of the window: a progress display and a chance to handle
// pending events. Empty hooks are skipped.
struct ExportHooks {
  std::function<void(std::int64_t maximum)> progressStarted;
  std::function<void(std::int64_t walked)> progressMoved;
  std::function<void()> progressEnded;  // also after a failure
  std::function<void()> processEvents;
};

// A result that does not fit a sheet, or cannot be exported; what() is the user's message.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One export format: a sheet file that takes a header row, then records in order.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void header(const std::vector<std::string>& labels) = 0;
  // row counts the records written, from 1; kinds are the fields' kinds by column.
  virtual void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) = 0;
  // Completes the file; raises on failure, leaving any earlier file of the name as it was.
  virtual void finish() = 0;
  // Cells whose value had to change to fit the file (characters replaced, texts cut).
  virtual std::int64_t alteredCells() const = 0;
};

struct ExportFormatLimits {
  std::int64_t maxRecords = 0;  // below the header
  std::string formatName;       // for the refusal: "an Excel sheet of this kind"
};

inline constexpr std::int64_t kRecordsBetweenEvents = 50;

// Walks the dataset into the sink that makeSink creates once the count is known to fit.
// Nothing happens without an open dataset. acceptRecord, when given, says which records are
// written (only they count against the limit, checked as the walk goes). The dataset is left
// on its last record, its controls resumed. Returns the sink's altered cells.
std::int64_t walkIntoSink(db::Dataset& dataset, const ExportHooks& hooks, const ExportFormatLimits& limits,
                          const std::function<std::unique_ptr<RecordSink>()>& makeSink,
                          const std::function<bool(db::Dataset&)>& acceptRecord = {});

}  // namespace vardelo::exporting
