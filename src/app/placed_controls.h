#pragma once
// The window's groups place their controls by hand, at the positions of their design: these
// make a control with its object name (the name docs/ARCHITECTURE.md lists) and accessible name.

#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace vardelo::app {

template <typename W>
W* named(W* widget, const char* name, const QString& accessibleName = {}) {
  widget->setObjectName(QString::fromLatin1(name));
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

inline QLabel* placedLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = named(new QLabel(text, parent), name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

inline QLineEdit* placedEdit(QWidget* parent, const char* name, const QString& accessibleName, int left, int top) {
  auto* edit = named(new QLineEdit(parent), name, accessibleName);
  edit->setGeometry(left, top, 225, 21);
  return edit;
}

}  // namespace vardelo::app
