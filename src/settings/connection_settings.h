#pragma once
// What the main window loads into its four connection boxes at start and saves from them
// at the end, as plain values so that the window only copies texts.

#include "settings/password_store.h"

#include <optional>
#include <string>

namespace vardelo::settings {

struct ConnectionBoxes {
  std::string host;
  std::string database;
  std::string user;
  std::string password;
};

// The boxes' texts come in as the values to keep for missing keys. The password comes from
// the store; without an entry there, from key "spass" of the file (taken over once).
ConnectionBoxes loadConnectionSettings(const std::string& settingsPath, ConnectionBoxes boxes,
                                       const PasswordStore& store);

// Writes "sHost", "sdb" and "suser" (never "spass"), then puts the password into the store;
// once the store holds it, a "spass" of the file is taken out. Returns the words that tell
// the user when the store could not take a password, which is then not remembered.
// Throws SettingsWriteError when the file cannot be written; the password is then not saved
// either.
std::optional<std::string> saveConnectionSettings(const std::string& settingsPath, const ConnectionBoxes& boxes,
                                                  const PasswordStore& store);

}  // namespace vardelo::settings
