#include "app/export_runner.h"

#include <utility>

namespace vardelo::app {

ExportRunner::ExportRunner(QObject* parent) : QObject(parent) {
  // A zero timer fires once per turn of the loop, after the input and paint events waiting.
  ticker_.setInterval(0);
  connect(&ticker_, &QTimer::timeout, this, &ExportRunner::onTick);
}

ExportRunner::~ExportRunner() = default;

void ExportRunner::start(std::unique_ptr<exporting::ExportWalk> walk, std::function<void(const ExportOutcome&)> onEnd) {
  if (walk_ || !walk) return;
  walk_ = std::move(walk);
  onEnd_ = std::move(onEnd);
  ticker_.start();
}

void ExportRunner::cancel() {
  if (walk_) walk_->cancel();
}

void ExportRunner::onTick() {
  if (!walk_) {
    ticker_.stop();
    return;
  }
  ExportOutcome outcome;
  try {
    if (!walk_->step(kSlice)) return;
    outcome.completed = walk_->completed();
    outcome.cancelled = walk_->cancelled();
    outcome.alteredCells = walk_->alteredCells();
  } catch (...) { outcome.error = std::current_exception(); }
  ticker_.stop();
  // The end may show boxes, which run the event loop: the runner counts as running until
  // they are answered, so that no second export starts meanwhile.
  const auto onEnd = std::exchange(onEnd_, {});
  if (onEnd) onEnd(outcome);
  walk_.reset();
  emit ended();
}

}  // namespace vardelo::app
