#pragma once
// The status panel of the bottom strip. A conversion changes its text after every row and
// lets the window repaint thousands of times a second; the panel repaints at most at the
// screen's pace, always showing the latest text.

#include <QElapsedTimer>
#include <QFrame>

namespace vardelo::app {

class StatusPanel : public QFrame {
  Q_OBJECT
 public:
  explicit StatusPanel(QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(const QString& text);
  void clear() { setText(QString()); }
  // The panel is at least this wide, and wider while its text needs it (" Record append: N of
  // M" with large numbers); the progress bar beside it takes the rest.
  void setBaseWidth(int width);

  static constexpr int kRepaintIntervalMs = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Shows the latest text and hands it to the accessibility bus.
  void publishText();
  int baseWidth_ = 0;

  QString text_;
  QElapsedTimer sincePublish_;
  bool repaintScheduled_ = false;
};

}  // namespace vardelo::app
