/*
 * Shows a form for the port, socket and three certificate and key files, filled from the settings
 * passed in, with a note on option files below. The four path rows carry a browse button that asks
 * the shared Dialogs object for a file. OK and Cancel only close the dialog with a result; the
 * edited values are read through boxes(), which lays them over the settings received at
 * construction.
 */
#include "app/connection_dialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/dialogs.h"

namespace vardelo::app {

namespace {

QLineEdit* namedEdit(const char* name, const QString& accessibleName, const std::string& text,
                     const QString& placeholder = {}) {
  auto* edit = new QLineEdit(QString::fromStdString(text));
  edit->setObjectName(QString::fromLatin1(name));
  edit->setAccessibleName(accessibleName);
  // The placeholder shows only while the edit is empty and tells what a blank means. It is never
  // part of text(), so a blank setting is returned as an empty string.
  edit->setPlaceholderText(placeholder);
  edit->setMinimumWidth(260);
  return edit;
}

}  // namespace

ConnectionDialog::ConnectionDialog(const settings::ConnectionBoxes& boxes, const QString& optionFilesNote,
                                   Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), boxes_(boxes), dialogs_(dialogs) {
  setObjectName("connectionDialog");
  setWindowTitle("Connection settings");
  portEdit = namedEdit("portEdit", "Port", boxes.port, "the host's, else 3306");
  // Empty text counts as unfinished input, not as invalid, so the port can still be cleared.
  // setValidator() takes no ownership; making the edit the parent ties the validator's lifetime to
  // it.
  portEdit->setValidator(new QIntValidator(1, 65535, portEdit));
  socketEdit = namedEdit("socketEdit", "Socket", boxes.socket, "the client's default, for localhost");
  caFileEdit = namedEdit("caFileEdit", "CA file", boxes.caFile, "the system's certificates");
  certFileEdit = namedEdit("certFileEdit", "Client certificate", boxes.certFile, "none");
  keyFileEdit = namedEdit("keyFileEdit", "Client key", boxes.keyFile, "none");

  auto* form = new QFormLayout(this);
  form->addRow("&Port:", portEdit);
  form->addRow("&Socket:", withBrowse(socketEdit, "Socket"));
  form->addRow("&CA file:", withBrowse(caFileEdit, "CA file"));
  form->addRow("Client c&ertificate:", withBrowse(certFileEdit, "Client certificate"));
  form->addRow("Client &key:", withBrowse(keyFileEdit, "Client key"));
  optionFilesLabel = new QLabel(optionFilesNote.isEmpty() ? QStringLiteral("No option file gave a setting.")
                                                          : optionFilesNote);
  optionFilesLabel->setObjectName("optionFilesLabel");
  optionFilesLabel->setWordWrap(true);
  optionFilesLabel->setAccessibleName("Option files");
  form->addRow(optionFilesLabel);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

// Puts the edit and its button in one widget, since a form row takes a single field. The layout
// makes both children of that row, and the button's object name derives from the edit's, such as
// "caFileEditBrowse".
QWidget* ConnectionDialog::withBrowse(QLineEdit* edit, const QString& caption) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  auto* browse = new QToolButton;
  browse->setText(QStringLiteral("…"));
  browse->setObjectName(edit->objectName() + "Browse");
  browse->setAccessibleName("Choose the " + caption.toLower());
  browse->setToolTip("Choose the " + caption.toLower());
  layout->addWidget(browse);
  connect(browse, &QToolButton::clicked, this, [this, edit, caption] {
    // Browsing starts beside the current file: "/etc/ssl/ca.pem" gives "/etc/ssl". A relative path
    // is resolved against the working directory.
    const QString folder = edit->text().isEmpty() ? QString() : QFileInfo(edit->text()).absolutePath();
    // When no path comes back, the edit keeps its text.
    if (const auto path = dialogs_.openFile(this, {caption, folder, QStringLiteral("All files (*)"), {}}))
      edit->setText(*path);
  });
  return row;
}

settings::ConnectionBoxes ConnectionDialog::boxes() const {
  // Starting from the stored copy carries over the settings that have no edit here. The copy
  // itself is not changed, so each call reflects the edits as they are now.
  settings::ConnectionBoxes boxes = boxes_;
  boxes.port = portEdit->text().trimmed().toStdString();
  // Unlike the port, paths are not trimmed, as a space can belong to a file name.
  boxes.socket = socketEdit->text().toStdString();
  boxes.caFile = caFileEdit->text().toStdString();
  boxes.certFile = certFileEdit->text().toStdString();
  boxes.keyFile = keyFileEdit->text().toStdString();
  return boxes;
}

}  // namespace vardelo::app
