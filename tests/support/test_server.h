#pragma once
// The MariaDB server that scripts/test starts, as its environment describes it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace vardelo::testing {

struct TestServer {
  std::string host, port, user, password, database, socket;

  // portVariable: the port of another of the test servers, which share the rest.
  static std::optional<TestServer> fromEnvironment(const char* portVariable = "VARDELO_TEST_DB_PORT") {
    auto get = [](const char* name) -> std::optional<std::string> {
      const char* v = std::getenv(name);
      return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto host = get("VARDELO_TEST_DB_HOST"), port = get(portVariable), user = get("VARDELO_TEST_DB_USER"),
         password = get("VARDELO_TEST_DB_PASSWORD"), database = get("VARDELO_TEST_DB_NAME"),
         socket =
             std::string_view(portVariable) == "VARDELO_TEST_DB_PORT" ? get("VARDELO_TEST_DB_SOCKET") : std::nullopt;
    if (!host || !port || !user || !password || !database) return std::nullopt;
    return TestServer{*host, *port, *user, *password, *database, socket.value_or("")};
  }

  std::string hostText() const { return host + ":" + port; }

  void configure(db::Connection& connection) const {
    connection.hostName = hostText();
    connection.database = database;
    connection.user = user;
    connection.password = password;
  }
};

// The server of scripts/test with TLS: the same host, root user, password and database as the
// others, its own port, and the folder of the run's certificates (scripts/lib/tls.sh names its
// files). Its users vardelo_tls (only over TLS), vardelo_x509 (only with client.pem) and
// vardelo_ed25519 (logged in by that plugin) share the password.
struct TlsTestServer {
  TestServer server;
  std::string certificates;

  static std::optional<TlsTestServer> fromEnvironment() {
    auto server = TestServer::fromEnvironment("VARDELO_TEST_TLS_DB_PORT");
    const char* certificates = std::getenv("VARDELO_TEST_TLS_DIR");
    if (!server || !certificates) return std::nullopt;
    return TlsTestServer{*server, certificates};
  }

  std::string file(const std::string& name) const { return certificates + "/" + name; }
};

// Makes an empty database of the running test's own, named by prefix and the test (tests run
// in parallel and use the same file and table names), in the server's default character set,
// and makes it the connection's current one. Returns its name.
inline std::string makeTestDatabase(db::Connection& connection, const std::string& prefix) {
  const std::string name =
      (prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 64);
  const std::string quoted = "`" + name + "`";  // test names hold no backquote
  connection.execute("drop database if exists " + quoted);
  connection.execute("create database " + quoted);
  connection.execute("use " + quoted);
  return name;
}

// Connects the connection to the test server and gives it an empty database of the running
// test's own (see makeTestDatabase), whose name goes to database; fails the test without the
// server, for the caller's ASSERT_NO_FATAL_FAILURE.
inline void connectToOwnDatabase(TestServer& server, db::Connection& connection, const std::string& prefix,
                                 std::string& database) {
  auto found = TestServer::fromEnvironment();
  if (!found) GTEST_FAIL() << "no test database: run through scripts/test";
  server = *found;
  server.configure(connection);
  connection.connect();
  database = makeTestDatabase(connection, prefix);
}

// A fixture with a connected connection; fails loudly without the test server.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = TestServer::fromEnvironment();
    if (!found) GTEST_FAIL() << "no test database: run through scripts/test";
    server = *found;
    server.configure(connection);
    connection.connect();
  }

  TestServer server;
  db::Connection connection;
};

}  // namespace vardelo::testing
