#include "app/icon_button.h"

namespace vardelo::app {

IconButton::IconButton(const QIcon& icon, int iconSize, const QString& hint, QWidget* parent)
    : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setIcon(icon);  // QIcon draws its disabled mode greyed from the same picture
  setIconSize(QSize(iconSize, iconSize));
  setToolTip(hint);
  setAccessibleName(hint);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace vardelo::app
