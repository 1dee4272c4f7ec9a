#pragma once
// The connection settings of the MariaDB and MySQL clients' option files ("my.cnf"), read by
// the client library's own reader, with the file each value came from.

#include <optional>
#include <string>
#include <vector>

namespace vardelo::db {

// Which option files are read, as the client's --defaults-file, --defaults-extra-file and
// --no-defaults choose them.
struct OptionFileChoice {
  enum class Kind { Usual, Only, None };
  Kind kind = Kind::Usual;
  std::string onlyFile{};   // Only: this file alone
  std::string extraFile{};  // Usual: read after the usual ones, so its values win
};

// One value and the file that gave it (the file that !include'd another counts as its source).
struct OptionValue {
  std::string text;
  std::string file;
};

// The values a connection takes from the groups [client], [client-server], [client-mariadb]
// and the program's own group; a later file's value wins, and within a file the later line.
struct OptionFileValues {
  std::optional<OptionValue> host, port, socket, user, password, database;
  std::optional<OptionValue> sslCa, sslCapath, sslCert, sslKey;
  // "verify" (ssl-verify-server-cert), "required" (ssl), "off" (skip-ssl, ssl=0).
  std::optional<OptionValue> tls;
  // The files read, in their order.
  std::vector<std::string> files;
};

// The usual chain of the client library, those of its files that can be read: /etc/my.cnf,
// /etc/mysql/my.cnf, $MYSQL_HOME/my.cnf, ~/.my.cnf.
std::vector<std::string> usualOptionFiles();

// Reads the files chosen. A file that cannot be read gives nothing; whether that is an error
// is the caller's to say (a --defaults-file the user named, say).
OptionFileValues readOptionFiles(const OptionFileChoice& choice, const std::string& group);

}  // namespace vardelo::db
