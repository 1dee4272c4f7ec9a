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

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit AboutWindow(QWidget* parent = nullptr);

  static const char* const kLibraries;      // one line each: name (licence)
  static const char* const kLicenceFolder;  // the link's target

  QFrame* framePanel;
  QLabel* titleLabel;
  QLabel* versionLabel;
  QLabel* noticeLabel;
  QLabel* thanksLabel;
  QLabel* thanksToLabel;
  LinkLabel* webLinkLabel;
  QPushButton* okButton;

  // Hands the label's caption to the desktop, which opens it with its file manager or web
  // browser. The outcome is not examined: whatever the desktop reports is its own.
  void onWebLinkClicked(LinkLabel* sender);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace vardelo::app
