#include "settings/connection_settings.h"

#include "settings/settings_file.h"

namespace vardelo::settings {

ConnectionBoxes loadConnectionSettings(const std::string& settingsPath, ConnectionBoxes boxes,
                                       const PasswordStore& store) {
  const SettingsFile file(settingsPath);
  boxes.host = file.read("sHost", boxes.host);
  boxes.database = file.read("sdb", boxes.database);
  boxes.user = file.read("suser", boxes.user);
  if (auto stored = store.load()) {
    boxes.password = std::move(*stored);
  } else {
    boxes.password = file.read("spass", boxes.password);
  }
  return boxes;
}

std::optional<std::string> saveConnectionSettings(const std::string& settingsPath, const ConnectionBoxes& boxes,
                                                  const PasswordStore& store) {
  // Read once here; each write reads the file again, so that others' changes survive.
  const SettingsFile file(settingsPath);
  file.write({{"sHost", boxes.host}, {"sdb", boxes.database}, {"suser", boxes.user}});
  const bool stored = store.save(boxes.password);
  // A password from an older file stays in it only until the keyring has taken over.
  if (stored && file.has("spass")) file.write({}, {"spass"});
  if (stored || boxes.password.empty()) return std::nullopt;
  return "The password was not remembered: the desktop keyring could not store it (" +
         store.errorString().toStdString() + "). It has to be typed again at the next start.";
}

}  // namespace vardelo::settings
