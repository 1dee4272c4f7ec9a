#pragma once
// The status strip's progress bar during long work: the share done and, once the work has
// gone on for a few seconds, about how long it has left.

#include <QElapsedTimer>
#include <QString>
#include <cstdint>

class QProgressBar;

namespace vardelo::app {

// About how long the rest takes at the rate so far ("about 40 s left", "about 3 min left");
// empty in the first seconds, before anything is done, and once everything is.
QString timeLeftText(double elapsedSeconds, std::uint64_t done, std::uint64_t total);

class ProgressDisplay {
 public:
  explicit ProgressDisplay(QProgressBar* bar) : bar_(bar) {}
  // A new piece of work: the clock starts again and the bar is empty.
  void start();
  void show(std::uint64_t done, std::uint64_t total);
  void clear();

 private:
  QProgressBar* bar_;
  QElapsedTimer clock_;
};

}  // namespace vardelo::app
