/*
 * Shows the program's dialogs with Qt's own classes. Each call blocks in exec(), whose nested
 * event loop keeps timers and other handlers running until the user answers. question() and
 * choose() publish their box in openQuestion_ for that time, which lets closeQuestion(), called
 * from such a handler, end the wait.
 */
#include "app/dialogs.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace vardelo::app {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
  // Workbook, server and file texts are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

std::optional<QString> DesktopDialogs::openFile(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.caption, request.directory, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The chosen file need not exist; the conversion run checks again.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // An accepted dialog without a selection counts as cancelled, so first() is never called on an
  // empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<SaveChoice> DesktopDialogs::saveFile(QWidget* parent, const FileDialogRequest& request) {
  QFileDialog dialog(parent, request.caption, request.directory, request.filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Added when the typed name has no suffix: with "xls", "list" comes back as "list.xls".
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return SaveChoice{dialog.selectedFiles().first(), dialog.selectedNameFilter()};
}

void DesktopDialogs::errorBox(QWidget* parent, const QString& text) {
  showBox(parent, QMessageBox::Critical, QApplication::applicationName(), text);
}

void DesktopDialogs::plainMessage(QWidget* parent, const QString& text) {
  showBox(parent, QMessageBox::NoIcon, QApplication::applicationName(), text);
}

void DesktopDialogs::information(QWidget* parent, const QString& text) {
  showBox(parent, QMessageBox::Information, QStringLiteral("Information"), text);
}

bool DesktopDialogs::question(QWidget* parent, const QString& text, const QString& goOn, const QString& stop) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* goOnButton = box.addButton(goOn, QMessageBox::AcceptRole);
  QPushButton* stopButton = box.addButton(stop, QMessageBox::RejectRole);
  goOnButton->setAccessibleName(goOn);
  stopButton->setAccessibleName(stop);
  // Enter and Escape both land on the stop button, so going on takes a deliberate choice.
  box.setDefaultButton(stopButton);
  box.setEscapeButton(stopButton);
  openQuestion_ = &box;
  box.exec();
  openQuestion_ = nullptr;
  // Everything but a click on the first button is a no, including closeQuestion(), which rejects
  // the box without clicking a button.
  return box.clickedButton() == goOnButton;
}

int DesktopDialogs::choose(QWidget* parent, const QString& text, const QStringList& answers) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  std::vector<QPushButton*> buttons;
  for (qsizetype i = 0; i < answers.size(); ++i) {
    // Only the last answer gets the reject role: of three, indexes 0 and 1 accept and 2 rejects.
    QPushButton* button =
        box.addButton(answers[i], i + 1 == answers.size() ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    button->setAccessibleName(answers[i]);
    buttons.push_back(button);
  }
  // back() on an empty vector is undefined, so an empty list of answers sets neither button.
  if (!buttons.empty()) {
    box.setDefaultButton(buttons.back());
    box.setEscapeButton(buttons.back());
  }
  openQuestion_ = &box;
  box.exec();
  openQuestion_ = nullptr;
  const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // The position in buttons equals the index in answers, as both were filled in the same order. A
  // box ended without one of these buttons, as by closeQuestion(), yields the last answer: 2 of
  // three, or -1 when answers is empty.
  return chosen == buttons.end() ? static_cast<int>(answers.size()) - 1 : static_cast<int>(chosen - buttons.begin());
}

void DesktopDialogs::closeQuestion() {
  // reject() makes the waiting exec() return, after which question() or choose() clears the
  // pointer itself. As a QPointer it also turns null if the box is destroyed first.
  if (openQuestion_) openQuestion_->reject();
}

int DesktopDialogs::execModal(QDialog& dialog) { return dialog.exec(); }

}  // namespace vardelo::app
