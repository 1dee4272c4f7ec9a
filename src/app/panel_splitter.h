#pragma once
// A vertical splitter between a top panel and the widget below it that asks a rule before it
// moves: a refused position leaves the last accepted one in force.

#include <QSplitter>
#include <functional>

namespace vardelo::app {

class PanelSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit PanelSplitter(QWidget* parent = nullptr);

  // Asked with the proposed height of the top panel; true accepts it.
  std::function<bool(int)> canResize;

  // The top panel keeps this height whenever the splitter is resized; the lower widget takes
  // the rest.
  int topHeight() const { return topHeight_; }
  void setTopHeight(int height);

  // A drag of the handle that began at the given top height and moved by delta pixels.
  void dragTo(int startTopHeight, int delta);

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyTopHeight();
  int topHeight_ = 0;
};

}  // namespace vardelo::app
