#pragma once
// Where a connection's settings come from, in the client's order: what the user gave for this
// run, then the client's option files, then main.ini, then the defaults. Each setting is taken
// from the first place that names it, and remembers which place that was.

#include <optional>
#include <string>

#include "db/connection.h"
#include "db/option_files.h"

namespace vardelo::settings {

struct Sourced {
  std::string text;
  std::string source;  // "main.ini", an option file's path, "the command line"
};

// What one place says; a setting it does not name is left empty.
struct ConnectionValues {
  std::optional<Sourced> host, port, socket, user, password, database;
  // "off", "preferred" (TLS where the server offers it), "required", "verify".
  std::optional<Sourced> tls;
  std::optional<Sourced> sslCa, sslCapath, sslCert, sslKey;
};

// Each setting from the first of the places (highest first) that names it.
ConnectionValues layered(std::initializer_list<ConnectionValues> highestFirst);

// The values of the option files, each with its file as its source.
ConnectionValues fromOptionFiles(const db::OptionFileValues& files);

// The connection keys of main.ini (sHost, sdb, suser, sPort, sSocket, sTls, sTlsCa, sTlsCert,
// sTlsKey; never the password), sourced "main.ini".
ConnectionValues fromSettingsFile(const std::string& settingsPath);

// localhost, root, test, TLS where offered.
ConnectionValues connectionDefaults();

// The TLS words as db::Connection's modes; nullopt for a word that is none of them.
std::optional<db::Connection::TlsOptions::Mode> tlsModeOf(const std::string& word);
std::string tlsWordOf(db::Connection::TlsOptions::Mode mode);

// The connection those values make. Throws std::invalid_argument with a sentence naming the
// source for a port or TLS word that means nothing ("The port \"x\" of main.ini is not a port
// number from 1 to 65535").
db::ConnectionTarget targetOf(const ConnectionValues& values);

}  // namespace vardelo::settings
