// vardelo-load as a scheduled job runs it (no terminal, password from the environment)
// against the test servers: its exit status, what it prints, and what each end leaves.

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "biff_builder.h"
#include "db/connection.h"
#include "deaf_host.h"
#include "import/statements.h"
#include "query_rows.h"
#include "test_server.h"
#include "tool_run.h"
#include "xlsx_package.h"

namespace {

using vardelo::import::quoteIdentifier;
using vardelo::testing::Rows;
using vardelo::testing::ToolRun;

const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vardelo::testing::connectToOwnDatabase(server, check, "load_", database));
    ASSERT_TRUE(dir.isValid());
  }
  void TearDown() override {
    if (check.isConnected()) check.execute("drop database if exists " + quoteIdentifier(database));
  }

  std::vector<std::string> withServer(std::vector<std::string> args) const {
    args.insert(args.end(), {"--host", server.hostText(), "--database", database, "--user", server.user});
    return args;
  }
  std::vector<std::pair<std::string, std::string>> env(const std::string& password) const {
    return {{"VARDELO_PASSWORD", password}};
  }
  ToolRun load(const std::vector<std::string>& args) {
    return vardelo::testing::runTool(VARDELO_LOAD_TOOL, withServer(args), dirPath(), env(server.password));
  }
  std::string dirPath() const { return dir.path().toStdString(); }
  std::string file(const std::string& name, const std::string& text) const {
    const std::string path = dirPath() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  Rows rows(const std::string& sql) { return vardelo::testing::rows(check, sql); }
  std::string count(const std::string& table) { return rows("select count(*) from " + table)[0][0]; }

  vardelo::testing::TestServer server;
  std::string database;
  vardelo::db::Connection check;
  QTemporaryDir dir;
};

QJsonObject json(const std::string& out) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
  return doc.object();
}

// A weekly job adds the sheet's rows with suggested types and reads the outcome as JSON.
TEST_F(LoadTest, AScheduledRunAddsTheRowsAndSaysSoInJson) {
  const std::vector<std::string> args = {kFixtures + "run_typed.xls", "--table", "sales", "--if-exists", "add",
                                         "--types", "suggest", "--json"};
  const ToolRun first = load(args);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "") << "no terminal: no progress, and a clean run has nothing to warn of";
  const QJsonObject outcome = json(first.out);
  EXPECT_EQ(outcome["outcome"].toString(), "stored");
  EXPECT_EQ(outcome["table"].toString(), "sales");
  EXPECT_EQ(outcome["database"].toString().toStdString(), database);
  EXPECT_EQ(outcome["changed_values"].toInt(), 0);
  EXPECT_TRUE(outcome["first_warning"].isNull());
  EXPECT_TRUE(outcome["message"].isNull());
  EXPECT_EQ(outcome["exit_status"].toInt(), 0);
  EXPECT_GT(outcome["seconds"].toDouble(), 0.0);
  const int stored = outcome["rows_stored"].toInt();
  ASSERT_GT(stored, 0);
  EXPECT_EQ(outcome["rows_in_table"].toInt(), stored);
  EXPECT_EQ(rows("select column_type from information_schema.columns where table_schema = database() and "
                 "table_name = 'sales' and column_name = 'Zip'"),
            Rows{{"char(5)"}});

  const ToolRun second = load(args);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(json(second.out)["rows_stored"].toInt(), stored);
  EXPECT_EQ(json(second.out)["rows_in_table"].toInt(), 2 * stored);
  EXPECT_EQ(count("sales"), std::to_string(2 * stored));
  EXPECT_EQ(rows("select max(LUP) from sales"), Rows{{std::to_string(2 * stored)}});

  // Without --json, one line.
  const ToolRun plain = load({kFixtures + "run_forty_rows.xls", "--table", "forty"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "forty: 40 rows stored, 0 values changed\n");
}

// Every way a run ends, its status and words, and that an early end leaves the table whole.
TEST_F(LoadTest, EachEndHasItsStatusAndLeavesTheTableAsItWas) {
  const std::string forty = kFixtures + "run_forty_rows.xls";
  ASSERT_EQ(load({forty, "--table", "t"}).status, 0);
  const std::string misfits = file("misfits.txt", "Id=INT\nName=CHAR(3)\n");
  const std::string unknownType = file("unknown.txt", "Id=INT\nName=STRING(3)\n");
  const vardelo::workbook::test::Bytes noCells = vardelo::workbook::test::Biff().bof().eof().bytes();
  const std::string emptySheet = file("empty.xls", std::string(noCells.begin(), noCells.end()));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string json;  // the "outcome" of --json; empty: no JSON
    std::string errHas;
    std::string alsoHas = "";
    std::string password = "";
  };
  const std::vector<Case> cases = {
      {"values that do not fit", {forty, "--table", "t", "--types", misfits}, 1, "misfits",
       "40 values do not fit their fields' types; the first 10:\nRow 2, \"Name\": \"row 2\" as CHAR(3): more than 3 "
       "characters\n",
       "\nNothing was changed: the table `t` still holds its 40 rows. (--convert-anyway"},
      // The strict server refuses what does not fit, with its own words.
      {"anyway, on a strict server",
       {forty, "--table", "t", "--types", misfits, "--convert-anyway"},
       3,
       "failed",
       "Data too long for column 'Name' at row"},
      {"the table exists", {forty, "--table", "t", "--if-exists", "stop"}, 1, "stopped",
       "The table `t` exists; nothing was changed."},
      {"a wrong password", {forty, "--table", "t"}, 3, "failed", "Access denied for user", "", "not the password"},
      {"no such workbook", {kFixtures + "none.xls", "--table", "t"}, 2, "failed", "none.xls"},
      {"no such sheet", {forty, "--sheet", "Plans"}, 2, "failed", "--sheet: the workbook has no sheet \"Plans\""},
      {"an empty sheet", {emptySheet, "--table", "t"}, 2, "failed", "vardelo-load: The sheet \"Sheet1\" is empty."},
      {"a type the grammar refuses", {forty, "--table", "t", "--types", unknownType}, 2, "failed",
       "--types: "},
      {"a types file that is not there", {forty, "--types", dirPath() + "/none.txt"}, 2, "failed",
       "--types: cannot read"},
      {"a table name the server refuses", {forty, "--table", std::string(65, 'x')}, 2, "failed", "--table: "},
      {"an unknown option", {forty, "--tabel", "t"}, 2, "", "unknown option --tabel"},
      {"a bad choice", {forty, "--if-exists", "merge"}, 2, "", "--if-exists takes replace, add, empty or stop"},
      {"a missing value", {forty, "--table"}, 2, "", "--table needs a value"},
      {"a password on the command line", {forty, "--password=x"}, 2, "", "--password is not taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const ToolRun run = vardelo::testing::runTool(VARDELO_LOAD_TOOL, withServer(args), dirPath(),
                                                  env(c.password.empty() ? server.password : c.password));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.alsoHas), std::string::npos) << run.err;
    if (c.json.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      const QJsonObject outcome = json(run.out);
      EXPECT_EQ(outcome["outcome"].toString().toStdString(), c.json);
      EXPECT_EQ(outcome["exit_status"].toInt(), c.status);
      EXPECT_FALSE(outcome["message"].toString().isEmpty());
    }
    EXPECT_EQ(count("t"), "40");
    EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}})
        << "no side table is left";
  }
  EXPECT_EQ(rows("select Name from t where LUP = 2"), Rows{{"row 3"}});
}

// Ctrl+C while a statement waits on the server: the run ends at once, the old table is kept.
TEST_F(LoadTest, CtrlCCancelsAsTheWindowDoes) {
  const std::string forty = kFixtures + "run_forty_rows.xls";
  ASSERT_EQ(load({forty, "--table", "t"}).status, 0);
  vardelo::db::Connection locker;
  server.configure(locker);
  locker.database = database;
  locker.execute("lock tables t read");
  vardelo::testing::ToolProcess process(VARDELO_LOAD_TOOL, withServer({forty, "--table", "t"}), dirPath(),
                                        env(server.password));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rows("select count(*) from information_schema.processlist where db = database() and info like "
              "'rename table%'")[0][0] != "1") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run's swap never waited for the lock";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const auto interrupted = std::chrono::steady_clock::now();
  kill(process.pid(), SIGINT);
  const ToolRun run = process.finish();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted).count();
  locker.execute("unlock tables");
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_LT(ms, 3000) << "Ctrl+C must end the statement in flight, not wait for the lock";
  EXPECT_EQ(run.err, "User abort!\n\nNothing was changed: the table `t` still holds its 40 rows.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(count("t"), "40");
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});
}

// Ctrl+C while connecting to a host that took the connection and never says a word: the run
// ends at once, not after the connect timeout.
TEST_F(LoadTest, CtrlCEndsAConnectThatGetsNoAnswer) {
  vardelo::testing::DeafHost host(vardelo::testing::DeafHost::Kind::TakesAndIsSilent);
  vardelo::testing::ToolProcess process(VARDELO_LOAD_TOOL,
                                        {kFixtures + "run_forty_rows.xls", "--table", "t", "--host", host.hostText(),
                                         "--database", database, "--user", server.user},
                                        dirPath(), env(server.password));
  ASSERT_TRUE(host.connectionTaken(std::chrono::seconds(10))) << "the run never connected";
  const auto interrupted = std::chrono::steady_clock::now();
  kill(process.pid(), SIGINT);
  const ToolRun run = process.finish();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - interrupted).count();
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_LT(ms, 2000) << "the connect timeout is 10 s";
  EXPECT_EQ(run.err, "User abort!\n");
  EXPECT_EQ(run.out, "");
}

// Without --host, --database and --user the connection is the window's, from the main.ini the
// window uses: beside the program when installed beside the window, in the build tree the one
// beside app/vardelo unless vardelo-load has one of its own. The files that must not be read
// name a database that is not there.
TEST_F(LoadTest, TheConnectionComesFromTheWindowsMainIni) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool ownIni;       // a main.ini beside vardelo-load
    bool window;       // app/vardelo beside vardelo-load's folder, as in the build tree
    const char* read;  // the folder whose main.ini holds the connection
  };
  const std::vector<Case> cases = {
      {"installed, with main.ini in its folder", true, false, "tools"},
      {"in the build tree", false, true, "app"},
      {"in the build tree with a main.ini of its own", true, true, "tools"},
  };
  const std::string good =
      "[system]\nsHost=" + server.hostText() + "\nsdb=" + database + "\nsuser=" + server.user + "\n";
  const std::string wrong = "[system]\nsHost=" + server.hostText() + "\nsdb=not_this_one\nsuser=" + server.user + "\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    QTemporaryDir layout;
    const fs::path root = layout.path().toStdString();
    for (const char* folder : {"tools", "app", "config/Vardelo"}) fs::create_directories(root / folder);
    // A copy of its own, since the program finds its folder from where it runs.
    const fs::path tool = root / "tools" / "vardelo-load";
    std::error_code linked;
    fs::create_hard_link(VARDELO_LOAD_TOOL, tool, linked);
    if (linked) fs::copy_file(VARDELO_LOAD_TOOL, tool);
    if (c.window) std::ofstream(root / "app" / "vardelo");
    auto ini = [&](const std::string& folder) {
      std::ofstream(root / folder / "main.ini") << (folder == c.read ? good : wrong);
    };
    if (c.ownIni) ini("tools");
    ini("app");
    ini("config/Vardelo");
    const std::string table = "t" + std::to_string(i);
    const ToolRun run = vardelo::testing::runTool(
        tool.string(), {kFixtures + "run_forty_rows.xls", "--table", table, "--json"}, dirPath(),
        {{"VARDELO_PASSWORD", server.password}, {"XDG_CONFIG_HOME", (root / "config").string()}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json(run.out)["database"].toString().toStdString(), database);
    EXPECT_EQ(count(table), "40");
  }
}

// The client's option files give what the command line does not name: a --defaults-file alone
// reaches the server with its password; the command line goes over the file, [vardelo] over
// [client] above it; ~/.my.cnf counts unless --no-defaults, and --defaults-extra-file after it.
TEST_F(LoadTest, OptionFilesGiveWhatTheCommandLineDoesNotName) {
  const std::string client = "[client]\nhost=" + server.host + "\nport=" + server.port + "\nuser=" + server.user +
                             "\npassword=" + server.password + "\n";
  const std::string good = file("good.cnf", client + "database=not_this_one\n[vardelo]\ndatabase=" + database + "\n");
  const std::string wrongDatabase = file("wrong.cnf", client + "database=not_this_one\n");
  auto homeWith = [this](const std::string& name, const std::string& myCnf) {
    const std::string home = dirPath() + "/" + name;
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.my.cnf") << myCnf;
    return home;
  };
  const std::string home = homeWith("home", client + "database=" + database + "\n");
  // A bare flag, which the client library alone would skip.
  const std::string strictHome = homeWith("strict", "[client]\nssl-verify-server-cert\n");
  const std::string wrongPassword = file("extra.cnf", "[client]\npassword=wrong\n");
  const std::vector<std::string> commandLine = {"-h", server.hostText(), "-u", server.user, "-D", database};
  auto with = [&commandLine](std::vector<std::string> args) {
    args.insert(args.end(), commandLine.begin(), commandLine.end());
    return args;
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string home;
    int status;
    std::string errHas;
  };
  const std::vector<Case> cases = {
      {"a defaults file alone, [vardelo] over [client]", {"--defaults-file", good}, home, 0, ""},
      {"the command line over the file", {"--defaults-file=" + wrongDatabase, "-D", database}, home, 0, ""},
      {"the file's database when the command line names none", {"--defaults-file", wrongDatabase}, home, 3,
       "not_this_one"},
      {"~/.my.cnf", {}, home, 0, ""},
      {"the extra file after ~/.my.cnf", {"--defaults-extra-file", wrongPassword}, home, 3, "Access denied"},
      {"a bare ssl-verify-server-cert in ~/.my.cnf", with({}), strictHome, 3, "offers no TLS"},
      {"--no-defaults reads none, not even ~/.my.cnf", with({"--no-defaults"}), strictHome, 0, ""},
      {"a defaults file that is not there", {"--defaults-file", dirPath() + "/none.cnf"}, home, 2,
       "--defaults-file: cannot read"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kFixtures + "run_forty_rows.xls", "--table", "t" + std::to_string(i)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The password of the command line's cases from the environment, as a job gives it.
    std::vector<std::pair<std::string, std::string>> env = {{"HOME", c.home}};
    if (c.home == strictHome) env.emplace_back("VARDELO_PASSWORD", server.password);
    const ToolRun run = vardelo::testing::runTool(VARDELO_LOAD_TOOL, args, dirPath(), env);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    if (c.status == 0) EXPECT_EQ(count(quoteIdentifier(database) + ".t" + std::to_string(i)), "40");
  }
}

// The connection's options as the client's other tools name them, over TLS to the TLS server:
// a login that requires a client certificate stores its rows only with it and a verified
// server; a wrong CA, a login that requires TLS without it and a file that is not there are
// refused, each in its own words, with nothing changed.
TEST(LoadOverTls, TheSslOptionsConnectAsTheySay) {
  const auto tls = vardelo::testing::TlsTestServer::fromEnvironment();
  if (!tls) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  vardelo::db::Connection check;
  tls->server.configure(check);
  check.connect();
  const std::string database = vardelo::testing::makeTestDatabase(check, "load_tls_");
  for (const char* user : {"vardelo_tls", "vardelo_x509"})
    check.execute("grant all on " + quoteIdentifier(database) + ".* to " + user + "@'%'");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  struct Case {
    const char* name;
    std::string user;
    std::vector<std::string> tlsArgs;
    int status;
    std::string errHas;
  };
  const std::string ca = tls->file("ca.pem");
  const std::vector<Case> cases = {
      {"a certificate for a login that requires one, the server verified",
       "vardelo_x509",
       {"--ssl-verify-server-cert", "--ssl-ca", ca, "--ssl-cert", tls->file("client.pem"), "--ssl-key",
        tls->file("client.key")},
       0,
       ""},
      {"the server verified against another CA",
       tls->server.user,
       {"--ssl-verify-server-cert", "--ssl-ca=" + tls->file("other-ca.pem")},
       3,
       "The server's certificate is not signed by the CA in other-ca.pem"},
      {"no TLS for a login that requires it", "vardelo_tls", {"--skip-ssl"}, 3, "Access denied for user 'vardelo_tls'"},
      {"a CA file that is not there",
       tls->server.user,
       {"--ssl-ca", tls->file("none.pem")},
       2,
       "--ssl-ca: cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {kFixtures + "run_forty_rows.xls",
                                     "--table",
                                     "t",
                                     "-h",
                                     tls->server.host,
                                     "-P",
                                     tls->server.port,
                                     "-u",
                                     c.user,
                                     "-D" + database};
    args.insert(args.end(), c.tlsArgs.begin(), c.tlsArgs.end());
    const ToolRun run = vardelo::testing::runTool(VARDELO_LOAD_TOOL, args, dir.path().toStdString(),
                                                  {{"VARDELO_PASSWORD", tls->server.password}});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    const Rows stored = vardelo::testing::rows(
        check, "select count(*) from information_schema.tables where table_schema = '" + database + "'");
    EXPECT_EQ(stored, Rows{{c.status == 0 ? "1" : "0"}}) << "a table is made only by the run that stores";
    if (c.status == 0) {
      EXPECT_EQ(run.out, "t: 40 rows stored, 0 values changed\n");
      check.execute("drop table " + quoteIdentifier(database) + ".t");
    }
  }
  check.execute("drop database " + quoteIdentifier(database));
}

}  // namespace

// --set-aside: the rows that fit are stored, the others go to a workbook beside the sheet's
// (status 4, said on the line and in JSON), which loads again with "add" once mended, its
// three columns of reasons left out; a file of that name is never written over.
TEST_F(LoadTest, RowsSetAsideGoToAWorkbookThatLoadsAgain) {
  const auto bytes =
      vardelo::workbook::test::textPackage({{"Id", "Code"}, {"1", "abc"}, {"2", "abcd"}, {"3", "xy"}, {"4", "wxyz"}})
          .bytes();
  const std::string book = file("orders.xlsx", std::string(bytes.begin(), bytes.end()));
  const std::string types = file("types.txt", "Id=INT\nCode=CHAR(3)\n");
  const std::string setAside = dirPath() + "/orders - set aside.xlsx";

  const ToolRun run = load({book, "--table", "t", "--types", types, "--set-aside", "--json"});
  EXPECT_EQ(run.status, 4) << run.err;
  const QJsonObject outcome = json(run.out);
  EXPECT_EQ(outcome["outcome"].toString(), "stored");
  EXPECT_EQ(outcome["rows_stored"].toInt(), 2);
  EXPECT_EQ(outcome["rows_set_aside"].toInt(), 2);
  EXPECT_EQ(outcome["set_aside_file"].toString().toStdString(), setAside);
  EXPECT_EQ(rows("select LUP, Id, Code from t order by LUP"), (Rows{{"1", "1", "abc"}, {"3", "3", "xy"}}));
  ASSERT_TRUE(std::filesystem::exists(setAside));

  // Never over a file: the default name, and one given, refused before the server is asked.
  const std::string elsewhere = file("fixed.xlsx", "mine");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{book, "--table", "t2", "--types", types, "--set-aside"},
        std::vector<std::string>{book, "--table", "t2", "--types", types, "--set-aside", elsewhere}}) {
    const ToolRun refused = load(args);
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find("--set-aside: "), std::string::npos) << refused.err;
  }
  EXPECT_EQ(rows("select count(*) from information_schema.tables where table_schema = database()"), Rows{{"1"}});

  // The plain line; then the set-aside rows added to a table of texts: the sheet's own
  // columns only.
  const ToolRun plain = load({book, "--table", "t3", "--types", types, "--set-aside", dirPath() + "/other.xlsx"});
  EXPECT_EQ(plain.status, 4) << plain.err;
  EXPECT_EQ(plain.out, "2 rows stored; 2 rows set aside in other.xlsx.\n");
  check.execute("create table back (LUP int, Id varchar(10), Code varchar(10)) engine=InnoDB");
  const ToolRun again = load({setAside, "--table", "back", "--if-exists", "add"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(rows("select LUP, Id, Code from back order by LUP"), (Rows{{"1", "2", "abcd"}, {"2", "4", "wxyz"}}));
}
