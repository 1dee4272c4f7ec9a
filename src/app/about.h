#pragma once

#include <QDialog>
#include <QLabel>

class QFrame;
class QPushButton;

namespace vardelo::app {

// A label that reports clicks: the web link of the About window.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked(LinkLabel* sender);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TFormAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* parent = nullptr);

  static const char* const kWebAddress;

  QFrame* PanelMain;
  QLabel* LabelTitle;
  QLabel* LabelVersion;
  QLabel* LabelNotice;
  QLabel* Label1;
  QLabel* Label7;
  LinkLabel* Label4;
  QPushButton* Button1;

  // Hands the label's caption to the desktop, which opens it with its web browser. The
  // outcome is not examined: whatever the desktop reports is its own.
  void LabelURLClick(LinkLabel* sender);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace vardelo::app
