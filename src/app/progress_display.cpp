#include "app/progress_display.h"

#include <QProgressBar>
#include <climits>
#include <cmath>

namespace vardelo::app {

namespace {
// The rate of the first seconds says little: a connection, a table made, the first group.
constexpr double kSettleSeconds = 3.0;
// A total past what the bar counts in is shown in this many steps.
constexpr int kSteps = 1000000;

// QProgressBar paints itself at once on a visible change of its value or its text, which
// holds the window's thread for milliseconds; with updates off while it changes, it is
// painted with the rest of the window when the event loop next turns.
class LaterPaint {
 public:
  explicit LaterPaint(QProgressBar* bar) : bar_(bar) { bar_->setUpdatesEnabled(false); }
  ~LaterPaint() { bar_->setUpdatesEnabled(true); }
  LaterPaint(const LaterPaint&) = delete;
  LaterPaint& operator=(const LaterPaint&) = delete;

 private:
  QProgressBar* bar_;
};
}  // namespace

QString timeLeftText(double elapsedSeconds, std::uint64_t done, std::uint64_t total) {
  if (elapsedSeconds < kSettleSeconds || done == 0 || done >= total) return {};
  const double left = elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done);
  if (left < 60) return QStringLiteral("about %1 s left").arg(std::max(1, static_cast<int>(std::ceil(left))));
  if (left < 3600) return QStringLiteral("about %1 min left").arg(static_cast<int>(std::ceil(left / 60)));
  return QStringLiteral("about %1 h left").arg(QString::number(left / 3600, 'f', 1));
}

void ProgressDisplay::start() {
  clock_.start();
  const LaterPaint later(bar_);
  bar_->setValue(0);
}

void ProgressDisplay::show(std::uint64_t done, std::uint64_t total) {
  if (!clock_.isValid()) start();
  const LaterPaint later(bar_);
  // The bar counts the rows themselves where it can, so that its value says how many.
  const int maximum = total <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(total) : kSteps;
  if (bar_->maximum() != maximum) bar_->setRange(0, maximum);
  const double share = total == 0 ? 0.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  bar_->setValue(maximum == static_cast<int>(total) ? static_cast<int>(std::min(done, total))
                                                     : static_cast<int>(share * kSteps));
  const QString left = timeLeftText(static_cast<double>(clock_.elapsed()) / 1000.0, done, total);
  bar_->setFormat(left.isEmpty() ? QStringLiteral("%p%") : QStringLiteral("%p%, ") + left);
  // The painted text is not in the accessibility tree: a screen reader reads the time left here.
  if (bar_->accessibleDescription() != left) bar_->setAccessibleDescription(left);
  bar_->setTextVisible(total > 0);
}

void ProgressDisplay::clear() {
  clock_.invalidate();
  const LaterPaint later(bar_);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  bar_->setAccessibleDescription({});
}

}  // namespace vardelo::app
