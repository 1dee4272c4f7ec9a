// The conversion and the console on the three-node Galera cluster that scripts/test starts on
// the loopback (VARDELO_TEST_CLUSTER_PORTS, VARDELO_TEST_CLUSTER_DIR). Without a cluster these
// tests skip, except under CI, which always starts one.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "console/console_actions.h"
#include "db/connection.h"
#include "db/query.h"
#include "import/conversion_run.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using vardelo::db::Connection;

// Large enough that a run is many groups, small enough to keep the suite quick.
constexpr int kSheetRows = 6000;
const char* const kTable = "cluster_sheet";

struct Cluster {
  std::vector<int> ports;  // the client port of nodes 1, 2 and 3
  std::string dir;

  std::string hostText(int node) const { return "127.0.0.1:" + std::to_string(ports.at(node - 1)); }

  void configure(Connection& connection, int node) const {
    connection.hostName = hostText(node);
    connection.database = "test";
    connection.user = "root";
    connection.password = "";
  }

  // Kills node by its pid (SIGKILL), as a crash or a pulled cable would end it.
  void kill(int node) const {
    std::ifstream pidFile(dir + "/node" + std::to_string(node) + "/mariadb.pid");
    pid_t pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Starts a node again and waits until the cluster counts three members.
  void restart(int node) const { runScript("galera_node_start '" + dir + "' " + std::to_string(node)); }

  void runScript(const std::string& commands) const {
    QProcess bash;
    bash.start("bash", {"-c", QString::fromStdString("set -e; source '" VARDELO_SOURCE_DIR "/scripts/lib/galera.sh'; " +
                                                     commands + "; galera_wait_size '" + dir + "' 3")});
    bash.waitForFinished(180000);
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
  }
};

// The cluster's coordinates, or a skip (a failure under CI) without it.
#define REQUIRE_CLUSTER(cluster)                                                               \
  const std::optional<Cluster> found = clusterFromEnvironment();                               \
  if (!found) {                                                                                \
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")                         \
      GTEST_FAIL() << "CI starts a Galera cluster, but VARDELO_TEST_CLUSTER_PORTS is not set"; \
    GTEST_SKIP() << "no Galera cluster running (scripts/test starts one when galera-4 and "    \
                    "mariadb-server are installed)";                                           \
  }                                                                                            \
  const Cluster& cluster = *found

std::optional<Cluster> clusterFromEnvironment() {
  const char* ports = std::getenv("VARDELO_TEST_CLUSTER_PORTS");
  const char* dir = std::getenv("VARDELO_TEST_CLUSTER_DIR");
  if (!ports || !dir) return std::nullopt;
  Cluster cluster{{}, dir};
  std::istringstream in(ports);
  for (int port; in >> port;) cluster.ports.push_back(port);
  if (cluster.ports.size() != 3) return std::nullopt;
  return cluster;
}

// The benchmark's sheet (8 columns of numbers, texts and dates), made once in the build folder.
std::string sheetPath() {
  const std::string path = VARDELO_BINARY_DIR "/tests/cluster/" + std::string(kTable) + ".xls";
  if (!std::ifstream(path)) {
    const int status = QProcess::execute(
        "/usr/bin/python3",
        {VARDELO_SOURCE_DIR "/bench/import/make_sheet.py", QString::fromStdString(path), QString::number(kSheetRows)});
    EXPECT_EQ(status, 0) << "could not make " << path;
  }
  return path;
}

// Rows of a statement; reads wait until this node has applied what the cluster committed
// before (wsrep_sync_wait), so that each node is seen complete.
Rows rows(Connection& connection, const std::string& sql) {
  connection.execute("set session wsrep_sync_wait = 1");
  vardelo::db::Query query(connection);
  query.setSql({sql});
  query.open();
  Rows out;
  for (query.first(); !query.eof(); query.next()) {
    std::vector<std::string> row;
    for (int i = 0; i < query.fieldCount(); ++i) row.push_back(query.value(i).value_or("NULL"));
    out.push_back(row);
  }
  return out;
}

// Count, first and last LUP, and the table's checksum as this node has it.
Rows tableState(Connection& connection) {
  Rows state = rows(connection, std::string("select count(*), min(LUP), max(LUP) from ") + kTable);
  state.push_back({rows(connection, std::string("checksum table ") + kTable).at(0).at(1)});
  return state;
}

struct Outcome {
  std::vector<std::string> boxes;
  std::string error;
};

// A conversion of the sheet, every field VARCHAR(250) as the column scan makes them, in
// groups of 500 rows, so that what a test does at a count it was shown meets a run midway;
// onStatus hears the counts of stored rows.
Outcome convert(Connection& connection, const std::function<void(std::uint64_t shown)>& onStatus = {},
                const std::function<void(const std::string&)>& onBox = {}) {
  vardelo::db::Query query(connection);
  vardelo::import::ConversionInput input;
  input.fileBoxText = input.workbookPath = sheetPath();
  for (const char* name : {"Id", "Name", "City", "Amount", "Price", "Ordered", "Shipped", "Note"})
    input.fields.push_back({name, "VARCHAR(250)"});
  input.limits.groupRows = 500;
  Outcome outcome;
  vardelo::import::ConversionHooks hooks;
  hooks.processEvents = [] {};
  hooks.cancelled = [] { return false; };
  hooks.setStatus = [&](const QString& text) {
    if (onStatus && text.startsWith(" Record append: ")) onStatus(text.section(':', 1).trimmed().toULongLong());
  };
  hooks.plainMessage = [&](const QString& m) { outcome.boxes.push_back(m.toStdString()); };
  hooks.information = [&](const QString& m) {
    outcome.boxes.push_back(m.toStdString());
    if (onBox) onBox(m.toStdString());
  };
  try {
    vardelo::import::runConversion(connection, query, input, hooks);
  } catch (const std::exception& e) { outcome.error = e.what(); }
  return outcome;
}

const Rows kComplete = {{std::to_string(kSheetRows), "1", std::to_string(kSheetRows)}};

// Nodes 1 to `nodes` each hold the complete table, with node 1's checksum.
void expectTheCompleteTableOnEachNode(const Cluster& cluster, int nodes) {
  Rows first;
  for (int node = 1; node <= nodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    Connection check;
    cluster.configure(check, node);
    const Rows state = tableState(check);
    EXPECT_EQ(Rows(state.begin(), state.begin() + 1), kComplete);
    if (node == 1) first = state;
    EXPECT_EQ(state, first) << "the checksum differs from node 1's";
  }
}

class ClusterTest : public ::testing::Test {
 protected:
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
};

}  // namespace

// A conversion through node 1 leaves the same rows, numbered 1 to N, on every node.
TEST_F(ClusterTest, EveryNodeHoldsTheSameRows) {
  REQUIRE_CLUSTER(cluster);
  Connection connection;
  cluster.configure(connection, 1);
  const Outcome outcome = convert(connection);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Conversion successful!"});
  expectTheCompleteTableOnEachNode(cluster, 3);
}

// A node killed mid-run: the cluster of the two left goes on, and so does the run, to a
// complete table on both of them. The node is started again for the other tests.
TEST_F(ClusterTest, ARunRidesThroughANodeKilledMidRun) {
  REQUIRE_CLUSTER(cluster);
  Connection connection;
  cluster.configure(connection, 1);
  bool killed = false;
  const Outcome outcome = convert(connection, [&](std::uint64_t shown) {
    if (shown >= 1500 && !std::exchange(killed, true)) cluster.kill(3);
  });
  EXPECT_TRUE(killed);
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Conversion successful!"});
  expectTheCompleteTableOnEachNode(cluster, 2);
  cluster.restart(3);
}

// Two runs of the same workbook at once, on nodes 1 and 2: the second one's drop and its
// rows meet the first one's mid-run. Neither may lose rows silently: a run that says
// "Conversion successful!" has every row in the table at that moment; one that does not
// says what the table holds.
TEST_F(ClusterTest, TwoRunsAtOnceOnTwoNodesLoseNoRowSilently) {
  REQUIRE_CLUSTER(cluster);
  Connection first, second, firstCheck, secondCheck;
  cluster.configure(first, 1);
  cluster.configure(second, 2);
  cluster.configure(firstCheck, 1);
  cluster.configure(secondCheck, 2);
  auto checkOnSuccess = [&](Connection& check, Rows& seen) {
    return [&](const std::string& box) {
      if (box == "Conversion successful!")
        seen = rows(check, std::string("select count(*), min(LUP), max(LUP) from ") + kTable);
    };
  };
  Rows firstSeen, secondSeen;
  Outcome secondOutcome;
  std::thread secondRun;
  const Outcome firstOutcome = convert(
      first,
      [&](std::uint64_t shown) {
        if (shown >= 1000 && !secondRun.joinable())
          secondRun =
              std::thread([&] { secondOutcome = convert(second, {}, checkOnSuccess(secondCheck, secondSeen)); });
      },
      checkOnSuccess(firstCheck, firstSeen));
  if (secondRun.joinable()) secondRun.join();
  ASSERT_FALSE(firstOutcome.error.empty() && firstOutcome.boxes.empty());
  ASSERT_FALSE(secondOutcome.error.empty() && secondOutcome.boxes.empty()) << "the second run ended with no word";
  int succeeded = 0;
  for (const auto& [name, outcome, seen] :
       {std::tuple{"node 1", firstOutcome, firstSeen}, std::tuple{"node 2", secondOutcome, secondSeen}}) {
    SCOPED_TRACE(name);
    if (outcome.error.empty() && outcome.boxes == std::vector<std::string>{"Conversion successful!"}) {
      ++succeeded;
      EXPECT_EQ(seen, kComplete) << "the table when the run said it succeeded";
    } else if (outcome.error.empty()) {
      // The other run made the table between this one's drop and create: the create's own
      // message ends this run before any row is sent.
      ASSERT_EQ(outcome.boxes.size(), 1u);
      EXPECT_EQ(outcome.boxes[0].rfind("SQL Error: ", 0), 0u) << outcome.boxes[0];
    } else {
      EXPECT_NE(outcome.error.find(" rows"), std::string::npos) << outcome.error;
      EXPECT_NE(outcome.error.find("can be run again"), std::string::npos) << outcome.error;
    }
  }
  std::cout << "runs that succeeded: " << succeeded
            << " of 2; node 1: " << (firstOutcome.error.empty() ? firstOutcome.boxes.front() : firstOutcome.error)
            << "; node 2: " << (secondOutcome.error.empty() ? secondOutcome.boxes.front() : secondOutcome.error)
            << "\n";
}

// The console on any node: Execute and Run work on each; a statement that the cluster
// aborted for a conflict shows the server's message and is not run again.
TEST_F(ClusterTest, TheConsoleWorksOnEveryNodeAndShowsAConflict) {
  REQUIRE_CLUSTER(cluster);
  // The window's connection and the console's query object, on each node.
  struct Console {
    Connection connection;
    vardelo::db::Query query{connection};
  };
  Console nodes[3];
  for (int node = 1; node <= 3; ++node) cluster.configure(nodes[node - 1].connection, node);
  auto execute = [&](int node, const std::string& sql) {
    vardelo::console::executeCommand(nodes[node - 1].connection, nodes[node - 1].query, {sql});
  };
  execute(1, "drop table if exists cluster_console");
  execute(2, "create table cluster_console (id int primary key, v int)");
  execute(3, "insert into cluster_console values (1, 1)");
  for (int node = 1; node <= 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    Console& console = nodes[node - 1];
    execute(node, "set session wsrep_sync_wait = 1");
    vardelo::console::runQuery(console.connection, console.query, {"select id, v from cluster_console"});
    EXPECT_EQ(console.query.value(1), "1");
    console.query.close();
  }

  // Node 2's open transaction loses to node 1's committed update of the same row.
  execute(2, "start transaction");
  execute(2, "update cluster_console set v = 2 where id = 1");
  execute(1, "update cluster_console set v = 3 where id = 1");
  std::string message;
  try {
    execute(2, "commit");
  } catch (const vardelo::db::DbError& e) { message = e.what(); }
  EXPECT_EQ(message, "SQL Error: Deadlock found when trying to get lock; try restarting transaction");
  Connection check;
  cluster.configure(check, 2);
  EXPECT_EQ(rows(check, "select v from cluster_console"), Rows{{"3"}});
  execute(1, "drop table cluster_console");
}
