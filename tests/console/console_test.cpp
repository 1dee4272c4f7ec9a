/*
 * Checks the console's Run and Execute actions against a real test database, plus the splitting of
 * memo text into statement lines. The fixture wires one connection, query and grid model together,
 * and each action's outcome comes back as a string: "done" or the text of the DbError. The tests
 * then look at the query and the model to see what the action left behind. The connection starts
 * closed, so the first action in a test is what opens it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_actions.h"
#include "console/result_model.h"
#include "test_server.h"

using vardelo::console::executeCommand;
using vardelo::console::ResultGridModel;
using vardelo::console::runQuery;
using vardelo::console::splitStatementLines;
using vardelo::db::Connection;
using vardelo::db::DbError;
using vardelo::db::Query;
using vardelo::testing::TestServer;

namespace {

using Lines = std::vector<std::string>;

TEST(MemoLines, SplitsAtLineBreaks) {
  struct Case {
    std::string text;
    Lines lines;
  };
  // A break ends a line instead of separating two, so "select 1\n" gives one line, while the
  // second break in a row still yields an empty one.
  std::vector<Case> cases = {
      {"", {}},
      {"select 1", {"select 1"}},
      {"select 1\n", {"select 1"}},
      {"select\r\n1\r\n\r\n", {"select", "1", ""}},
      {"\n", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitStatementLines(c.text), c.lines) << c.text;
}

// The window's connection, query and grid model, with a connection that is still closed.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = TestServer::fromEnvironment();
    // A fatal failure here returns before the empty optional is read, and gtest then skips the
    // test body.
    if (!found) GTEST_FAIL() << "no test database: run through scripts/test";
    server = *found;
    // Runs at connect time, so a test can replace this hook before its first action to change
    // where the connection goes.
    connection.beforeConnect = [this] { server.configure(connection); };
  }
  std::string run(const Lines& lines) { return attempt(runQuery, lines); }
  std::string execute(const Lines& lines) { return attempt(executeCommand, lines); }
  std::string attempt(void (*action)(Connection&, Query&, const Lines&), const Lines& lines) {
    try {
      action(connection, query, lines);
    } catch (const DbError& e) { return e.what(); }
    return "done";
  }
  std::string cellText(int row, int column) { return model.data(model.index(row, column)).toString().toStdString(); }

  TestServer server;
  Connection connection;
  // Declaration order matters: the query refers to the connection and the model to the query, so
  // each must be built after, and destroyed before, what it uses.
  Query query{connection};
  ResultGridModel model{query};
};

TEST_F(ConsoleTest, RunShowsFreshRowsEachTime) {
  EXPECT_EQ(execute({"drop table if exists h2_console"}), "done");
  EXPECT_EQ(execute({"create table h2_console (id int, note text)"}), "done");
  EXPECT_EQ(execute({"insert into h2_console values (1, 'a')"}), "done");
  EXPECT_EQ(run({"select id, note, id", "from h2_console"}), "done");
  EXPECT_EQ(model.columnCount(), 3);
  // The second column called id gets a suffix, which keeps the headers distinct.
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "id_1");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(cellText(0, 0), "1");
  EXPECT_EQ(cellText(0, 1), "(MEMO)");

  EXPECT_EQ(execute({"insert into h2_console values (2, null)"}), "done");
  EXPECT_EQ(model.rowCount(), 0);  // Execute closed the result
  EXPECT_EQ(run({"select id, note, id", "from h2_console"}), "done");
  while (model.canFetchMore({})) model.fetchMore({});
  // The grid takes rows in batches, so the count is complete only after the loop above.
  EXPECT_EQ(model.rowCount(), 2);
  // The capitals tell a null from a value: "(Memo)" here is the null note, "(MEMO)" above was 'a'.
  EXPECT_EQ(cellText(1, 1), "(Memo)");
}

TEST_F(ConsoleTest, FailuresLeaveTheQueryClosedAndTheGridEmpty) {
  EXPECT_EQ(execute({"drop table if exists h2_console2"}), "done");
  EXPECT_EQ(execute({"create table h2_console2 (a int)"}), "done");
  EXPECT_EQ(execute({"insert into h2_console2 values (1), (2)"}), "done");
  struct Case {
    const char* what;
    Lines lines;
    std::string runMessage, executeMessage;
  };
  std::vector<Case> cases = {
      {"blank", {" ", ""}, "SQL Query is empty", "SQL Query is empty"},
      {"update", {"update h2_console2 set a = a * 10"}, "Can not open a Resultset", "done"},
      {"two statements", {"select 1;", "select 2"}, "SQL Error: You have an error", "SQL Error: You have an error"},
      {"select", {"select * from h2_console2"}, "done", "done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Opens a result first, so that a closed query afterwards is the doing of the action under
    // test.
    ASSERT_EQ(run({"select 1"}), "done");
    // Compares only the start of the message, as the server's own wording follows it.
    EXPECT_EQ(run(c.lines).rfind(c.runMessage, 0), 0u);
    EXPECT_EQ(query.active(), c.runMessage == "done");
    ASSERT_EQ(run({"select 1"}), "done");
    EXPECT_EQ(execute(c.lines).rfind(c.executeMessage, 0), 0u);
    EXPECT_FALSE(query.active());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
  }
  EXPECT_EQ(run({"select a from h2_console2 order by a"}), "done");
  // The smallest row went from 1 to 10 on Run, then to 100 on Execute.
  EXPECT_EQ(cellText(0, 0), "100");  // the update ran on Run and on Execute
}

TEST_F(ConsoleTest, ABlankMemoConnectsFirst) {
  EXPECT_FALSE(connection.isConnected());
  EXPECT_EQ(run({}), "SQL Query is empty");
  EXPECT_TRUE(connection.isConnected());
  // Closes the connection again so that Execute, too, has to connect before it reports the blank
  // text.
  connection.disconnect();
  EXPECT_EQ(execute({"  "}), "SQL Query is empty");
  EXPECT_TRUE(connection.isConnected());
}

TEST_F(ConsoleTest, AFailedConnectionSendsNothingAndLeavesTheQueryAsItWas) {
  query.setSql({"select 1"});
  connection.beforeConnect = [this] {
    server.configure(connection);
    // The port part is not a number, so the attempt fails before any statement is handed to the
    // query.
    connection.hostName = server.host + ":x";
  };
  EXPECT_EQ(run({"select 2"}), "'x' is not a valid integer value");
  EXPECT_EQ(execute({"select 2"}), "'x' is not a valid integer value");
  EXPECT_EQ(query.sql(), Lines{"select 1"});
}

}  // namespace
