#include "export/export_walk.h"

#include <memory>

namespace vardelo::exporting {
namespace {

std::string tooManyRowsMessage(std::int64_t rows, const ExportFormatLimits& limits) {
  return "The result has " + std::to_string(rows) + " rows, but " + limits.formatName + " holds at most " +
         std::to_string(limits.maxRecords) + " rows below its header. Narrow the query and export again.";
}

// Resumes the controls and empties the progress display however the walk ends.
class WalkCleanup {
 public:
  WalkCleanup(db::Dataset& dataset, const ExportHooks& hooks) : dataset_(dataset), hooks_(hooks) {}
  ~WalkCleanup() {
    dataset_.enableControls();
    if (hooks_.progressEnded) hooks_.progressEnded();
  }
  WalkCleanup(const WalkCleanup&) = delete;
  WalkCleanup& operator=(const WalkCleanup&) = delete;

 private:
  db::Dataset& dataset_;
  const ExportHooks& hooks_;
};

}  // namespace

std::int64_t walkIntoSink(db::Dataset& dataset, const ExportHooks& hooks, const ExportFormatLimits& limits,
                          const std::function<std::unique_ptr<RecordSink>()>& makeSink,
                          const std::function<bool(db::Dataset&)>& acceptRecord) {
  if (!dataset.active()) return 0;

  // Counting reads every row, so a result too long for the sheet is refused before a file
  // exists. With a callback only the accepted rows count, which the walk checks.
  const std::int64_t records = dataset.recordCount();
  if (dataset.readFailed())
    throw ExportError(
        "The result was not read to its end: the connection failed while reading its rows. Run the query "
        "again and export then.");
  if (!acceptRecord && records > limits.maxRecords) throw ExportError(tooManyRowsMessage(records, limits));

  const std::unique_ptr<RecordSink> sink = makeSink();
  const int fieldCount = dataset.fieldCount();
  std::vector<std::string> labels;
  std::vector<db::FieldKind> kinds;
  for (int i = 0; i < fieldCount; ++i) {
    labels.push_back(dataset.field(i).label());
    kinds.push_back(dataset.field(i).type);
  }
  sink->header(labels);

  dataset.disableControls();
  {
    WalkCleanup cleanup(dataset, hooks);
    if (hooks.progressStarted) hooks.progressStarted(records);
    dataset.first();
    std::int64_t written = 0;
    std::int64_t walked = 0;
    while (!dataset.eof()) {
      if (!acceptRecord || acceptRecord(dataset)) {
        if (written == limits.maxRecords) throw ExportError(tooManyRowsMessage(written + 1, limits));
        sink->record(++written, kinds, dataset);
      }
      dataset.next();
      ++walked;
      if (hooks.progressMoved) hooks.progressMoved(walked);
      if (walked % kRecordsBetweenEvents == 0) {
        if (hooks.processEvents) hooks.processEvents();
        // The window stays usable meanwhile; a result closed under the walk ends it.
        if (!dataset.active()) throw ExportError("The result was closed before the export was complete.");
      }
    }
  }
  sink->finish();
  return sink->alteredCells();
}

}  // namespace vardelo::exporting
