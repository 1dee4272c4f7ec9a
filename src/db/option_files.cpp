#include "db/option_files.h"

#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace vardelo::db {

namespace {

struct HandleCloser {
  void operator()(MYSQL* mysql) const { mysql_close(mysql); }
};
using Handle = std::unique_ptr<MYSQL, HandleCloser>;

// The library reads option files only as a connect begins, into the handle's options. So each
// file is read by a connect that cannot reach any server (port 1 of this machine, or a socket
// that does not exist) and whose options are kept after it fails; the values are then taken
// from the handle. Nothing is sent anywhere.
Handle readInto(const std::string& file, const std::string& group) {
  Handle mysql(mysql_init(nullptr));
  if (!mysql) return mysql;
  mysql_optionsv(mysql.get(), MYSQL_READ_DEFAULT_FILE, file.c_str());
  mysql_optionsv(mysql.get(), MYSQL_READ_DEFAULT_GROUP, group.c_str());
  unsigned int timeout = 1;
  mysql_optionsv(mysql.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_real_connect(mysql.get(), "127.0.0.1", "", nullptr, nullptr, 1, "/nonexistent/vardelo-option-files.sock",
                     CLIENT_REMEMBER_OPTIONS);
  return mysql;
}

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

// The library skips an option written without a value (it keeps the line's end in the name),
// where the client's tools take "ssl" and "ssl-verify-server-cert" alone as on. Those two, left
// out, would connect with less security than the file asks for; so the file's lines are looked
// through for them, in the groups the library reads. The last line that names one decides
// (an "=0" after a bare flag turns it off again, as in the client).
struct BareFlags {
  std::optional<bool> ssl, verify;
};
BareFlags bareFlags(const std::string& file, const std::string& group) {
  BareFlags flags;
  std::ifstream in(file);
  bool reading = false;
  for (std::string line; std::getline(in, line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string name = trimmed(line.substr(1, line.find(']') - 1));
      reading = name == "client" || name == "client-server" || name == "client-mariadb" || name == group;
      continue;
    }
    if (!reading) continue;
    std::string key = line.substr(0, line.find('='));
    const bool bare = key.size() == line.size();
    key = trimmed(key);
    std::replace(key.begin(), key.end(), '_', '-');
    const bool on = bare || trimmed(line.substr(line.find('=') + 1)) != "0";
    if (key == "ssl") flags.ssl = on;
    else if (key == "ssl-verify-server-cert") flags.verify = on;
    else if (key == "skip-ssl") flags.ssl = !bare ? !on : false;
  }
  return flags;
}

void take(std::optional<OptionValue>& value, const char* text, const std::string& file) {
  if (text != nullptr && *text != '\0') value = OptionValue{text, file};
}

void readFile(OptionFileValues& values, const std::string& file, const std::string& group) {
  if (access(file.c_str(), R_OK) != 0) return;
  const Handle mysql = readInto(file, group);
  if (!mysql) return;
  const st_mysql_options& read = mysql->options;
  values.files.push_back(file);
  take(values.host, read.host, file);
  take(values.user, read.user, file);
  take(values.password, read.password, file);
  take(values.socket, read.unix_socket, file);
  take(values.database, read.db, file);
  take(values.sslCa, read.ssl_ca, file);
  take(values.sslCapath, read.ssl_capath, file);
  take(values.sslCert, read.ssl_cert, file);
  take(values.sslKey, read.ssl_key, file);
  if (read.port != 0) values.port = OptionValue{std::to_string(read.port), file};
  my_bool verify = 0;
  mysql_get_optionv(mysql.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  const BareFlags flags = bareFlags(file, group);
  if (flags.verify) verify = *flags.verify;
  if (verify) values.tls = OptionValue{"verify", file};
  else if (flags.ssl) values.tls = OptionValue{*flags.ssl ? "required" : "off", file};
}

}  // namespace

std::vector<std::string> usualOptionFiles() {
  std::vector<std::string> files = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  if (const char* home = std::getenv("MYSQL_HOME"); home && *home) files.push_back(std::string(home) + "/my.cnf");
  if (const char* home = std::getenv("HOME"); home && *home) files.push_back(std::string(home) + "/.my.cnf");
  std::erase_if(files, [](const std::string& file) { return access(file.c_str(), R_OK) != 0; });
  return files;
}

OptionFileValues readOptionFiles(const OptionFileChoice& choice, const std::string& group) {
  OptionFileValues values;
  std::vector<std::string> files;
  switch (choice.kind) {
    case OptionFileChoice::Kind::None: break;
    case OptionFileChoice::Kind::Only: files = {choice.onlyFile}; break;
    case OptionFileChoice::Kind::Usual:
      files = usualOptionFiles();
      if (!choice.extraFile.empty()) files.push_back(choice.extraFile);
      break;
  }
  for (const std::string& file : files) readFile(values, file, group);
  return values;
}

}  // namespace vardelo::db
