#include "app/status_panel.h"

#include <QPainter>
#include <QTimer>

namespace vardelo::app {

StatusPanel::StatusPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
}

void StatusPanel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleDescription(text);
  if (!sincePaint_.isValid() || sincePaint_.elapsed() >= kRepaintIntervalMs) {
    update();
  } else if (!repaintScheduled_) {
    repaintScheduled_ = true;
    QTimer::singleShot(kRepaintIntervalMs, this, [this] {
      repaintScheduled_ = false;
      update();
    });
  }
}

void StatusPanel::paintEvent(QPaintEvent* event) {
  sincePaint_.start();
  QFrame::paintEvent(event);
  if (text_.isEmpty()) return;
  QPainter painter(this);
  painter.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

}  // namespace vardelo::app
