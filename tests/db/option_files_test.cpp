// The client's option files as the client library reads them: which groups count, which file
// wins, and the file each value is said to come from.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/option_files.h"

namespace {

namespace fs = std::filesystem;
using vardelo::db::OptionFileChoice;
using vardelo::db::OptionValue;
using vardelo::db::readOptionFiles;

// Owns a new folder under the system's temporary directory for as long as the object lives, and
// deletes it with all its files at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vardelo-options.XXXXXX").string();
    // mkdtemp creates the folder and writes its unique name over the X characters, so it needs a
    // buffer it may change.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path file = path_ / name;
    // The stream is a temporary that is closed at the end of this statement, so the text is on
    // disk before the path is returned.
    std::ofstream(file) << text;
    return file.string();
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Puts a value and its source in one string, such as "ann @only.cnf", or "-" if the option wasn't
// given. Only the file name is used, because the folder's name differs on each run.
std::string shown(const std::optional<OptionValue>& value) {
  return value ? value->text + " @" + fs::path(value->file).filename().string() : "-";
}

// HOME for the test's length, so that the usual chain holds the test's ~/.my.cnf.
class HomeAt {
 public:
  // The old value is copied before setenv runs, since a pointer from getenv may not survive the
  // change.
  explicit HomeAt(const std::string& home) : before_(std::getenv("HOME") ? std::getenv("HOME") : "") {
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeAt() { ::setenv("HOME", before_.c_str(), 1); }

 private:
  std::string before_;
};

// Each case names a choice of files and the eight values expected from it. In only.cnf database is
// set twice, and sales from [vardelo] replaces from_client, while the user and port under [mysqld]
// leave ann and 3307 alone. In the usual chain .my.cnf gives home.example and bob, then the extra
// file replaces bob with carl and leaves the host.
TEST(OptionFiles, TheClientGroupsOfEachFileAndTheLaterFileWins) {
  TempFolder dir;
  dir.write("included.cnf", "[client]\nsocket=/run/included.sock\n");
  const std::string only = dir.write(
      "only.cnf",
      "# a comment\n[client]\nhost=db1.example\nport=3307\nuser=ann\npassword=\"se cret\"\ndatabase=from_client\n"
      "[mysqld]\nuser=mysql\nport=9999\n"
      "[vardelo]\ndatabase=sales\nssl-ca=/etc/ca.pem\nssl-verify-server-cert\n"
      "!include " + dir.path() + "/included.cnf\n");
  dir.write(".my.cnf", "[client-mariadb]\nhost=home.example\nuser=bob\n");
  const std::string extra = dir.write("extra.cnf", "[client]\nuser=carl\n");
  const std::string unverified = dir.write("unverified.cnf", "[client]\nhost=h\n");
  const std::string verifiedOne = dir.write("verified.cnf", "[client]\nssl-verify-server-cert=1\n");
  const std::string required = dir.write("required.cnf", "[mysqld]\nssl-verify-server-cert\n[client]\nssl\n");
  // Declared after the folder and therefore destroyed before it, so HOME no longer points there
  // when the folder is deleted.
  const HomeAt home(dir.path());

  struct Case {
    const char* name;
    OptionFileChoice choice;
    std::vector<std::string> expected;  // host, port, user, password, database, socket, CA, TLS
  };
  const std::vector<Case> cases = {
      {"one file: [client] and [vardelo], later lines win, not [mysqld]; an included file counts as its includer",
       {OptionFileChoice::Kind::Only, only},
       {"db1.example @only.cnf", "3307 @only.cnf", "ann @only.cnf", "se cret @only.cnf", "sales @only.cnf",
        "/run/included.sock @only.cnf", "/etc/ca.pem @only.cnf", "verify @only.cnf"}},
      {"the usual chain reads ~/.my.cnf; the extra file comes last and wins",
       {OptionFileChoice::Kind::Usual, {}, extra},
       {"home.example @.my.cnf", "-", "carl @extra.cnf", "-", "-", "?", "-", "-"}},
      {"a bare ssl in [client] asks for TLS; the server's group is not read",
       {OptionFileChoice::Kind::Only, required},
       {"-", "-", "-", "-", "-", "-", "-", "required @required.cnf"}},
      {"no files", {OptionFileChoice::Kind::None}, {"-", "-", "-", "-", "-", "-", "-", "-"}},
      {"a file that is not there gives nothing", {OptionFileChoice::Kind::Only, dir.path() + "/none.cnf"},
       {"-", "-", "-", "-", "-", "-", "-", "-"}},
      {"no verify named", {OptionFileChoice::Kind::Only, unverified}, {"h @unverified.cnf", "-", "-", "-", "-", "-", "-", "-"}},
      {"verify =1", {OptionFileChoice::Kind::Only, verifiedOne}, {"-", "-", "-", "-", "-", "-", "-", "verify @verified.cnf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = readOptionFiles(c.choice, "vardelo");
    // The order must be that of the expected lists, as the two are compared by position.
    const std::vector<std::string> got = {shown(values.host),     shown(values.port),   shown(values.user),
                                          shown(values.password), shown(values.database), shown(values.socket),
                                          shown(values.sslCa),    shown(values.tls)};
    // "?": what this machine's own /etc files may give.
    std::vector<std::string> expected = c.expected;
    // Copying the actual value into the expected list makes that position match whatever was read,
    // while the others are still compared.
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (expected[i] == "?") expected[i] = got[i];
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
