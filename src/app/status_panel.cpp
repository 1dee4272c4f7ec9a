#include "app/status_panel.h"

#include <algorithm>

#include <QPainter>
#include <QTimer>

namespace vardelo::app {

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) { setFrameStyle(QFrame::Panel | QFrame::Sunken); }

void StatusPanel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // A screen reader hears the text at the screen's pace, not at every row: each change of the
  // description is an event on the accessibility bus.
  if (!sincePublish_.isValid() || sincePublish_.elapsed() >= kRepaintIntervalMs) {
    publishText();
  } else if (!repaintScheduled_) {
    repaintScheduled_ = true;
    QTimer::singleShot(kRepaintIntervalMs, this, [this] {
      repaintScheduled_ = false;
      publishText();
    });
  }
}

void StatusPanel::setBaseWidth(int width) {
  baseWidth_ = width;
  setFixedWidth(width);
}

void StatusPanel::publishText() {
  sincePublish_.start();
  if (accessibleDescription() != text_) setAccessibleDescription(text_);
  if (baseWidth_ > 0) {
    const int needed = fontMetrics().horizontalAdvance(text_) + 2 * frameWidth() + 6;
    const int wanted = std::max(baseWidth_, needed);
    if (wanted != width()) setFixedWidth(wanted);
  }
  update();
}

void StatusPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (text_.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace vardelo::app
