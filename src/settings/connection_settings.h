#pragma once
// What the main window loads into its four connection boxes at start and saves from them
// at the end, as plain values so that the window only copies texts.

#include "settings/connection_sources.h"
#include "settings/password_store.h"

#include <optional>
#include <string>

namespace vardelo::settings {

struct ConnectionBoxes {
  std::string host;
  std::string database;
  std::string user;
  std::string password;
  // Empty: the port of the host box, else 3306; the client's default socket.
  std::string port{};
  std::string socket{};
  // A word of tlsModeOf(); the CA, client certificate and key files, empty for none.
  std::string tls = "preferred";
  std::string caFile{}, certFile{}, keyFile{};
};

// The boxes' texts come in as the values to keep for missing keys; the client's option files
// (values) go over main.ini, as they do for vardelo-load. The password comes from the store;
// without an entry there, from key "spass" of the file (taken over once); an option file's
// password is not put in a box (it is used where the box is left empty).
ConnectionBoxes loadConnectionSettings(const std::string& settingsPath, ConnectionBoxes boxes,
                                       const PasswordStore& store, const ConnectionValues& optionFiles = {});

// Writes "sHost", "sdb" and "suser" (never "spass"), and the port, socket and TLS keys where
// they are set or the file has them, then puts the password into the store; once the store
// holds it, a "spass" of the file is taken out. A box that still shows what an option file gave
// leaves its key as it was: the option file stays the value's source. Returns the words that
// tell the user when the store could not take a password, which is then not remembered.
// Throws SettingsWriteError when the file cannot be written; the password is then not saved
// either.
std::optional<std::string> saveConnectionSettings(const std::string& settingsPath, const ConnectionBoxes& boxes,
                                                  const PasswordStore& store,
                                                  const ConnectionValues& optionFiles = {});

// The connection the boxes make; an empty password box takes an option file's password.
// Throws std::invalid_argument as targetOf().
db::ConnectionTarget targetOfBoxes(const ConnectionBoxes& boxes, const ConnectionValues& optionFiles = {});

// "Host, port and user from /home/ann/.my.cnf; the password from /etc/mysql/my.cnf." for
// the settings an option file gave, empty when none did.
std::string optionFilesNote(const ConnectionValues& optionFiles);

}  // namespace vardelo::settings
