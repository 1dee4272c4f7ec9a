/*
 * Gathers connection values from several places and turns them into one connection target. Each
 * place becomes a ConnectionValues whose entries carry a text and its source; layered() then picks
 * the winner field by field, and targetOf() checks and converts the result. An unset entry means
 * that the place says nothing, while an entry with an empty text is a value and hides the places
 * below it. Code that fills a ConnectionValues has to keep the two apart.
 */
#include "settings/connection_sources.h"

#include <array>
#include <stdexcept>

#include "settings/settings_file.h"

namespace vardelo::settings {

namespace {

using Field = std::optional<Sourced> ConnectionValues::*;
// layered() copies the fields named here and no others, so a new member of ConnectionValues has to
// be added to this list, or it is lost there.
constexpr std::array<Field, 11> kFields = {
    &ConnectionValues::host,  &ConnectionValues::port,      &ConnectionValues::socket,  &ConnectionValues::user,
    &ConnectionValues::password, &ConnectionValues::database, &ConnectionValues::tls,   &ConnectionValues::sslCa,
    &ConnectionValues::sslCapath, &ConnectionValues::sslCert, &ConnectionValues::sslKey};

std::optional<Sourced> fromFile(const std::optional<db::OptionValue>& value) {
  if (!value) return std::nullopt;
  return Sourced{value->text, value->file};
}

using Mode = db::Connection::TlsOptions::Mode;
// Both directions of the translation read this table. The comparison is exact, so "Off" is not a
// known word.
constexpr std::array<std::pair<const char*, Mode>, 4> kTlsWords = {
    {{"off", Mode::Off}, {"preferred", Mode::IfOffered}, {"required", Mode::Required}, {"verify", Mode::VerifyServer}}};

std::string textOr(const std::optional<Sourced>& value, const std::string& fallback = {}) {
  return value ? value->text : fallback;
}

}  // namespace

ConnectionValues layered(std::initializer_list<ConnectionValues> highestFirst) {
  ConnectionValues result;
  // The fields are decided one by one: if the first place has just a host and the second has a
  // host and a port, the result is the host of the first with the port of the second.
  for (const Field field : kFields)
    for (const ConnectionValues& place : highestFirst)
      if (place.*field) {
        result.*field = place.*field;
        break;
      }
  return result;
}

ConnectionValues fromOptionFiles(const db::OptionFileValues& files) {
  ConnectionValues values;
  values.host = fromFile(files.host);
  values.port = fromFile(files.port);
  values.socket = fromFile(files.socket);
  values.user = fromFile(files.user);
  values.password = fromFile(files.password);
  values.database = fromFile(files.database);
  values.sslCa = fromFile(files.sslCa);
  values.sslCapath = fromFile(files.sslCapath);
  values.sslCert = fromFile(files.sslCert);
  values.sslKey = fromFile(files.sslKey);
  values.tls = fromFile(files.tls);
  return values;
}

ConnectionValues fromSettingsFile(const std::string& settingsPath) {
  const SettingsFile file(settingsPath);
  auto key = [&file](const char* name) -> std::optional<Sourced> {
    // read() alone could not tell a missing key from an empty one, so has() is asked first.
    if (!file.has(name)) return std::nullopt;
    return Sourced{file.read(name, {}), "main.ini"};
  };
  ConnectionValues values;
  // An empty host, database or user stays an entry and hides the places below. The password is not
  // read from main.ini here.
  values.host = key("sHost");
  values.database = key("sdb");
  values.user = key("suser");
  values.port = key("sPort");
  values.socket = key("sSocket");
  values.tls = key("sTls");
  values.sslCa = key("sTlsCa");
  values.sslCert = key("sTlsCert");
  values.sslKey = key("sTlsKey");
  // An empty port, socket or file in main.ini means none: the next place may name one.
  for (auto* value : {&values.port, &values.socket, &values.sslCa, &values.sslCert, &values.sslKey})
    if (*value && (*value)->text.empty()) value->reset();
  return values;
}

// There is no default for the port or the socket, so targetOf() leaves the port as the target was
// made and the socket empty.
ConnectionValues connectionDefaults() {
  ConnectionValues values;
  values.host = Sourced{"localhost", "the defaults"};
  values.user = Sourced{"root", "the defaults"};
  values.database = Sourced{"test", "the defaults"};
  values.tls = Sourced{"preferred", "the defaults"};
  return values;
}

std::optional<Mode> tlsModeOf(const std::string& word) {
  for (const auto& [text, mode] : kTlsWords)
    if (word == text) return mode;
  return std::nullopt;
}

std::string tlsWordOf(Mode mode) {
  for (const auto& [text, each] : kTlsWords)
    if (each == mode) return text;
  // This is reached for a mode that the table does not list.
  return "preferred";
}

db::ConnectionTarget targetOf(const ConnectionValues& values) {
  db::ConnectionTarget target;
  target.hostName = textOr(values.host);
  target.database = textOr(values.database);
  target.user = textOr(values.user);
  target.password = textOr(values.password);
  target.socket = textOr(values.socket);
  if (values.port) {
    const std::string& text = values.port->text;
    // The tests run before stoul(), which would throw on a text without digits and would accept
    // "80x" or a leading sign. A text that fails them becomes 0 and is refused by the range check:
    // "123456" for its length, while "70000" passes here and is refused as above 65535.
    const bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long port = digits ? std::stoul(text) : 0;
    if (port < 1 || port > 65535)
      throw std::invalid_argument("The port \"" + text + "\" of " + values.port->source +
                                  " is not a port number from 1 to 65535");
    target.port = static_cast<unsigned int>(port);
  }
  if (values.tls) {
    // An empty word is refused too; without a tls entry the target keeps the mode it was made
    // with.
    const std::optional<Mode> mode = tlsModeOf(values.tls->text);
    if (!mode)
      throw std::invalid_argument("The secure connection \"" + values.tls->text + "\" of " + values.tls->source +
                                  " is none of off, preferred, required and verify");
    target.tls.mode = *mode;
  }
  target.tls.caFile = textOr(values.sslCa);
  target.tls.caPath = textOr(values.sslCapath);
  target.tls.certFile = textOr(values.sslCert);
  target.tls.keyFile = textOr(values.sslKey);
  return target;
}

}  // namespace vardelo::settings
