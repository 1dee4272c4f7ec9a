#pragma once
// Drives an export walk from the window's event loop, a slice of the walk per turn of the
// loop, so that the window repaints and takes input while the file is written.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "export/export_walk.h"

namespace vardelo::app {

// How an export walk ended: completed, cancelled, or failed with error.
struct ExportOutcome {
  bool completed = false;  // the file is in the target's place
  bool cancelled = false;
  std::int64_t alteredCells = 0;
  std::exception_ptr error;
};

class ExportRunner : public QObject {
  Q_OBJECT
 public:
  // The longest a slice works, well inside the 100 ms in which the window should answer.
  static constexpr std::chrono::milliseconds kSlice{25};

  explicit ExportRunner(QObject* parent = nullptr);
  // A walk still going is given up without a word: it leaves no file, and its end is not
  // reported.
  ~ExportRunner() override;

  // Drives the walk from the event loop, starting at its next turn. Once the walk has ended,
  // onEnd is called with how (it must not throw), then ended() is emitted; running() holds
  // until onEnd has returned. Does nothing while a walk is running.
  void start(std::unique_ptr<exporting::ExportWalk> walk, std::function<void(const ExportOutcome&)> onEnd);
  bool running() const { return walk_ != nullptr; }
  // Gives the walk up; its end follows from the event loop, as cancelled.
  void cancel();

 signals:
  void ended();

 private:
  void onTick();

  QTimer ticker_;
  std::unique_ptr<exporting::ExportWalk> walk_;
  std::function<void(const ExportOutcome&)> onEnd_;
};

}  // namespace vardelo::app
