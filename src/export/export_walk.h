#pragma once
// The walk that every export format shares: read the whole result and count it (refusing a
// result too long for the format before any file exists), write the header row, then one row
// per record, then complete the file and put it in the target's place. The walk is done a
// slice at a time by whoever drives it, so that a window stays alive between slices; it
// never handles events itself.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/dataset.h"

namespace vardelo::exporting {

// What the export walk tells the window: a progress display. Empty hooks are skipped.
struct ExportHooks {
  std::function<void(std::int64_t maximum)> progressStarted;  // the records to walk, once counted
  std::function<void(std::int64_t walked)> progressMoved;
  std::function<void()> progressEnded;  // also after a failure or a cancel
};

// A result that does not fit a sheet, or cannot be exported; what() is the user's message.
class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One export format: a sheet file beside its target that takes a header row, then records in
// order, and replaces the target only once complete. Destroyed before commit(), it removes
// its file and leaves any earlier file of the target's name as it was.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void header(const std::vector<std::string>& labels) = 0;
  // row counts the records written, from 1; kinds are the fields' kinds by column.
  virtual void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) = 0;
  // Completes the file and flushes it to the disk: the long part of the end, which the walk
  // runs on a thread of its own, so it touches nothing but the sink's own state. Raises on
  // failure.
  virtual void complete() = 0;
  // Puts the completed file in the target's place; raises on failure.
  virtual void commit() = 0;
  // Cells whose value had to change to fit the file (characters replaced, texts cut).
  virtual std::int64_t alteredCells() const = 0;
};

struct ExportFormatLimits {
  std::int64_t maxRecords = 0;  // below the header
  std::string formatName;       // for the refusal: "an Excel sheet of this kind"
  std::string roomier{};        // a format that holds more, for the refusal to offer: "an .xlsx file"
};

// One export of a dataset into the sink that makeSink creates once the count is known to fit.
// The dataset's controls stay suspended while its records are walked. acceptRecord, when
// given, says which records are written (only they count against the limit, checked as the
// walk goes). The dataset is left on its last record.
class ExportWalk {
 public:
  using SinkMaker = std::function<std::unique_ptr<RecordSink>()>;
  using RecordFilter = std::function<bool(db::Dataset&)>;

  // Without an open dataset (or with none) the walk has ended at once, writing nothing.
  ExportWalk(db::Dataset* dataset, ExportHooks hooks, ExportFormatLimits limits, SinkMaker makeSink,
             RecordFilter acceptRecord = {});
  // A walk that has not ended is given up as by cancel(), but without telling the hooks;
  // should the file be completing, this waits for that.
  ~ExportWalk();
  ExportWalk(const ExportWalk&) = delete;
  ExportWalk& operator=(const ExportWalk&) = delete;

  // Works for about `budget`, at least one record or one part of the reading, and stops
  // early where a phase ends, so that the next one starts in a step of its own. Returns
  // whether the walk has ended. A failure ends the walk (no file, any earlier one as it was,
  // the controls resumed, the progress ended) and is raised: ExportError for a result that
  // cannot be exported, else the reading's or the file's own error.
  bool step(std::chrono::nanoseconds budget);
  // Steps the walk to its end without a break, for callers with no window to keep alive.
  // Returns alteredCells().
  std::int64_t runToEnd();
  // Ends the walk without a file; any earlier file of the target's name stays as it was. A
  // file being completed on its thread is let finish and then removed: step() says when.
  void cancel();

  bool ended() const { return phase_ == Phase::Ended; }
  bool cancelled() const { return cancelled_; }
  // The file is in the target's place.
  bool completed() const { return completed_; }
  // The sink's altered cells, once completed.
  std::int64_t alteredCells() const { return alteredCells_; }

 private:
  enum class Phase { Reading, Writing, Completing, Ended };
  using Clock = std::chrono::steady_clock;

  void checkOpen() const;
  bool readSome(Clock::time_point deadline);
  void startWriting();
  bool writeSome(Clock::time_point deadline);
  void startCompleting();
  void settleCompletion(Clock::time_point deadline);
  void resumeControls();
  // Lets the sink go (its file with it, unless committed) and the dataset's controls resume.
  void release();
  void end();

  db::Dataset* dataset_;
  ExportHooks hooks_;
  ExportFormatLimits limits_;
  SinkMaker makeSink_;
  RecordFilter acceptRecord_;

  Phase phase_ = Phase::Ended;
  bool controlsSuspended_ = false;
  bool progressShown_ = false;
  bool cancelled_ = false;
  bool completed_ = false;
  std::int64_t records_ = 0;
  std::int64_t written_ = 0;
  std::int64_t walked_ = 0;
  std::int64_t alteredCells_ = 0;
  std::vector<db::FieldKind> kinds_;
  std::unique_ptr<RecordSink> sink_;
  std::future<void> completion_;  // the sink's complete(), on its own thread
};

}  // namespace vardelo::exporting
