#include "app/icon_button.h"

namespace vardelo::app {

IconButton::IconButton(const QIcon& icon, int iconSize, const QString& hint, QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  // Reachable with Tab and pressed with Space, so the window works from the keyboard alone.
  setFocusPolicy(Qt::StrongFocus);
  setIcon(icon);  // QIcon draws its disabled mode greyed from the same picture
  setIconSize(QSize(iconSize, iconSize));
  setToolTip(hint);
  setAccessibleName(hint);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace vardelo::app
