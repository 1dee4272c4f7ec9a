#pragma once
// "Connection settings": the port, the socket and the TLS files of the connection, beside the
// host box and the "Secure connection" choice of the window; and which settings the client's
// option files gave.

#include <QDialog>

#include "settings/connection_settings.h"

class QLineEdit;
class QLabel;

namespace vardelo::app {

class Dialogs;

class ConnectionDialog : public QDialog {
  Q_OBJECT
 public:
  // optionFilesNote: the words of settings::optionFilesNote(), empty when no option file gave
  // anything.
  ConnectionDialog(const settings::ConnectionBoxes& boxes, const QString& optionFilesNote, Dialogs& dialogs,
                   QWidget* parent = nullptr);

  // The boxes given, with this dialog's settings as they stand.
  settings::ConnectionBoxes boxes() const;

  QLineEdit* portEdit;
  QLineEdit* socketEdit;
  QLineEdit* caFileEdit;
  QLineEdit* certFileEdit;
  QLineEdit* keyFileEdit;
  QLabel* optionFilesLabel;

 private:
  QWidget* withBrowse(QLineEdit* edit, const QString& caption);

  settings::ConnectionBoxes boxes_;
  Dialogs& dialogs_;
};

}  // namespace vardelo::app
