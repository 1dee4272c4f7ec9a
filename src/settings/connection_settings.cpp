/*
 * Moves the connection settings between main.ini, the password store and the texts of the boxes,
 * and makes a connection target from those texts. boxKeys() ties a box to its key and its option
 * file value, so that loading, saving and the note walk the same table; the password is handled
 * apart from it. Saving needs the same option file values as loading, because it compares the
 * boxes with them to see which texts still come from there.
 */
#include "settings/connection_settings.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "settings/settings_file.h"

namespace vardelo::settings {

namespace {

// A box, its key in main.ini, its value among the option files' values, and its name for the
// user.
struct BoxKey {
  std::string ConnectionBoxes::*box;
  const char* key;
  std::optional<Sourced> ConnectionValues::*value;
  const char* name;
  bool alwaysWritten;  // the three keys every main.ini has had
};
// The order of this table is also the order in which the note names the settings.
const std::vector<BoxKey>& boxKeys() {
  static const std::vector<BoxKey> keys = {
      {&ConnectionBoxes::host, "sHost", &ConnectionValues::host, "host", true},
      {&ConnectionBoxes::database, "sdb", &ConnectionValues::database, "database", true},
      {&ConnectionBoxes::user, "suser", &ConnectionValues::user, "user", true},
      {&ConnectionBoxes::port, "sPort", &ConnectionValues::port, "port", false},
      {&ConnectionBoxes::socket, "sSocket", &ConnectionValues::socket, "socket", false},
      {&ConnectionBoxes::tls, "sTls", &ConnectionValues::tls, "secure connection", false},
      {&ConnectionBoxes::caFile, "sTlsCa", &ConnectionValues::sslCa, "CA file", false},
      {&ConnectionBoxes::certFile, "sTlsCert", &ConnectionValues::sslCert, "client certificate", false},
      {&ConnectionBoxes::keyFile, "sTlsKey", &ConnectionValues::sslKey, "client key", false}};
  return keys;
}

}  // namespace

ConnectionBoxes loadConnectionSettings(const std::string& settingsPath, ConnectionBoxes boxes,
                                       const PasswordStore& store, const ConnectionValues& optionFiles) {
  const SettingsFile file(settingsPath);
  for (const BoxKey& k : boxKeys()) {
    boxes.*k.box = file.read(k.key, boxes.*k.box);
    // With "a" under sHost in main.ini and "b" as the host of an option file, the box shows "b".
    if (const auto& fromFiles = optionFiles.*k.value) boxes.*k.box = fromFiles->text;
  }
  if (auto stored = store.load()) {
    boxes.password = std::move(*stored);
  } else {
    boxes.password = file.read("spass", boxes.password);
  }
  return boxes;
}

std::optional<std::string> saveConnectionSettings(const std::string& settingsPath, const ConnectionBoxes& boxes,
                                                  const PasswordStore& store, const ConnectionValues& optionFiles) {
  // Read once here; each write reads the file again, so that others' changes survive.
  const SettingsFile file(settingsPath);
  const ConnectionBoxes defaults;
  std::vector<std::pair<std::string, std::string>> entries;
  for (const BoxKey& k : boxKeys()) {
    const std::string& value = boxes.*k.box;
    const auto& fromFiles = optionFiles.*k.value;
    // If an option file gave port 3307 and the box still says 3307, sPort is not written.
    // Otherwise main.ini would hold a copy of a value that belongs to the option file.
    if (fromFiles && fromFiles->text == value) continue;
    // A port box that was emptied must be written when the file has sPort, or the old number would
    // be back at the next load. A box left at its default adds no key.
    if (k.alwaysWritten || file.has(k.key) || value != defaults.*k.box) entries.emplace_back(k.key, value);
  }
  file.write(entries);
  const bool stored = store.save(boxes.password);
  // A password from an older file stays in it only until the keyring has taken over.
  if (stored && file.has("spass")) file.write({}, {"spass"});
  if (stored || boxes.password.empty()) return std::nullopt;
  return "The password was not remembered: the desktop keyring could not store it (" +
         store.errorString().toStdString() + "). It has to be typed again at the next start.";
}

db::ConnectionTarget targetOfBoxes(const ConnectionBoxes& boxes, const ConnectionValues& optionFiles) {
  ConnectionValues values;
  // An empty text becomes no value at all, so that layered() can look in the place below. Host,
  // database, user and TLS word are passed even when empty, and then nothing below replaces them.
  auto box = [](const std::string& text) -> std::optional<Sourced> {
    if (text.empty()) return std::nullopt;
    return Sourced{text, "the connection settings"};
  };
  values.host = Sourced{boxes.host, "the host box"};
  values.database = Sourced{boxes.database, "the database box"};
  values.user = Sourced{boxes.user, "the user box"};
  values.password = box(boxes.password);
  values.port = box(boxes.port);
  values.socket = box(boxes.socket);
  values.tls = Sourced{boxes.tls, "the connection settings"};
  values.sslCa = box(boxes.caFile);
  values.sslCert = box(boxes.certFile);
  values.sslKey = box(boxes.keyFile);
  // Just the password and the CA folder come from the option files here: the folder has no box,
  // and the other settings are taken as the boxes show them. An emptied port box therefore does
  // not bring back an option file's port.
  ConnectionValues filesBelow;
  filesBelow.password = optionFiles.password;
  filesBelow.sslCapath = optionFiles.sslCapath;
  return targetOf(layered({values, filesBelow}));
}

std::string optionFilesNote(const ConnectionValues& optionFiles) {
  // The names of the settings each file gave, in the boxes' order.
  std::vector<std::pair<std::string, std::vector<std::string>>> byFile;
  auto add = [&byFile](const std::optional<Sourced>& value, const std::string& name) {
    if (!value) return;
    // A linear search in a vector keeps the files in the order in which they first gave a setting;
    // a map would sort them by path.
    auto it = std::find_if(byFile.begin(), byFile.end(), [&](const auto& e) { return e.first == value->source; });
    if (it == byFile.end()) it = byFile.insert(byFile.end(), {value->source, {}});
    it->second.push_back(name);
  };
  for (const BoxKey& k : boxKeys()) add(optionFiles.*k.value, k.name);
  add(optionFiles.sslCapath, "CA folder");
  add(optionFiles.password, "password");
  std::string note;
  for (const auto& [file, names] : byFile) {
    std::string list;
    // The names host, port and user become "host, port and user": the last one gets " and ", those
    // between get a comma, and a single name stands alone.
    for (std::size_t i = 0; i < names.size(); ++i)
      list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    // A file enters byFile together with its first name, so list is not empty here. The cast
    // matters because toupper() is undefined for negative char values.
    list[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(list[0])));
    note += (note.empty() ? "" : " ") + list + " from " + file + ".";
  }
  return note;
}

}  // namespace vardelo::settings
