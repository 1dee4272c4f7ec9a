/*
 * Lays out the connection boxes at fixed pixel positions and turns them into connection settings
 * and back. boxes() is the hub: target(), save(), load() and the "More..." dialog all start from
 * its merge of the visible controls with extras_, which holds the settings that have no control
 * here. load() fills the controls, extras_ and optionFiles_, so it has to run before target() or
 * save() if the option files are to count.
 */
#include "app/connection_group.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <stdexcept>

#include "app/connection_dialog.h"
#include "app/dialogs.h"
#include "app/placed_controls.h"
#include "db/error.h"
#include "db/option_files.h"
#include "settings/password_store.h"

namespace vardelo::app {

ConnectionGroup::ConnectionGroup(Dialogs& dialogs, QWidget* parent)
    : QGroupBox(QStringLiteral("MySQL connect"), parent), dialogs_(dialogs) {
  setObjectName("GroupBox4");
  setFixedHeight(143);
  hostLabel = placedLabel(this, "Label2", "Host:", 16, 20);
  databaseLabel = placedLabel(this, "Label5", "Database:", 16, 44);
  userLabel = placedLabel(this, "Label3", "User name:", 16, 68);
  passwordLabel = placedLabel(this, "Label4", "Password:", 16, 92);
  hostEdit = placedEdit(this, "Edit01", "Host", 80, 16);
  databaseEdit = placedEdit(this, "Edit02", "Database", 80, 40);
  userEdit = placedEdit(this, "Edit03", "User name", 80, 64);
  passwordEdit = placedEdit(this, "Edit04", "Password", 80, 88);
  hostEdit->setText("localhost");
  databaseEdit->setText("test");
  userEdit->setText("root");
  passwordEdit->setEchoMode(QLineEdit::Password);
  hostLabel->setBuddy(hostEdit);
  databaseLabel->setBuddy(databaseEdit);
  userLabel->setBuddy(userEdit);
  passwordLabel->setBuddy(passwordEdit);
  tlsLabel = placedLabel(this, "tlsLabel", "Secure:", 16, 116);
  tlsCombo = named(new QComboBox(this), "tlsCombo", "Secure connection");
  tlsCombo->setToolTip("Secure connection: TLS, and whether the server's certificate is checked");
  using Mode = db::Connection::TlsOptions::Mode;
  // Each entry carries its settings word as item data. boxes() reads that word and load() looks it
  // up, so the visible texts can change without touching what is stored.
  for (const auto& [text, mode] : {std::pair{"Off", Mode::Off}, std::pair{"If the server offers it", Mode::IfOffered},
                                   std::pair{"Required", Mode::Required},
                                   std::pair{"Required, verify the server", Mode::VerifyServer}})
    tlsCombo->addItem(text, QString::fromStdString(settings::tlsWordOf(mode)));
  // Index 1 is "If the server offers it"; reordering the list above would change this default.
  tlsCombo->setCurrentIndex(1);
  // As wide as its longest choice.
  tlsCombo->setGeometry(80, 112, tlsCombo->sizeHint().width(), 21);
  tlsLabel->setBuddy(tlsCombo);
  moreButton = named(new QPushButton("More...", this), "connectionMoreButton", "More connection settings");
  // right() is the last pixel inside the choice, so + 4 leaves a gap of three: a choice 200 wide
  // covers 80 to 279 and the button starts at 283. This must follow the choice's own
  // setGeometry().
  moreButton->setGeometry(tlsCombo->geometry().right() + 4, 111,
                          moreButton->fontMetrics().horizontalAdvance(moreButton->text()) + 16, 23);
  moreButton->setToolTip("The port, the socket and the certificate files");
  connect(moreButton, &QPushButton::clicked, this, [this] { onMoreClicked(); });
}

settings::ConnectionBoxes ConnectionGroup::boxes() const {
  // Starting from extras_ carries the port, socket and TLS files along. Its host, database, user,
  // password and tls may be left over from load(), so all five are overwritten from the controls.
  settings::ConnectionBoxes boxes = extras_;
  boxes.host = hostEdit->text().toStdString();
  boxes.database = databaseEdit->text().toStdString();
  boxes.user = userEdit->text().toStdString();
  boxes.password = passwordEdit->text().toStdString();
  boxes.tls = tlsCombo->currentData().toString().toStdString();
  return boxes;
}

db::ConnectionTarget ConnectionGroup::target() const {
  try {
    return settings::targetOfBoxes(boxes(), optionFiles_);
  } catch (const std::invalid_argument& e) {
    // Callers are promised db::DbError for unusable settings; other exceptions pass through
    // unchanged.
    throw db::DbError(e.what());
  }
}

std::string ConnectionGroup::load(const std::string& settingsPath, const settings::PasswordStore& store) {
  // Read first, because the next call needs these values. They are kept for target(), save() and
  // "More...", which do not read the files again.
  optionFiles_ = settings::fromOptionFiles(db::readOptionFiles({}, "vardelo"));
  // boxes() passes in what the controls show now, which is the constructor's defaults if nothing
  // has been edited yet.
  const settings::ConnectionBoxes loaded = settings::loadConnectionSettings(settingsPath, boxes(), store, optionFiles_);
  hostEdit->setText(QString::fromStdString(loaded.host));
  databaseEdit->setText(QString::fromStdString(loaded.database));
  userEdit->setText(QString::fromStdString(loaded.user));
  passwordEdit->setText(QString::fromStdString(loaded.password));
  extras_ = loaded;
  // A word main.ini was given by hand that names no mode leaves the choice where it was.
  if (const int tls = tlsCombo->findData(QString::fromStdString(loaded.tls)); tls >= 0) tlsCombo->setCurrentIndex(tls);
  // Said where the password would be: why it is not there, and will not be kept.
  if (const std::optional<QString> reason = store.unusableReason())
    passwordEdit->setPlaceholderText(QStringLiteral("Not kept: %1").arg(*reason));
  return settings::optionFilesNote(optionFiles_);
}

std::optional<std::string> ConnectionGroup::save(const std::string& settingsPath,
                                                 const settings::PasswordStore& store) const {
  return settings::saveConnectionSettings(settingsPath, boxes(), store, optionFiles_);
}

void ConnectionGroup::onMoreClicked() {
  ConnectionDialog dialog(boxes(), QString::fromStdString(settings::optionFilesNote(optionFiles_)), dialogs_, this);
  if (dialogs_.execModal(dialog) != QDialog::Accepted) return;
  // Reached only on acceptance, so cancelling leaves extras_ as it was. Just the five settings
  // without a control here are taken; the others stay with their own boxes.
  const settings::ConnectionBoxes chosen = dialog.boxes();
  extras_.port = chosen.port;
  extras_.socket = chosen.socket;
  extras_.caFile = chosen.caFile;
  extras_.certFile = chosen.certFile;
  extras_.keyFile = chosen.keyFile;
}

}  // namespace vardelo::app
