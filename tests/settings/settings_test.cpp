// main.ini and the keyring entry as the window loads and saves them. The keyring cases need
// the private D-Bus session with an unlocked keyring that scripts/test starts.

#include "settings/connection_settings.h"
#include "settings/ini_text.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QUuid>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using vardelo::settings::ConnectionBoxes;
using vardelo::settings::PasswordStore;
using vardelo::settings::SettingsFile;
using vardelo::settings::SettingsWriteError;

namespace {

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "settings_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

bool haveSessionBus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// An entry of its own per test, so no test sees another's password or the user's.
PasswordStore freshStore() {
  app();
  return PasswordStore(QStringLiteral("Vardelo test"), QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vardelo-settings-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string ini() const { return SettingsFile::pathInFolder(path_.string()); }

 private:
  fs::path path_;
};

const ConnectionBoxes kBoxDefaults{"localhost", "test", "root", ""};

bool operator==(const ConnectionBoxes& a, const ConnectionBoxes& b) {
  return a.host == b.host && a.database == b.database && a.user == b.user && a.password == b.password;
}

}  // namespace

TEST(SettingsFile, PathIsMainIniInTheGivenFolder) {
  TempFolder dir;
  EXPECT_EQ(dir.ini(), (dir.path() / "main.ini").string());
  EXPECT_TRUE(fs::path(SettingsFile::pathInFolder("relative/dir")).is_absolute());
}

// Which main.ini a program uses, by the state of its folder, and that the file chosen takes
// the settings (the configuration folder is made at the first save). Root writes where the
// permission bits say no, so a read-only folder is told to the rule rather than made; a
// folder under a plain file is one that root cannot write either.
TEST(SettingsLocation, BesideTheProgramUnlessItsFolderTakesNoFile) {
  enum class Where { kBeside, kConfig };
  struct Case {
    const char* name;
    bool iniBeside;                  // a main.ini is beside the program already
    std::optional<bool> takesFiles;  // the program's folder as the rule sees it; none: as it is
    const char* programUnder;        // the program's folder, in the test's folder
    bool withConfig;
    Where expected;
  };
  const std::vector<Case> cases = {
      {"a writable folder", false, std::nullopt, "bin", true, Where::kBeside},
      {"a writable folder holding main.ini", true, std::nullopt, "bin", true, Where::kBeside},
      {"a read-only folder holding main.ini: written in place", true, false, "bin", true, Where::kBeside},
      {"a read-only folder", false, false, "bin", true, Where::kConfig},
      {"a folder under a plain file", false, std::nullopt, "plain/bin", true, Where::kConfig},
      {"a read-only folder, and no configuration folder", false, false, "bin", false, Where::kBeside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    spit(dir.path() / "plain", "not a folder");
    const fs::path program = dir.path() / c.programUnder;
    if (c.programUnder == std::string("bin")) fs::create_directory(program);
    if (c.iniBeside) spit(program / "main.ini", "[system]\nsHost=old\n");
    const fs::path config = dir.path() / "config" / "Vardelo";  // not made yet

    std::function<bool(const std::string&)> takesFiles = vardelo::settings::takesNewFiles;
    if (c.takesFiles) {
      takesFiles = [&](const std::string& folder) {
        EXPECT_EQ(folder, program.string()) << "asked about another folder than the program's";
        return *c.takesFiles;
      };
    }
    const std::string path =
        vardelo::settings::settingsFilePath(program.string(), c.withConfig ? config.string() : "", takesFiles);
    EXPECT_EQ(path, ((c.expected == Where::kBeside ? program : config) / "main.ini").string());

    if (c.expected == Where::kConfig) {
      SettingsFile(path).write({{"sHost", "h"}});
      EXPECT_EQ(slurp(path), "[system]\nsHost=h\n");
    }
  }
}

TEST(SettingsLocation, AFolderTakesNewFilesWhenThisUserMayWriteThere) {
  TempFolder dir;
  spit(dir.path() / "plain", "not a folder");
  fs::permissions(dir.path() / "plain", fs::perms::all);
  fs::create_directory(dir.path() / "ro");
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* name;
    fs::path folder;
    bool expected;
    bool onlyWithoutRoot = false;
  };
  const std::vector<Case> cases = {
      {"a folder of ours", dir.path(), true},
      {"a plain file, even with every permission", dir.path() / "plain", false},
      {"a folder that is not there", dir.path() / "missing", false},
      {"a folder without write permission", dir.path() / "ro", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.onlyWithoutRoot && geteuid() == 0) continue;
    EXPECT_EQ(vardelo::settings::takesNewFiles(c.folder.string()), c.expected);
  }
}

TEST(SettingsLocation, TheConfigurationFolderIsVardeloInTheUsers) {
  TempFolder dir;
  const std::string before = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  app();  // whatever this program is called, the folder is the window's
  EXPECT_EQ(vardelo::settings::userConfigFolder(), (dir.path() / "Vardelo").string());
  if (before.empty()) {
    unsetenv("XDG_CONFIG_HOME");
  } else {
    setenv("XDG_CONFIG_HOME", before.c_str(), 1);
  }
}

// What the boxes show at start, with nothing in the keyring.
TEST(ConnectionSettings, LoadsBoxesFromTheFile) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  struct Case {
    const char* name;
    std::optional<std::string> ini;
    ConnectionBoxes expected;
  };
  const std::vector<Case> cases = {
      {"no file: the boxes' texts", std::nullopt, kBoxDefaults},
      {"file without the section", "[other]\nsHost=x\n", kBoxDefaults},
      {"all keys", "[system]\nsHost=db.example\nsdb=shop\nsuser=ann\n", {"db.example", "shop", "ann", ""}},
      {"empty sHost empties the box", "[system]\nsHost=\nsdb=shop\n", {"", "shop", "root", ""}},
      {"names in another case", "[SYSTEM]\nSHOST=h1\nSDb=d1\nSUSER=u1\n", {"h1", "d1", "u1", ""}},
      {"spass taken over", "[system]\nspass=secret\n", {"localhost", "test", "root", "secret"}},
      {"UTF-8 and a byte-order mark",
       "\xEF\xBB\xBF[system]\nsuser=J\xC3\xBCrgen\n",
       {"localhost", "test", "J\xC3\xBCrgen", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    if (c.ini) spit(dir.ini(), *c.ini);
    EXPECT_TRUE(vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, freshStore()) == c.expected);
  }
}

TEST(ConnectionSettings, FirstRunCreatesTheFileWithThreeKeysAndNoPassword) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  TempFolder dir;
  const auto store = freshStore();
  const ConnectionBoxes boxes = vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, store);
  ASSERT_TRUE(boxes == kBoxDefaults);
  vardelo::settings::saveConnectionSettings(dir.ini(), {"h", "d", "u", "pw-first-run"}, store);
  EXPECT_EQ(slurp(dir.ini()), "[system]\nsHost=h\nsdb=d\nsuser=u\n");
  store.remove();
}

// Saving changes our three values and nothing else of the file.
TEST(ConnectionSettings, SaveKeepsEverythingElse) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"other sections and comments",
       "; written by hand\n[window]\nwidth=800\n\n; the server\n[system]\nsHost=old\n"
       "sdb=olddb\n\n[last]\nx=1\n",
       "; written by hand\n[window]\nwidth=800\n\n; the server\n[system]\nsHost=h\n"
       "sdb=d\nsuser=u\n\n[last]\nx=1\n"},
      {"names in another case are updated, not repeated", "[System]\nSHOST=old\nSUser=olduser\n",
       "[System]\nSHOST=h\nSUser=u\nsdb=d\n"},
      {"empty values", "[system]\nsHost=\n", "[system]\nsHost=h\nsdb=d\nsuser=u\n"},
      {"a comment at the end and keys without a section", "top=1\n[system]\nsdb=x\n# the end\n",
       "top=1\n[system]\nsdb=d\nsHost=h\nsuser=u\n# the end\n"},
      {"nothing but comments", "; one\n\n; two\n", "; one\n\n; two\n[system]\nsHost=h\nsdb=d\nsuser=u\n"},
      {"one comment alone", "; alone", "; alone\n[system]\nsHost=h\nsdb=d\nsuser=u\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    spit(dir.ini(), c.before);
    vardelo::settings::saveConnectionSettings(dir.ini(), {"h", "d", "u", ""}, freshStore());
    EXPECT_EQ(slurp(dir.ini()), c.after);
  }
}

// Each setting of the connection from the first place that names it: what the user gave, the
// option files, main.ini, the defaults; a box that still shows an option file's value leaves
// main.ini's key as it was, and the new keys are written only once they say something.
TEST(ConnectionSources, EachSettingFromTheFirstPlaceThatNamesIt) {
  using vardelo::settings::ConnectionValues;
  using vardelo::settings::Sourced;
  using Mode = vardelo::db::Connection::TlsOptions::Mode;
  TempFolder dir;
  spit(dir.ini(), "[system]\nsHost=ini-host\nsdb=ini-db\nsuser=ini-user\nsPort=3310\nsTls=required\nsTlsCa=\n");
  ConnectionValues given;
  given.user = Sourced{"given-user", "the command line"};
  ConnectionValues files;
  files.host = Sourced{"file-host", "/home/ann/.my.cnf"};
  files.tls = Sourced{"verify", "/home/ann/.my.cnf"};
  files.password = Sourced{"file-pw", "/etc/mysql/my.cnf"};
  const ConnectionValues all = vardelo::settings::layered(
      {given, files, vardelo::settings::fromSettingsFile(dir.ini()), vardelo::settings::connectionDefaults()});
  const vardelo::db::ConnectionTarget target = vardelo::settings::targetOf(all);
  EXPECT_EQ(target.hostName, "file-host");
  EXPECT_EQ(target.user, "given-user");
  EXPECT_EQ(target.database, "ini-db");
  EXPECT_EQ(target.port, 3310u);
  EXPECT_EQ(target.password, "file-pw");
  EXPECT_EQ(target.tls.mode, Mode::VerifyServer);
  EXPECT_EQ(target.tls.caFile, "") << "an empty key of main.ini names nothing";
  EXPECT_EQ(vardelo::settings::optionFilesNote(files),
            "Host and secure connection from /home/ann/.my.cnf. Password from /etc/mysql/my.cnf.");

  ConnectionValues badPort;
  badPort.port = Sourced{"70000", "main.ini"};
  try {
    vardelo::settings::targetOf(badPort);
    ADD_FAILURE() << "a port past 65535 is taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The port \"70000\" of main.ini is not a port number from 1 to 65535");
  }
}

TEST(ConnectionSettings, OptionFilesGoOverMainIniAndAreNotWrittenToIt) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  using vardelo::settings::Sourced;
  TempFolder dir;
  spit(dir.ini(), "[system]\nsHost=ini-host\nsdb=d\nsuser=u\n");
  vardelo::settings::ConnectionValues files;
  files.host = Sourced{"file-host", "/home/ann/.my.cnf"};
  const auto store = freshStore();
  ConnectionBoxes boxes = vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, store, files);
  EXPECT_EQ(boxes.host, "file-host");
  boxes.tls = "verify";
  boxes.port = "3307";
  vardelo::settings::saveConnectionSettings(dir.ini(), boxes, store, files);
  EXPECT_EQ(slurp(dir.ini()), "[system]\nsHost=ini-host\nsdb=d\nsuser=u\nsPort=3307\nsTls=verify\n");
  store.remove();
}

// The editor changes the lines of its keys and leaves every other byte as it was.
TEST(IniText, EditsOnlyTheLinesOfItsKeys) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> removed;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"lines without = and spaces around =",
       "[system]\nnot a key\nsHost = old \n  x  =  1\n",
       {{"sHost", "h"}},
       {},
       "[system]\nnot a key\nsHost = h\n  x  =  1\n"},
      {"a repeated key: the first line changes, the others stay",
       "[system]\nsdb=a\nsdb=b\n",
       {{"sdb", "d"}},
       {},
       "[system]\nsdb=d\nsdb=b\n"},
      {"CR LF kept, new lines take it too",
       "[system]\r\nsHost=old\r\n[x]\r\ny=1\r\n",
       {{"sHost", "h"}, {"sdb", "d"}},
       {},
       "[system]\r\nsHost=h\r\nsdb=d\r\n[x]\r\ny=1\r\n"},
      {"a byte-order mark and a last line without its end",
       "\xEF\xBB\xBF[system]\nsHost=old",
       {{"sdb", "d"}},
       {},
       "\xEF\xBB\xBF[system]\nsHost=old\nsdb=d\n"},
      {"the same key in another section is left alone",
       "[other]\nsHost=keep\n",
       {{"sHost", "h"}},
       {},
       "[other]\nsHost=keep\n[system]\nsHost=h\n"},
      {"a second section of the same name is left alone",
       "[system]\nsdb=a\n[SYSTEM]\nsHost=keep\n",
       {{"sHost", "h"}},
       {},
       "[system]\nsdb=a\nsHost=h\n[SYSTEM]\nsHost=keep\n"},
      {"removed keys go, every line of them",
       "[system]\nspass=a\nsHost=h\nSPASS=b\n; note\n",
       {},
       {"spass"},
       "[system]\nsHost=h\n; note\n"},
      {"an empty file", "", {{"sHost", "h"}}, {}, "[system]\nsHost=h\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vardelo::settings::editIniSection(c.before, "system", c.set, c.removed), c.after);
  }
}

TEST(IniText, ReadsTheFirstValueOfAKeyInTheFirstSection) {
  const auto keys = vardelo::settings::readIniSection(
      "[other]\nsHost=no\n[System]\n SHOST = first \nsHost=second\nplain line\n; sdb=no\n[system]\nsdb=no\n", "system");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.at("shost"), "first");
}

// The file keeps its mode, so a file the user closed to others stays closed.
TEST(SettingsFile, KeepsTheFileMode) {
  TempFolder dir;
  spit(dir.ini(), "[system]\nsHost=old\n");
  fs::permissions(dir.ini(), fs::perms::owner_read | fs::perms::owner_write);
  SettingsFile(dir.ini()).write({{"sHost", "h"}});
  EXPECT_EQ(slurp(dir.ini()), "[system]\nsHost=h\n");
  EXPECT_EQ(fs::status(dir.ini()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Root ignores permission bits, so the unwritable places are ones nobody can write to.
TEST(ConnectionSettings, UnwritableFileGivesTheErrorAndSavesNothing) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  struct Case {
    const char* name;
    std::function<std::string(const TempFolder&)> prepare;  // gives the settings folder
    bool onlyWithoutRoot;
  };
  const std::vector<Case> cases = {
      {"the folder is a regular file",
       [](const TempFolder& d) {
         spit(d.path() / "plain", "not a folder");
         return (d.path() / "plain").string();
       },
       false},
      {"main.ini is a folder",
       [](const TempFolder& d) {
         fs::create_directory(d.path() / "main.ini");
         return d.path().string();
       },
       false},
      {"a read-only folder with a read-only main.ini",
       [](const TempFolder& d) {
         fs::create_directory(d.path() / "ro");
         spit(d.path() / "ro" / "main.ini", "[system]\nsHost=old\n");
         fs::permissions(d.path() / "ro" / "main.ini", fs::perms::owner_read);
         fs::permissions(d.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         return (d.path() / "ro").string();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.onlyWithoutRoot && geteuid() == 0) continue;
    TempFolder dir;
    const std::string path = SettingsFile::pathInFolder(c.prepare(dir));
    const std::string before = fs::is_regular_file(path) ? slurp(path) : "";
    const auto store = freshStore();
    try {
      vardelo::settings::saveConnectionSettings(path, {"h", "d", "u", "pw-unwritable"}, store);
      ADD_FAILURE() << "no error";
    } catch (const SettingsWriteError& e) { EXPECT_EQ(std::string(e.what()), "Unable to write to " + path); }
    if (fs::is_regular_file(path)) { EXPECT_EQ(slurp(path), before); }
    EXPECT_EQ(store.load(), std::nullopt) << "the password is a setting after the failing key";
  }
}

TEST(PasswordStore, RoundTripThroughTheKeyringAndNeverInAFile) {
  if (!haveSessionBus()) GTEST_FAIL() << "run through scripts/test (needs the keyring session)";
  const std::string password = "pw-" + QUuid::createUuid().toString(QUuid::Id128).toStdString();
  TempFolder dir;
  spit(dir.ini(), "[system]\nspass=from-file\n");
  const auto store = freshStore();

  // First run: the file's spass is taken over; at the end the box's value goes to the store.
  ConnectionBoxes boxes = vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, store);
  EXPECT_EQ(boxes.password, "from-file");
  boxes.password = password;
  vardelo::settings::saveConnectionSettings(dir.ini(), boxes, store);

  // Next run: the password comes from the store, and the file's clear-text copy is gone.
  boxes = vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, store);
  EXPECT_EQ(boxes.password, password);
  EXPECT_EQ(slurp(dir.ini()).find("spass"), std::string::npos);

  // The keyring keeps its secrets encrypted: the password is in no file of the home or here.
  for (const char* root : {static_cast<const char*>(std::getenv("HOME")), dir.path().c_str()}) {
    if (!root) continue;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && it->file_size(ec) < (1 << 20)) {
        EXPECT_EQ(slurp(it->path()).find(password), std::string::npos) << it->path();
      }
    }
  }

  // An empty box removes the entry, and no old password comes back.
  boxes.password.clear();
  vardelo::settings::saveConnectionSettings(dir.ini(), boxes, store);
  EXPECT_EQ(store.load(), std::nullopt);
  EXPECT_EQ(vardelo::settings::loadConnectionSettings(dir.ini(), kBoxDefaults, store).password, "");
}

// Without a session bus there is no keyring: nothing is remembered, nothing hangs, and the
// caller learns that and why. Run in a child process, because the bus connection of this one
// is made once.
TEST(PasswordStore, NoKeyringRemembersNothingAndSaysWhy) {
  if (std::getenv("VARDELO_NO_KEYRING_CHILD")) {
    TempFolder dir;
    const auto store = freshStore();
    const std::optional<std::string> notice =
        vardelo::settings::saveConnectionSettings(dir.ini(), {"h", "d", "u", "pw-nowhere"}, store);
    EXPECT_FALSE(store.errorString().isEmpty());
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, "The password was not remembered: the desktop keyring could not store it (" +
                           store.errorString().toStdString() + "). It has to be typed again at the next start.");
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(slurp(dir.ini()).find("pw-nowhere"), std::string::npos);
    // An empty password asks nothing of the keyring that it could fail to keep.
    EXPECT_EQ(vardelo::settings::saveConnectionSettings(dir.ini(), {"h", "d", "u", ""}, store), std::nullopt);
    return;
  }
  app();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VARDELO_NO_KEYRING_CHILD"), QStringLiteral("1"));
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
  env.remove(QStringLiteral("DISPLAY"));
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=PasswordStore.NoKeyringRemembersNothingAndSaysWhy")});
  ASSERT_TRUE(child.waitForFinished(60000)) << "the store hung without a keyring";
  const std::string output = child.readAllStandardOutput().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// A Secret Service that would have to ask the user (no keyring made yet: the desktop's "new
// keyring" prompt; a locked one: its password) is not used: nothing is kept, nothing is read,
// nothing is written in clear, and the words say why. Each case runs in a child process with
// a session bus and a keyring daemon of its own.
TEST(PasswordStore, AKeyringThatWouldAskIsLeftAloneAndTheWordsSayWhy) {
  if (const char* expected = std::getenv("VARDELO_KEYRING_EXPECTED")) {
    TempFolder dir;
    const auto store = freshStore();
    EXPECT_EQ(store.unusableReason(), QString::fromUtf8(expected));
    const std::optional<std::string> notice =
        vardelo::settings::saveConnectionSettings(dir.ini(), {"h", "d", "u", "pw-kept-nowhere"}, store);
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, std::string("The password was not remembered: the desktop keyring could not store it (") +
                           expected + "). It has to be typed again at the next start.");
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(slurp(dir.ini()).find("pw-kept-nowhere"), std::string::npos);
    return;
  }
  app();
  struct Case {
    const char* what;
    const char* daemon;  // how the keyring daemon is left before the test runs
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"no keyring made", "gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1",
       "no keyring has been made on this desktop"},
      {"a locked keyring",
       "printf made | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; sleep 0.3; "
       "gnome-keyring-daemon --replace --components=secrets >/dev/null 2>&1",
       "the keyring is locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VARDELO_KEYRING_EXPECTED"), QString::fromUtf8(c.expected));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
      env.insert(QString::fromLatin1(name), QString::fromStdString(home.path().string()));
    // A runtime folder of its own, or the daemon finds the one of the session around the test.
    const fs::path runtime = home.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.string()));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QString::fromUtf8(c.daemon) + QStringLiteral("; sleep 0.3; exec \"$0\" --gtest_filter=PasswordStore."
                                                              "AKeyringThatWouldAskIsLeftAloneAndTheWordsSayWhy"),
                 QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the store waited for a prompt";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  }
}
