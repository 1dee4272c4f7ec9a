#pragma once
// Every modal dialog and message box of the program goes through this interface, so that
// tests can answer them without blocking.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace vardelo::app {

struct FileDialogRequest {
  QString caption;
  QString directory;
  QString filter;         // e.g. "Excel files (*.xls)"; several separated by ";;"
  QString defaultSuffix;  // save dialogs only
};

// A save dialog's answer: the path as typed or chosen, and the filter chosen with it.
struct SaveChoice {
  QString path;
  QString filter;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) = 0;
  // No question before an existing file is replaced.
  virtual std::optional<SaveChoice> saveFile(QWidget* parent, const FileDialogRequest& request) = 0;
  // The default error box: application title as caption, error icon, OK.
  virtual void errorBox(QWidget* parent, const QString& text) = 0;
  // A plain message: application title as caption, no icon, OK.
  virtual void plainMessage(QWidget* parent, const QString& text) = 0;
  // Caption "Information", information icon, OK.
  virtual void information(QWidget* parent, const QString& text) = 0;
  // Caption "Information", information icon, two buttons named by the caller; the second
  // is the default and what Escape chooses. True when the first is chosen.
  virtual bool question(QWidget* parent, const QString& text, const QString& goOn, const QString& stop) = 0;
  // Shows a dialog modally and returns its result.
  // A question with several answers, the last of which is the default and Escape's; returns
  // the index of the answer chosen.
  virtual int choose(QWidget* parent, const QString& text, const QStringList& answers) = 0;
  virtual int execModal(QDialog& dialog) = 0;
  // Closes the question now open as if its second button were chosen: what it asks about has
  // ended meanwhile. Does nothing while no question is open.
  virtual void closeQuestion() = 0;
};

// The real dialogs of the desktop.
class DesktopDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) override;
  std::optional<SaveChoice> saveFile(QWidget* parent, const FileDialogRequest& request) override;
  void errorBox(QWidget* parent, const QString& text) override;
  void plainMessage(QWidget* parent, const QString& text) override;
  void information(QWidget* parent, const QString& text) override;
  bool question(QWidget* parent, const QString& text, const QString& goOn, const QString& stop) override;
  int choose(QWidget* parent, const QString& text, const QStringList& answers) override;
  int execModal(QDialog& dialog) override;
  void closeQuestion() override;

 private:
  QPointer<QMessageBox> openQuestion_;
};

}  // namespace vardelo::app
