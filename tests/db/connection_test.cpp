#include <gtest/gtest.h>

#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/query.h"
#include "deaf_host.h"
#include "test_server.h"

using vardelo::db::Connection;
using vardelo::db::DbError;
using vardelo::db::Query;
using vardelo::db::splitHostPort;
using vardelo::testing::DeafHost;
using vardelo::testing::ServerTest;
using vardelo::testing::TestServer;

namespace {

// The client takes its default socket from the environment when it starts up, so this has to
// be in place before the first connection of the process.
const bool kSocketFromEnvironment = [] {
  if (const char* socket = std::getenv("VARDELO_TEST_DB_SOCKET")) setenv("MYSQL_UNIX_PORT", socket, 1);
  return true;
}();

std::string scalar(Connection& connection, const std::string& sql) {
  Query query(connection);
  query.setSql({sql});
  query.open();
  return query.value(0).value_or("NULL");
}

std::string connectError(Connection& connection) {
  try {
    connection.connect();
  } catch (const DbError& e) { return e.what(); }
  return "connected";
}

TEST(SplitHostPort, SplitsAtTheFirstColonAndReadsTheRestAsAnInteger) {
  struct Case {
    std::string text, host;
    unsigned int port;
    std::string error;
  };
  std::vector<Case> cases = {
      {"db.example", "db.example", 3306, ""},
      {"db.example:3307", "db.example", 3307, ""},
      {":3307", "", 3307, ""},
      {"", "", 3306, ""},
      {"db:x", "", 0, "'x' is not a valid integer value"},
      {"db:", "", 0, "'' is not a valid integer value"},
      {"db:33:07", "", 0, "'33:07' is not a valid integer value"},
      {"db:3307 ", "", 0, "'3307 ' is not a valid integer value"},
      {"db:99999999999", "", 0, "'99999999999' is not a valid integer value"},
      {"127.0.0.1:101711", "", 0, "Port 101711 is not a port number: a port is from 1 to 65535"},
      {"db:0", "", 0, "Port 0 is not a port number: a port is from 1 to 65535"},
      {"db:-1", "", 0, "Port -1 is not a port number: a port is from 1 to 65535"},
      {"db:65535", "db", 65535, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error.empty()) {
      auto split = splitHostPort(c.text);
      EXPECT_EQ(split.host, c.host);
      EXPECT_EQ(split.port, c.port);
    } else {
      try {
        splitHostPort(c.text);
        ADD_FAILURE() << "no error";
      } catch (const DbError& e) { EXPECT_EQ(std::string(e.what()), c.error); }
    }
  }
}

TEST(Connect, RefusalsSayWhatFailedAndLeaveTheConnectionClosed) {
  auto server = TestServer::fromEnvironment();
  if (!server) GTEST_FAIL() << "no test database: run through scripts/test";
  struct Case {
    const char* what;
    std::string host, database, user, password;
    std::string expectedStart;
  };
  const TestServer& s = *server;
  std::vector<Case> cases = {
      {"wrong password", s.hostText(), s.database, s.user, s.password + "-wrong", "SQL Error: Access denied for user"},
      {"unknown user", s.hostText(), s.database, "nobody_here", "", "SQL Error: Access denied"},
      {"unknown database", s.hostText(), "no_such_db_h2", s.user, s.password,
       "SQL Error: Unknown database 'no_such_db_h2'"},
      {"closed port", s.host + ":1", s.database, s.user, s.password,
       "No server accepts connections at " + s.host + ":1"},
      {"port not a number", s.host + ":x", s.database, s.user, s.password, "'x' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Connection connection;
    connection.hostName = c.host;
    connection.database = c.database;
    connection.user = c.user;
    connection.password = c.password;
    std::string message = connectError(connection);
    EXPECT_EQ(message.rfind(c.expectedStart, 0), 0u) << message;
    EXPECT_NE(message.back(), '\n');
    EXPECT_FALSE(connection.isConnected());
  }
}

// The window copies its boxes into the connection before each attempt; a failed attempt
// reads them again, an open connection never does.
TEST(Connect, ReadsTheBoxesAtEachAttemptUntilConnected) {
  auto server = TestServer::fromEnvironment();
  if (!server) GTEST_FAIL() << "no test database: run through scripts/test";
  Connection connection;
  std::string passwordBox = server->password + "-wrong";
  std::string hostBox = server->hostText();
  int fired = 0;
  connection.beforeConnect = [&] {
    ++fired;
    connection.hostName = hostBox;
    connection.database = server->database;
    connection.user = server->user;
    connection.password = passwordBox;
  };

  EXPECT_EQ(connectError(connection).rfind("SQL Error: Access denied", 0), 0u);
  passwordBox = server->password;
  EXPECT_EQ(connectError(connection), "connected");
  EXPECT_EQ(fired, 2);

  hostBox = server->host + ":1";
  connection.connect();
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(scalar(connection, "select database()"), server->database);
  EXPECT_EQ(scalar(connection, "select @@character_set_client"), "utf8mb4");

  connection.disconnect();
  EXPECT_FALSE(connection.isConnected());
  EXPECT_EQ(connectError(connection), "No server accepts connections at " + server->host + ":1");
}

TEST(Connect, LocalhostMeansTheDefaultSocket) {
  auto server = TestServer::fromEnvironment();
  if (!server || server->socket.empty()) GTEST_FAIL() << "no test socket: run through scripts/test";
  Connection connection;
  server->configure(connection);
  connection.hostName = "localhost";
  connection.connect();
  EXPECT_EQ(scalar(connection, "select @@socket"), server->socket);
}

// A server that takes the connection and then never says a word: connecting gives up at the
// connect timeout and says so, instead of holding the window for good.
TEST(Connect, AServerThatNeverAnswersTimesOut) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // the kernel accepts; nobody ever reads or writes
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

  Connection connection;
  EXPECT_EQ(connection.connectTimeoutSeconds, 10u);
  connection.connectTimeoutSeconds = 1;  // the same option, shorter for the test
  connection.hostName = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  connection.user = "root";
  const auto start = std::chrono::steady_clock::now();
  const std::string message = connectError(connection);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::close(listener);
  EXPECT_EQ(message, "No server answered at " + connection.hostName + " within 1 s");
  EXPECT_LT(waited, std::chrono::seconds(2));
  EXPECT_FALSE(connection.isConnected());
}

// Cancel must not wait for a host that never answers: interrupt() from another thread ends the
// attempt at once, as a failed connection, whether the host took the connection or left the
// request unanswered; where the host drops requests and nobody interrupts, the connect timeout
// still ends it, and says so. The same connection then connects as ever.
TEST(Connect, AnAttemptOnAHostThatNeverAnswersEndsOnInterruptOrTimeout) {
  auto server = TestServer::fromEnvironment();
  if (!server) GTEST_FAIL() << "no test database: run through scripts/test";
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    DeafHost::Kind host;
    bool interrupted;  // by interrupt() 200 ms into the attempt
    bool givenUp;      // by the caller's cancel before the attempt began: the host is never reached
  };
  const std::vector<Case> cases = {
      {"interrupted while the server is silent", DeafHost::Kind::TakesAndIsSilent, true, false},
      {"interrupted while the request goes unanswered", DeafHost::Kind::DropsTheRequest, true, false},
      {"given up before it began", DeafHost::Kind::TakesAndIsSilent, false, true},
      {"timed out while the request goes unanswered", DeafHost::Kind::DropsTheRequest, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool cancelled = c.interrupted || c.givenUp;
    DeafHost host(c.host);
    Connection connection;
    connection.hostName = host.hostText();
    connection.user = "root";
    connection.connectTimeoutSeconds = cancelled ? 10 : 1;
    std::optional<DbError> error;
    auto start = std::chrono::steady_clock::now();
    std::thread attempt([&] {
      try {
        connection.connect(c.givenUp ? std::function<bool()>([] { return true; }) : nullptr);
      } catch (const DbError& e) { error = e; }
    });
    if (c.interrupted) {
      std::this_thread::sleep_for(milliseconds(200));
      start = std::chrono::steady_clock::now();
      connection.interrupt();
    }
    attempt.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error.has_value());
    const std::string expected = cancelled ? "Connecting to SQL server was cancelled"
                                           : "No server answered at " + host.hostText() + " within 1 s";
    EXPECT_EQ(std::string(error->what()), expected);
    EXPECT_EQ(error->connectionFailed(), cancelled);
    EXPECT_LT(waited, cancelled ? milliseconds(1000) : milliseconds(5000));
    EXPECT_FALSE(connection.isConnected());
    if (c.givenUp) { EXPECT_FALSE(host.connectionTaken(milliseconds(0))); }

    // Neither the ended attempt nor an interrupt() while nothing is open holds back the next.
    connection.interrupt();
    server->configure(connection);
    connection.connect();
    EXPECT_EQ(scalar(connection, "select 1"), "1");
  }
}

class ConnectionStatementTest : public ServerTest {};

TEST_F(ConnectionStatementTest, ExecuteReportsRowsAndServerErrors) {
  connection.execute("drop table if exists h2_exec");
  connection.execute("create table h2_exec (a int)");
  EXPECT_EQ(connection.execute("insert into h2_exec values (1), (2), (3)"), 3u);
  EXPECT_EQ(connection.execute("select * from h2_exec"), 3u);
  try {
    connection.execute("insert into h2_missing values (1)");
    ADD_FAILURE() << "no error";
  } catch (const DbError& e) {
    EXPECT_EQ(std::string(e.what()), "SQL Error: Table '" + server.database + ".h2_missing' doesn't exist");
  }
  EXPECT_EQ(connection.execute("update h2_exec set a = a + 1 where a > 1"), 2u);
}

// Typed SQL must not let a server read files of this machine.
TEST_F(ConnectionStatementTest, LocalFilesAreNeverSent) {
  connection.execute("drop table if exists h2_infile");
  connection.execute("create table h2_infile (line text)");
  try {
    connection.execute("load data local infile '/etc/hostname' into table h2_infile");
    ADD_FAILURE() << "the file was read";
  } catch (const DbError& e) { EXPECT_EQ(std::string(e.what()).rfind("SQL Error: ", 0), 0u); }
  EXPECT_EQ(scalar(connection, "select count(*) from h2_infile"), "0");
  // Rows loaded from memory are what the server gets, whatever file the statement names; and
  // after them typed SQL is refused again.
  EXPECT_EQ(connection.loadFromMemory("load data local infile '/etc/hostname' into table h2_infile", "one\ntwo\n"), 2u);
  EXPECT_EQ(scalar(connection, "select group_concat(line order by line) from h2_infile"), "one,two");
  EXPECT_THROW(connection.execute("load data local infile '/etc/hostname' into table h2_infile"), DbError);
  EXPECT_EQ(scalar(connection, "select count(*) from h2_infile"), "2");

  // A streamed file that its source withdraws fails the statement, but not the session: the
  // rows the server took are rolled back on the same connection.
  const unsigned long session = connection.sessionId();
  connection.execute("start transaction");
  int reads = 0;
  try {
    connection.loadFromStream("load data local infile 'rows' into table h2_infile", [&](char* buffer, unsigned int) {
      if (reads++ > 0) return -1;
      std::memcpy(buffer, "three\nfour\n", 11);
      return 11;
    });
    ADD_FAILURE() << "the withdrawn load succeeded";
  } catch (const DbError& e) {
    EXPECT_FALSE(e.connectionFailed()) << e.what();
  }
  connection.execute("rollback");
  EXPECT_EQ(connection.sessionId(), session);
  EXPECT_EQ(scalar(connection, "select group_concat(line order by line) from h2_infile"), "one,two");
}

// A procedure sends a status after its result sets; the next statement must still go through.
TEST_F(ConnectionStatementTest, ProceduresWithSeveralResultsLeaveTheConnectionUsable) {
  connection.execute("drop procedure if exists h2_two");
  connection.execute("create procedure h2_two() begin select 1 as a; select 2 as b; end");
  EXPECT_EQ(connection.execute("call h2_two()"), 1u);
  Query query(connection);
  query.setSql({"call h2_two()"});
  query.open();
  EXPECT_EQ(query.field(0).name, "a");
  query.close();
  EXPECT_EQ(scalar(connection, "select 3"), "3");
  query.setSql({"call h2_two()"});
  query.execute();
  EXPECT_EQ(scalar(connection, "select 4"), "4");
}

}  // namespace
