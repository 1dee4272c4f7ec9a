// The conversion and the console on the three-node Galera cluster that scripts/test starts on
// the loopback (VARDELO_TEST_CLUSTER_PORTS, VARDELO_TEST_CLUSTER_DIR). Without a cluster these
// tests skip, except under CI, which always starts one.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/console_actions.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "import/conversion_run.h"
#include "query_rows.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;
using vardelo::db::Connection;
using Outcome = vardelo::import::ConversionOutcome;
using Result = Outcome::Result;
using Failure = Outcome::Failure;
using namespace std::chrono_literals;

// Every workbook here has this file name, so every run converts into the same table.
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
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
  }

  // Three healthy members again, whatever a test killed: a survivor without quorum founds a
  // new primary component, and the killed nodes start again and join it.
  void heal() const {
    QProcess bash;
    bash.start("bash", {"-c", QString::fromStdString("set -e; source '" VARDELO_SOURCE_DIR
                                                     "/scripts/lib/galera.sh'; galera_cluster_heal '" +
                                                     dir + "'")});
    bash.waitForFinished(180000);
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
  }
};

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

// The benchmark's sheet (8 columns of numbers, texts and dates): `rows` rows, the first of
// them holding the values of number `first`. Made once in the build folder, in a folder of
// its own, so that sheets that differ share the file name and so the table.
struct Workbook {
  int rows = 6000;
  int first = 1;

  std::string path() const {
    const std::string folder =
        VARDELO_BINARY_DIR "/tests/cluster/rows" + std::to_string(rows) + "-from" + std::to_string(first);
    const std::string file = folder + "/" + kTable + ".xls";
    if (!std::filesystem::exists(file)) {
      std::filesystem::create_directories(folder);
      const int status = QProcess::execute(
          "/usr/bin/python3", {VARDELO_SOURCE_DIR "/bench/import/make_sheet.py", QString::fromStdString(file),
                               QString::number(rows), QString::number(first)});
      EXPECT_EQ(status, 0) << "could not make " << file;
    }
    return file;
  }
};

// Large enough that a run is many groups, small enough to keep the suite quick.
const Workbook kSheet{6000, 1};

// Rows of a statement; reads wait until this node has applied what the cluster committed
// before (wsrep_sync_wait), so that each node is seen complete.
Rows rows(Connection& connection, const std::string& sql) {
  connection.execute("set session wsrep_sync_wait = 1");
  return vardelo::testing::rows(connection, sql);
}

// Count, first and last LUP, and the table's checksum as this node has it.
Rows tableState(Connection& connection) {
  Rows state = rows(connection, std::string("select count(*), min(LUP), max(LUP) from ") + kTable);
  state.push_back({rows(connection, std::string("checksum table ") + kTable).at(0).at(1)});
  return state;
}

Rows tableStateOn(const Cluster& cluster, int node) {
  Connection check;
  cluster.configure(check, node);
  return tableState(check);
}

const char* name(Result result) {
  switch (result) {
    case Result::Succeeded: return "Succeeded";
    case Result::Cancelled: return "Cancelled";
    case Result::Declined: return "Declined";
    case Result::Stopped: return "Stopped";
    case Result::Failed: return "Failed";
  }
  return "?";
}

const char* name(Failure failure) {
  switch (failure) {
    case Failure::None: return "None";
    case Failure::Workbook: return "Workbook";
    case Failure::EmptySheet: return "EmptySheet";
    case Failure::FieldTypes: return "FieldTypes";
    case Failure::FieldNames: return "FieldNames";
    case Failure::TableName: return "TableName";
    case Failure::MissingColumns: return "MissingColumns";
    case Failure::CreateRefused: return "CreateRefused";
    case Failure::Server: return "Server";
    case Failure::ConnectionLost: return "ConnectionLost";
    case Failure::TableChanged: return "TableChanged";
    case Failure::NotATable: return "NotATable";
    case Failure::Privilege: return "Privilege";
    case Failure::NoTransactions: return "NoTransactions";
    case Failure::WorkbookChanged: return "WorkbookChanged";
    case Failure::Program: return "Program";
  }
  return "?";
}

// The outcome in one line, for failure messages and the log.
std::string said(const Outcome& o) {
  std::ostringstream out;
  out << name(o.result) << "/" << name(o.failure) << " code " << o.errorCode << ", stored " << o.storedRows << " of "
      << o.expectedRows << ", in table " << (o.rowsInTable ? std::to_string(*o.rowsInTable) : std::string("unknown"))
      << ": '" << o.message << "'";
  return out.str();
}

// A conversion of the workbook, every field VARCHAR(250) as the column scan makes them, in
// groups of 500 rows, so that what a test does at a count of stored rows meets the run
// midway. The events given are called on the run's thread. A run that has not ended within
// `bound` fails the test, is cancelled and has its connection interrupted: no run may hang.
Outcome convert(Connection& connection, const Workbook& workbook, vardelo::import::ConversionEvents events = {},
                std::chrono::seconds bound = 60s) {
  vardelo::import::ConversionInput input;
  input.fileBoxText = input.workbookPath = workbook.path();
  for (const char* field : {"Id", "Name", "City", "Amount", "Price", "Ordered", "Shipped", "Note"})
    input.fields.push_back({field, "VARCHAR(250)"});
  input.limits.groupRows = 500;
  std::atomic<bool> cancel{false};
  events.cancelled = [&] { return cancel.load(); };
  auto running =
      std::async(std::launch::async, [&] { return vardelo::import::runConversion(connection, input, events); });
  if (running.wait_for(bound) != std::future_status::ready) {
    ADD_FAILURE() << "the run did not end within " << bound.count() << " s";
    cancel = true;
    connection.interrupt();
  }
  return running.get();
}

// Waits until the flag is set, or for `bound` at most; says whether it was set.
bool waitFor(const std::atomic<bool>& flag, std::chrono::seconds bound = 20s) {
  for (const auto end = std::chrono::steady_clock::now() + bound; !flag && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  return flag;
}

// Nodes each hold the complete table of kSheet, with the first node's checksum.
void expectTheCompleteTableOn(const Cluster& cluster, const std::vector<int>& nodes) {
  const Rows complete = {{std::to_string(kSheet.rows), "1", std::to_string(kSheet.rows)}};
  Rows first;
  for (int node : nodes) {
    SCOPED_TRACE("node " + std::to_string(node));
    const Rows state = tableStateOn(cluster, node);
    EXPECT_EQ(Rows(state.begin(), state.begin() + 1), complete);
    if (first.empty()) first = state;
    EXPECT_EQ(state, first) << "the checksum differs from node " << nodes.front() << "'s";
  }
}

class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_ = clusterFromEnvironment();
    if (cluster_) return;
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true")
      GTEST_FAIL() << "CI starts a Galera cluster, but VARDELO_TEST_CLUSTER_PORTS is not set";
    GTEST_SKIP() << "no Galera cluster running (scripts/test starts one when galera-4 and mariadb-server are "
                    "installed)";
  }
  // Whatever a test killed, the next one finds three healthy nodes.
  void TearDown() override {
    if (cluster_) cluster_->heal();
  }

  const Cluster& cluster() const { return *cluster_; }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  std::optional<Cluster> cluster_;
};

}  // namespace

// A conversion through node 1 leaves the same rows, numbered 1 to N, on every node.
TEST_F(ClusterTest, EveryNodeHoldsTheSameRows) {
  Connection connection;
  cluster().configure(connection, 1);
  const Outcome outcome = convert(connection, kSheet);
  ASSERT_TRUE(outcome.succeeded()) << said(outcome);
  EXPECT_EQ(outcome.storedRows, std::uint64_t(kSheet.rows));
  EXPECT_EQ(outcome.rowsInTable, std::uint64_t(kSheet.rows));
  expectTheCompleteTableOn(cluster(), {1, 2, 3});
}

// Nodes killed once 1500 rows are stored. The run goes on to a complete table when its own
// node keeps a primary component; it fails within its retries when its node dies or is left
// without quorum, never says it succeeded then, and leaves the table it would have replaced
// as it was on the nodes that carry on.
TEST_F(ClusterTest, ARunOutlivesALostPeerAndFailsPromptlyWithoutItsNodeOrQuorum) {
  struct Case {
    const char* what;
    std::vector<int> killed;  // the run is on node 1
    bool healAfter;           // else the next case starts from the nodes left
    Result result;
    Failure failure;
    unsigned int code;  // 0: any
  };
  // A restart costs a state transfer of seconds, so the second case starts from the two nodes
  // the first left, and kills the run's last peer.
  const std::vector<Case> cases = {
      {"a peer", {3}, false, Result::Succeeded, Failure::None, 0},
      // The node refuses statements once it has evicted its peer, and the retries give up.
      {"its last peer, so quorum", {2}, true, Result::Failed, Failure::Server, 1047},
      {"the run's own node", {1}, true, Result::Failed, Failure::ConnectionLost, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("killed: ") + c.what);
    Connection connection;
    cluster().configure(connection, 1);
    std::uint64_t storedAtKill = 0;
    const auto start = std::chrono::steady_clock::now();
    vardelo::import::ConversionEvents events;
    events.rowsStored = [&](std::uint64_t stored, std::uint64_t) {
      if (stored < 1500 || storedAtKill) return;
      storedAtKill = stored;
      for (int node : c.killed) cluster().kill(node);
    };
    const Outcome outcome = convert(connection, kSheet, events, 40s);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::cout << c.what << ": " << said(outcome) << ", after " << took.count() << " s\n";
    EXPECT_GT(storedAtKill, 0u) << "the run ended before the kill";
    EXPECT_EQ(outcome.result, c.result) << said(outcome);
    EXPECT_EQ(outcome.failure, c.failure) << said(outcome);
    if (c.code) { EXPECT_EQ(outcome.errorCode, c.code) << said(outcome); }
    // Eviction takes four seconds and the retries about eight; waiting out the client's read
    // timeout would take a minute.
    EXPECT_LT(took, 30s);

    // The table the nodes agree on once the killed ones have rejoined, which they do from the
    // nodes that carried on.
    std::vector<int> nodes = {1, 2, 3};
    if (c.healAfter) {
      cluster().heal();
    } else {
      for (int node : c.killed) nodes.erase(std::find(nodes.begin(), nodes.end(), node));
    }
    // The first case's complete table, which a failed run leaves as it was.
    expectTheCompleteTableOn(cluster(), nodes);
    if (!outcome.succeeded()) {
      EXPECT_GE(outcome.storedRows, storedAtKill);
      EXPECT_FALSE(outcome.tableChanged);
    }
  }
}

// Two runs at once into one table, of two different workbooks with the same file name: the
// second, on node 2, starts while the first has stored 1000 rows on node 1; both load their
// own tables beside it, the first going on once the second has made its own, and the first
// finishing after the second has ended. Neither takes the other's table beside for one left
// by a lost run (their locks are on different nodes), so both succeed; each swap is whole,
// and the table is the one that a conversion of the first alone leaves (it swapped last),
// never a mix.
TEST_F(ClusterTest, TwoRunsAtOnceOnTwoNodesSwapInOnlyTheirOwnRows) {
  struct Run {
    const char* what;
    int node;
    Workbook workbook;
    Rows alone;  // the table a conversion of the workbook alone leaves
    Outcome outcome;
  };
  // Fewer rows in the second, and other values in every row.
  Run runs[2] = {{"first, on node 1", 1, kSheet, {}, {}}, {"second, on node 2", 2, {5000, 100001}, {}, {}}};
  for (Run& run : runs) {
    Connection connection;
    cluster().configure(connection, 1);
    const Outcome alone = convert(connection, run.workbook);
    ASSERT_TRUE(alone.succeeded()) << said(alone);
    run.alone = tableState(connection);
  }
  ASSERT_NE(runs[0].alone, runs[1].alone);

  Connection connections[2];
  for (int i = 0; i < 2; ++i) cluster().configure(connections[i], runs[i].node);
  // Each wait is bounded, so that a run that ends early holds up no other.
  std::atomic<bool> secondCreated{false}, firstMovedOn{false}, secondEnded{false};
  std::uint64_t firstStoredAtCreate = 0;
  vardelo::import::ConversionEvents secondEvents;
  secondEvents.tableCreated = [&](const std::string&) {
    secondCreated = true;
    EXPECT_TRUE(waitFor(firstMovedOn)) << "the first run stored no row after the second made its table";
  };
  std::thread second;
  vardelo::import::ConversionEvents firstEvents;
  firstEvents.rowsStored = [&](std::uint64_t stored, std::uint64_t total) {
    if (stored >= 1000 && !second.joinable()) {
      second = std::thread([&] {
        runs[1].outcome = convert(connections[1], runs[1].workbook, secondEvents);
        secondEnded = true;
      });
      EXPECT_TRUE(waitFor(secondCreated) || secondEnded) << "the second run made no table";
      firstStoredAtCreate = stored;
      return;
    }
    if (secondCreated && stored > firstStoredAtCreate) firstMovedOn = true;
    if (stored < total) return;
    EXPECT_TRUE(waitFor(secondEnded, 60s)) << "the second run did not end";
  };
  runs[0].outcome = convert(connections[0], runs[0].workbook, firstEvents, 120s);
  firstMovedOn = true;
  ASSERT_TRUE(second.joinable()) << "the first run ended before 1000 rows: " << said(runs[0].outcome);
  second.join();

  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    EXPECT_TRUE(run.outcome.succeeded()) << said(run.outcome);
    EXPECT_EQ(run.outcome.storedRows, std::uint64_t(run.workbook.rows));
  }
  for (int node : {1, 2, 3}) {
    SCOPED_TRACE("node " + std::to_string(node));
    EXPECT_EQ(tableStateOn(cluster(), node), runs[0].alone) << "the table is not the run's that swapped last";
    Connection check;
    cluster().configure(check, node);
    EXPECT_EQ(rows(check, std::string("select count(*) from information_schema.tables where table_schema = "
                                      "database() and table_name like '") +
                              kTable + "~%'"),
              Rows{{"0"}})
        << "a side table is left";
  }
}

// The console on any node: Execute and Run work on each; a statement that the cluster
// aborted for a conflict shows the server's message and is not run again.
TEST_F(ClusterTest, TheConsoleWorksOnEveryNodeAndShowsAConflict) {
  // The window's connection and the console's query object, on each node.
  struct Console {
    Connection connection;
    vardelo::db::Query query{connection};
  };
  Console nodes[3];
  for (int node = 1; node <= 3; ++node) cluster().configure(nodes[node - 1].connection, node);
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
  cluster().configure(check, 2);
  EXPECT_EQ(rows(check, "select v from cluster_console"), Rows{{"3"}});
  execute(1, "drop table cluster_console");
}
