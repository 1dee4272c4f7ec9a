#pragma once
// A flat picture button; disabled, its picture is drawn blended and grey.

#include <QToolButton>

namespace vardelo::app {

class IconButton : public QToolButton {
  Q_OBJECT
 public:
  // hint is both the tooltip and the accessible name: the picture is the button's only label.
  IconButton(const QIcon& icon, int iconSize, const QString& hint, QWidget* parent = nullptr);
};

}  // namespace vardelo::app
