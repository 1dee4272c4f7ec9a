#include "export/export_walk.h"

#include <utility>

namespace vardelo::exporting {
namespace {

// Rows read between looks at the clock: a few, since one row may be long.
constexpr std::int64_t kRowsPerRead = 64;

std::string tooManyRowsMessage(std::int64_t rows, const ExportFormatLimits& limits) {
  return "The result has " + std::to_string(rows) + " rows, but " + limits.formatName + " holds at most " +
         std::to_string(limits.maxRecords) + " rows below its header. " +
         (limits.roomier.empty() ? "Narrow the query and export again."
                                 : "Export to " + limits.roomier + ", or narrow the query and export again.");
}

}  // namespace

ExportWalk::ExportWalk(db::Dataset* dataset, ExportHooks hooks, ExportFormatLimits limits, SinkMaker makeSink,
                       RecordFilter acceptRecord)
    : dataset_(dataset),
      hooks_(std::move(hooks)),
      limits_(std::move(limits)),
      makeSink_(std::move(makeSink)),
      acceptRecord_(std::move(acceptRecord)) {
  if (!dataset_ || !dataset_->active()) return;
  // The grid does not follow the reading and the walk row by row.
  dataset_->disableControls();
  controlsSuspended_ = true;
  phase_ = Phase::Reading;
}

ExportWalk::~ExportWalk() { release(); }

bool ExportWalk::step(std::chrono::nanoseconds budget) {
  const Clock::time_point deadline = Clock::now() + budget;
  try {
    // A step ends where a phase does, so that the next phase's start has a slice to itself.
    switch (phase_) {
      case Phase::Reading:
        checkOpen();
        if (readSome(deadline)) startWriting();
        break;
      case Phase::Writing:
        checkOpen();
        if (writeSome(deadline)) startCompleting();
        break;
      case Phase::Completing: settleCompletion(deadline); break;
      case Phase::Ended: break;
    }
  } catch (...) {
    end();
    throw;
  }
  return ended();
}

std::int64_t ExportWalk::runToEnd() {
  while (!step(std::chrono::hours(1))) {}
  return alteredCells_;
}

void ExportWalk::cancel() {
  if (phase_ == Phase::Ended) return;
  cancelled_ = true;
  // The thread completing the file cannot be stopped: its end is awaited by step().
  if (phase_ != Phase::Completing) end();
}

void ExportWalk::checkOpen() const {
  // The window runs between slices; a result closed meanwhile ends the walk.
  if (!dataset_->active()) throw ExportError("The result was closed before the export was complete.");
}

bool ExportWalk::readSome(Clock::time_point deadline) {
  // Reading every row first means that a result too long for the sheet is refused before a
  // file exists; the rows read are the ones the grid would read anyway.
  do {
    if (dataset_->readAhead(kRowsPerRead) == 0) return true;
  } while (Clock::now() < deadline);
  return false;
}

void ExportWalk::startWriting() {
  records_ = dataset_->recordCount();
  if (dataset_->readFailed())
    throw ExportError(
        "The result was not read to its end: the connection failed while reading its rows. Run the query "
        "again and export then.");
  // With a callback only the accepted rows count, which the walk checks as it goes.
  if (!acceptRecord_ && records_ > limits_.maxRecords) throw ExportError(tooManyRowsMessage(records_, limits_));

  sink_ = makeSink_();
  phase_ = Phase::Writing;
  std::vector<std::string> labels;
  for (int i = 0; i < dataset_->fieldCount(); ++i) {
    labels.push_back(dataset_->field(i).label());
    kinds_.push_back(dataset_->field(i).type);
  }
  sink_->header(labels);
  progressShown_ = true;
  if (hooks_.progressStarted) hooks_.progressStarted(records_);
  dataset_->first();
}

bool ExportWalk::writeSome(Clock::time_point deadline) {
  while (!dataset_->eof()) {
    if (!acceptRecord_ || acceptRecord_(*dataset_)) {
      if (written_ == limits_.maxRecords) throw ExportError(tooManyRowsMessage(written_ + 1, limits_));
      sink_->record(++written_, kinds_, *dataset_);
    }
    dataset_->next();
    ++walked_;
    if (Clock::now() >= deadline) break;
  }
  if (hooks_.progressMoved) hooks_.progressMoved(walked_);
  return dataset_->eof();
}

void ExportWalk::startCompleting() {
  phase_ = Phase::Completing;
  completion_ = std::async(std::launch::async, [sink = sink_.get()] { sink->complete(); });
}

void ExportWalk::settleCompletion(Clock::time_point deadline) {
  // The dataset is walked: the grid catches up with the rows read, in a slice of its own.
  if (controlsSuspended_) {
    resumeControls();
    return;
  }
  if (completion_.wait_until(deadline) != std::future_status::ready) return;
  try {
    completion_.get();
  } catch (...) {
    if (!cancelled_) throw;  // a file given up has no failure to tell
  }
  if (!cancelled_) {
    sink_->commit();
    completed_ = true;
    alteredCells_ = sink_->alteredCells();
  }
  end();
}

void ExportWalk::resumeControls() {
  if (!controlsSuspended_) return;
  controlsSuspended_ = false;
  dataset_->enableControls();
}

void ExportWalk::release() {
  if (completion_.valid()) completion_.wait();  // its thread writes through the sink
  sink_.reset();
  resumeControls();
  phase_ = Phase::Ended;
}

void ExportWalk::end() {
  release();
  if (progressShown_) {
    progressShown_ = false;
    if (hooks_.progressEnded) hooks_.progressEnded();
  }
}

}  // namespace vardelo::exporting
