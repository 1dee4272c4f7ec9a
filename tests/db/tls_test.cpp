// Connections over TLS to the TLS test server, which encrypt, check the server's certificate or
// present one of their own as asked; and what a server posing as a real one gets of the password.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "query_rows.h"
#include "test_server.h"
#include "tool_run.h"

namespace {

using vardelo::db::Connection;
using vardelo::db::DbError;
using vardelo::testing::TestServer;
using vardelo::testing::TlsTestServer;
using Mode = Connection::TlsOptions::Mode;

std::string connectError(Connection& connection) {
  try {
    connection.connect();
  } catch (const DbError& e) { return e.what(); }
  return "connected";
}

bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The cipher of the connection's session as the server sees it, empty without TLS.
std::string sslCipher(Connection& connection) {
  return vardelo::testing::rows(connection, "show session status like 'Ssl_cipher'").at(0).at(1);
}

TEST(Tls, EachModeEncryptsVerifiesOrRefusesAsItSays) {
  const auto tlsServer = TlsTestServer::fromEnvironment();
  const auto plainServer = TestServer::fromEnvironment();
  if (!tlsServer || !plainServer) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  const TestServer& s = tlsServer->server;
  const auto file = [&](const char* name) { return tlsServer->file(name); };
  const std::string noTls =
      "The server at " + plainServer->host + ":" + plainServer->port + " offers no TLS, which this connection requires";
  struct Case {
    const char* what;
    std::string user, port;
    Connection::TlsOptions tls;
    std::string expected;  // "encrypted", "plain", or how the refusal starts
  };
  const std::vector<Case> cases = {
      {"off: plain where TLS is offered", s.user, s.port, {Mode::Off}, "plain"},
      {"if offered: encrypted where offered", s.user, s.port, {Mode::IfOffered}, "encrypted"},
      {"if offered: plain where not offered", s.user, plainServer->port, {Mode::IfOffered}, "plain"},
      {"required: refused where not offered", s.user, plainServer->port, {Mode::Required}, noTls},
      {"verified: refused where not offered", s.user, plainServer->port, {Mode::VerifyServer, file("ca.pem")}, noTls},
      {"verified against the CA that signed it", s.user, s.port, {Mode::VerifyServer, file("ca.pem")}, "encrypted"},
      {"verified against another CA",
       s.user,
       s.port,
       {Mode::VerifyServer, file("other-ca.pem")},
       "The server's certificate is not signed by the CA in other-ca.pem (TLS/SSL error: "},
      {"a login that requires TLS, without it",
       "vardelo_tls",
       s.port,
       {Mode::Off},
       "SQL Error: Access denied for user 'vardelo_tls'"},
      {"a login that requires TLS, with it", "vardelo_tls", s.port, {Mode::Required}, "encrypted"},
      {"a login that requires a certificate, without one",
       "vardelo_x509",
       s.port,
       {Mode::VerifyServer, file("ca.pem")},
       "SQL Error: Access denied for user 'vardelo_x509'"},
      {"a login that requires a certificate, with it",
       "vardelo_x509",
       s.port,
       {Mode::VerifyServer, file("ca.pem"), "", file("client.pem"), file("client.key")},
       "encrypted"},
      {"a login by ed25519, in plain", "vardelo_ed25519", s.port, {Mode::Off}, "plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection;
    connection.hostName = s.host;
    connection.port = static_cast<unsigned int>(std::stoul(c.port));
    connection.database = s.database;
    connection.user = c.user;
    connection.password = s.password;
    connection.tls = c.tls;
    const std::string error = connectError(connection);
    if (c.expected == "encrypted" || c.expected == "plain") {
      ASSERT_EQ(error, "connected");
      EXPECT_TRUE(startsWith(vardelo::testing::rows(connection, "select current_user()")[0][0], c.user + "@"));
      EXPECT_EQ(sslCipher(connection).empty(), c.expected == "plain");
    } else {
      EXPECT_TRUE(startsWith(error, c.expected)) << error;
      EXPECT_FALSE(connection.isConnected());
    }
  }
}

// The port and TLS settings are part of what the open connection was made with: changing them
// connects anew, with the new ones.
TEST(Tls, ChangedSettingsConnectAnew) {
  const auto tlsServer = TlsTestServer::fromEnvironment();
  if (!tlsServer) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  Connection connection;
  Connection::TlsOptions tls;
  connection.beforeConnect = [&] {
    tlsServer->server.configure(connection);
    connection.tls = tls;
  };
  connection.connectAsConfigured();
  EXPECT_FALSE(sslCipher(connection).empty());
  const unsigned long encrypted = connection.sessionId();

  tls.mode = Mode::Off;
  connection.connectAsConfigured();
  EXPECT_NE(connection.sessionId(), encrypted);
  EXPECT_EQ(sslCipher(connection), "");

  const unsigned long plain = connection.sessionId();
  connection.connectAsConfigured();
  EXPECT_EQ(connection.sessionId(), plain) << "unchanged settings keep the connection";

  tls = {Mode::VerifyServer, tlsServer->file("ca.pem")};
  connection.connectAsConfigured();
  EXPECT_NE(connection.sessionId(), plain);
  EXPECT_FALSE(sslCipher(connection).empty());
}

// password_catcher.py: a server that greets, asks the client to switch to a plugin that would
// hand it the password, and reports what it got. Over plain TCP no byte of the password may
// reach it, whatever the plugin; over TLS (only there) the password may go.
class PasswordCatcher {
 public:
  explicit PasswordCatcher(const std::vector<std::string>& args)
      : dir_(makeDir()), process_(VARDELO_SOURCE_DIR "/tests/db/password_catcher.py", withDir(args), dir_) {
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream(dir_ + "/port") >> port_;
    EXPECT_NE(port_, 0u) << "the catcher did not start";
  }
  ~PasswordCatcher() { std::filesystem::remove_all(dir_); }
  PasswordCatcher(const PasswordCatcher&) = delete;
  PasswordCatcher& operator=(const PasswordCatcher&) = delete;

  unsigned int port() const { return port_; }

  // What the catcher got of each connection, once it has ended.
  struct Seen {
    bool tls = false;
    std::string switchAnswer;  // hex, "-" for none
    std::string received;      // hex, "-" for none
  };
  std::vector<Seen> report() {
    const auto run = process_.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    std::ifstream in(dir_ + "/report");
    std::vector<Seen> seen;
    std::string tls;
    Seen one;
    while (in >> tls >> one.switchAnswer >> one.received) {
      one.tls = tls == "tls";
      seen.push_back(one);
    }
    return seen;
  }

 private:
  static std::string makeDir() {
    std::string path = (std::filesystem::temp_directory_path() / "vardelo-catcher.XXXXXX").string();
    return ::mkdtemp(path.data()) ? path : std::string();
  }
  std::vector<std::string> withDir(std::vector<std::string> args) const {
    args.insert(args.begin(), dir_);
    return args;
  }

  std::string dir_;
  vardelo::testing::ToolProcess process_;
  unsigned int port_ = 0;
};

std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return out.str();
}

TEST(Tls, APasswordGoesToNoServerButOverTls) {
  const auto tlsServer = TlsTestServer::fromEnvironment();
  if (!tlsServer) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  const auto file = [&](const char* name) { return tlsServer->file(name); };
  const std::string password = "S3cret-to-keep";
  const std::string refused = "The server asked for the password itself, not a proof of it, which was refused";
  struct Case {
    const char* what;
    std::vector<std::string> catcher;
    Connection::TlsOptions tls;
    std::string expectedStart;
    bool passwordOverTls;     // the last connection got the password, over TLS
    std::size_t connections;  // that the catcher saw
  };
  const std::vector<Case> cases = {
      {"clear text asked for, without TLS", {}, {Mode::IfOffered}, refused, false, 1},
      {"sha256_password asked for, without TLS", {"--plugin", "sha256_password"}, {Mode::IfOffered}, refused, false, 1},
      {"caching_sha2_password asked for, without TLS",
       {"--plugin", "caching_sha2_password"},
       {Mode::Off},
       refused,
       false,
       1},
      {"clear text asked for over the TLS offered",
       {"--tls", file("server.pem"), file("server.key")},
       {Mode::IfOffered},
       "SQL Error: Access denied",
       true,
       1},
      {"clear text asked for over verified TLS",
       {"--tls", file("server.pem"), file("server.key")},
       {Mode::VerifyServer, file("ca.pem")},
       "SQL Error: Access denied",
       true,
       1},
      {"a certificate issued for another name",
       {"--tls", file("other-name.pem"), file("other-name.key")},
       {Mode::VerifyServer, file("ca.pem")},
       "The server's certificate was not issued for 127.0.0.1 (TLS/SSL error: ",
       false,
       1},
      // Offered TLS that fails is given up for plain, where the password is kept all the same.
      {"offered TLS that fails", {"--tls-broken", "--connections", "2"}, {Mode::IfOffered}, refused, false, 2},
      {"required TLS that fails", {"--tls-broken"}, {Mode::Required}, "TLS with the server at 127.0.0.1:", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto offers = [&](const char* option) {
      return std::find(c.catcher.begin(), c.catcher.end(), option) != c.catcher.end();
    };
    PasswordCatcher catcher(c.catcher);
    Connection connection;
    connection.hostName = "127.0.0.1";
    connection.port = catcher.port();
    connection.user = "someone";
    connection.password = password;
    connection.tls = c.tls;
    const std::string error = connectError(connection);
    EXPECT_TRUE(startsWith(error, c.expectedStart)) << error;

    const auto seen = catcher.report();
    ASSERT_EQ(seen.size(), c.connections);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const bool answered = c.passwordOverTls && i + 1 == seen.size();
      // A broken TLS is tried once, then given up.
      EXPECT_EQ(seen[i].tls, offers("--tls") || (offers("--tls-broken") && i == 0));
      if (answered) {
        EXPECT_EQ(seen[i].switchAnswer, hex(password + '\0'));
      } else {
        EXPECT_EQ(seen[i].switchAnswer, "-");
        EXPECT_EQ(seen[i].received.find(hex(password)), std::string::npos);
      }
    }
  }
}

// A server that greets and then never answers the login, in plain or over TLS (whose reads this
// client does not hand back to the connect's waits): the attempt ends at the connect timeout,
// or at once on interrupt(), as it does before the greeting.
TEST(Tls, ALoginThatStallsEndsInTimeOrOnInterrupt) {
  const auto tlsServer = TlsTestServer::fromEnvironment();
  if (!tlsServer) GTEST_FAIL() << "no TLS test server: run through scripts/test";
  using std::chrono::milliseconds;
  const std::vector<std::string> overTls = {"--silent", "--tls", tlsServer->file("server.pem"),
                                            tlsServer->file("server.key")};
  struct Case {
    const char* what;
    std::vector<std::string> catcher;
    bool interrupted;  // by interrupt() 300 ms into the attempt
  };
  const std::vector<Case> cases = {
      {"in plain, timed out", {"--silent"}, false},
      {"over TLS, timed out", overTls, false},
      {"in plain, interrupted", {"--silent"}, true},
      {"over TLS, interrupted", overTls, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordCatcher catcher(c.catcher);
    Connection connection;
    connection.hostName = "127.0.0.1";
    connection.port = catcher.port();
    connection.user = "someone";
    connection.password = "S3cret-to-keep";
    connection.connectTimeoutSeconds = c.interrupted ? 10 : 1;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    std::thread attempt([&] { error = connectError(connection); });
    if (c.interrupted) {
      std::this_thread::sleep_for(milliseconds(300));
      start = std::chrono::steady_clock::now();
      connection.interrupt();
    }
    attempt.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, c.interrupted ? "Connecting to SQL server was cancelled"
                                   : "The server at 127.0.0.1:" + std::to_string(catcher.port()) +
                                         " did not complete the login within 1 s");
    EXPECT_LT(waited, c.interrupted ? milliseconds(1000) : milliseconds(2000));
    const auto seen = catcher.report();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].tls, c.catcher.size() > 1);
  }
}

}  // namespace
