#pragma once
// "MySQL connect": the host, database, user and password boxes, the secure connection choice,
// and "More..." for the port, socket and certificate files; what they make of a connection, and
// their keeping in main.ini under the client's option files.

#include <QGroupBox>
#include <optional>
#include <string>

#include "db/connection.h"
#include "settings/connection_settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vardelo::settings {
class PasswordStore;
}

namespace vardelo::app {

class Dialogs;

class ConnectionGroup : public QGroupBox {
 public:
  explicit ConnectionGroup(Dialogs& dialogs, QWidget* parent = nullptr);

  QLabel* hostLabel;
  QLabel* databaseLabel;
  QLabel* userLabel;
  QLabel* passwordLabel;
  QLineEdit* hostEdit;
  QLineEdit* databaseEdit;
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
  QLabel* tlsLabel;
  QComboBox* tlsCombo;
  QPushButton* moreButton;

  // What the boxes and "More..." hold now.
  settings::ConnectionBoxes boxes() const;
  // The connection they make. Throws db::DbError for a port or TLS setting that means nothing.
  db::ConnectionTarget target() const;

  // At start: main.ini under the client's option files, the password from the store. Returns
  // which settings came from which option file, empty when none did.
  std::string load(const std::string& settingsPath, const settings::PasswordStore& store);
  // At the end; returns the words for a password the store could not keep. Throws
  // settings::SettingsWriteError.
  std::optional<std::string> save(const std::string& settingsPath, const settings::PasswordStore& store) const;

 private:
  void onMoreClicked();

  Dialogs& dialogs_;
  // The settings without a box of their own here: the port, the socket and the TLS files.
  settings::ConnectionBoxes extras_;
  // What the client's option files gave at start.
  settings::ConnectionValues optionFiles_;
};

}  // namespace vardelo::app
