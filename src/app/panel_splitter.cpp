/*
 * Holds the upper pane of a two-pane vertical splitter at a stored height. The handle records
 * where a drag began and passes that start with the pointer's travel to dragTo(), which limits the
 * height, asks canResize and stores the result through setTopHeight(). Resize events reapply the
 * stored height.
 */
#include "app/panel_splitter.h"

#include <QMouseEvent>
#include <QSplitterHandle>
#include <algorithm>

namespace vardelo::app {

namespace {

constexpr int kMinPaneSize = 100;

class PanelSplitterHandle : public QSplitterHandle {
 public:
  explicit PanelSplitterHandle(PanelSplitter* parent) : QSplitterHandle(Qt::Vertical, parent), splitter_(parent) {
    setCursor(Qt::SizeVerCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    startY_ = event->globalPosition().toPoint().y();
    // Measuring from the press, not from the last move, lets the pane meet the pointer again after
    // a refused or limited position.
    startHeight_ = splitter_->topHeight();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!dragging_) return;
    splitter_->dragTo(startHeight_, event->globalPosition().toPoint().y() - startY_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) dragging_ = false;
  }

 private:
  PanelSplitter* splitter_;
  bool dragging_ = false;
  int startY_ = 0;
  int startHeight_ = 0;
};

}  // namespace

PanelSplitter::PanelSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
  setHandleWidth(3);
  setChildrenCollapsible(false);
  setOpaqueResize(true);
}

QSplitterHandle* PanelSplitter::createHandle() { return new PanelSplitterHandle(this); }

void PanelSplitter::setTopHeight(int height) {
  topHeight_ = height;
  applyTopHeight();
}

void PanelSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  applyTopHeight();
}

void PanelSplitter::applyTopHeight() {
  if (count() < 2) return;
  const int total = std::max(0, height() - handleWidth());
  setSizes({topHeight_, std::max(0, total - topHeight_)});
}

void PanelSplitter::dragTo(int startTopHeight, int delta) {
  // With a total of 500 the range is 100 to 400, so 200 + 250 gives 400. With 150 the outer max
  // raises the upper bound from 50 to 100, because std::clamp needs it no lower than the lower
  // one.
  const int total = std::max(0, height() - handleWidth());
  // Neither pane may become smaller than the minimum pane size.
  int proposed = std::clamp(startTopHeight + delta, kMinPaneSize, std::max(kMinPaneSize, total - kMinPaneSize));
  if (canResize && !canResize(proposed)) return;
  setTopHeight(proposed);
}

}  // namespace vardelo::app
