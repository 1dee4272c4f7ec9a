// The conversion against a server of the test's own, which the test kills, restarts or
// starts with a small max_allowed_packet.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <utility>

#include "db/connection.h"
#include "db/query.h"
#include "import/conversion_run.h"
#include "own_server.h"
#include "query_rows.h"

namespace {

using vardelo::testing::OwnServer;
const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

void configure(vardelo::db::Connection& connection, const OwnServer& server) {
  connection.hostName = server.hostText();
  connection.database = "test";
  connection.user = "root";
  connection.password = "";
}

std::vector<std::string> row(vardelo::db::Connection& connection, const std::string& sql) {
  return vardelo::testing::rows(connection, sql).at(0);
}

using Outcome = vardelo::import::ConversionOutcome;

// Runs the conversion on this thread; onStored hears each count of acknowledged rows.
Outcome convert(vardelo::db::Connection& connection, const std::string& fixture,
                const std::vector<vardelo::import::FieldColumn>& fields, vardelo::import::InsertLimits limits,
                std::function<void(std::uint64_t stored)> onStored = {}) {
  vardelo::import::ConversionInput input;
  input.fileBoxText = input.workbookPath = kFixtures + fixture;
  input.fields = fields;
  input.limits = limits;
  vardelo::import::ConversionEvents events;
  events.rowsStored = [&](std::uint64_t stored, std::uint64_t) {
    if (onStored) onStored(stored);
  };
  // Values the check would stop go on to the server: what it makes of them is tested here.
  events.convertAnyway = [](const vardelo::import::SheetCheck&) { return true; };
  return vardelo::import::runConversion(connection, input, events);
}

}  // namespace

// The count shown is what the server has stored: another session sees at least that many
// rows in the run's side table at every moment. A server killed mid-run leaves the old table
// as it was and the side table behind; the next run of the table, on the same connection,
// which reconnects by itself, drops that leftover and puts its own table in place.
TEST(OwnServer, AKilledServerKeepsTheOldTableAndTheNextRunTidiesUp) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server;
  vardelo::db::Connection connection, check;
  configure(connection, server);
  configure(check, server);
  check.connect();
  check.execute("create table run_forty_rows (kept int)");
  check.execute("insert into run_forty_rows values (7)");
  const std::vector<vardelo::import::FieldColumn> fields = {{"Id", "INTEGER"}, {"Name", "TEXT"}};
  const std::string sides =
      "select count(*) from information_schema.tables where table_schema = 'test' and "
      "table_name like 'run\\_forty\\_rows~new~%'";

  std::uint64_t seenShort = 0, lastShown = 0;
  std::string side;
  vardelo::import::ConversionInput input;
  input.fileBoxText = input.workbookPath = kFixtures + "run_forty_rows.xls";
  input.fields = fields;
  input.limits = {5, 1 << 20};
  vardelo::import::ConversionEvents events;
  events.tableCreated = [&](const std::string& name) { side = name; };
  events.rowsStored = [&](std::uint64_t shown, std::uint64_t) {
    lastShown = shown;
    if (std::stoull(row(check, "select count(*) from " + vardelo::import::quoteIdentifier(side))[0]) < shown)
      ++seenShort;
    // Killed with groups stored, one in flight and one being gathered.
    if (shown >= 15 && shown < 20) server.kill();
  };
  const Outcome killed = vardelo::import::runConversion(connection, input, events);
  EXPECT_EQ(seenShort, 0u) << "another session saw fewer rows than the panel showed";
  EXPECT_EQ(killed.failure, Outcome::Failure::ConnectionLost) << killed.message;
  EXPECT_EQ(killed.message.rfind("SQL Error: ", 0), 0u) << killed.message;
  EXPECT_EQ(killed.storedRows, lastShown);
  EXPECT_FALSE(killed.tableChanged);
  EXPECT_FALSE(killed.rowsInTable) << "a server that went away is not asked";
  EXPECT_GE(lastShown, 15u);

  server.start();
  vardelo::db::Connection after;
  configure(after, server);
  EXPECT_EQ(row(after, "select kept from run_forty_rows"), std::vector<std::string>{"7"});
  EXPECT_EQ(row(after, sides), std::vector<std::string>{"1"}) << "the killed run's side table is left";

  // A replaced table whose drop never came (the connection lost right after the swap): it
  // keeps the mark it had, here none, and the table that took its place names its run. A
  // user's table of the same shape of name is no run's.
  after.execute("create table `run_forty_rows~old~0badc0de` (kept int)");
  after.execute("alter table run_forty_rows comment 'Converted from run_forty_rows.xls, run 0badc0de on elsewhere:1'");
  after.execute("create table `run_forty_rows~old~20240101` (kept int)");

  // The connection was not told of the restart: the next run reconnects by itself.
  const Outcome next = convert(connection, "run_forty_rows.xls", fields, {5, 1 << 20});
  EXPECT_TRUE(next.succeeded()) << next.message;
  EXPECT_EQ(row(after, "select count(*), max(LUP) from run_forty_rows"), (std::vector<std::string>{"40", "40"}));
  EXPECT_EQ(row(after, sides), std::vector<std::string>{"0"}) << "the leftover is gone";
  EXPECT_EQ(row(after, "select group_concat(table_name) from information_schema.tables where table_schema = 'test'"),
            std::vector<std::string>{"run_forty_rows,run_forty_rows~old~20240101"})
      << "the replaced tables are gone, the user's own kept";
}

// A server that takes 64 KB at most: rows of 10 KB travel in groups below that, and a row
// larger than that gets a message naming its sheet row; nothing is made.
TEST(OwnServer, GroupsStayBelowTheServersPacketLimit) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server("--max-allowed-packet=64K");
  vardelo::db::Connection connection;
  configure(connection, server);
  const Outcome outcome = convert(connection, "run_long_rows.xls", {{"Id", "INTEGER"}, {"Text", "TEXT"}}, {});
  EXPECT_EQ(outcome.failure, Outcome::Failure::Program);
  EXPECT_EQ(outcome.message,
            "Sheet row 42 is too large to send: its insert statement takes 75086 bytes, and the server takes at "
            "most 65536 (its max_allowed_packet).");
  EXPECT_EQ(outcome.storedRows, 40u) << "the rows before it went in groups the server took";
  EXPECT_FALSE(outcome.rowsInTable);
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_EQ(row(check, "select count(*) from information_schema.tables where table_schema = 'test'"),
            std::vector<std::string>{"0"});
}

// A server that stops answering mid-run (frozen, as a hung server or a cluster node cut off
// from its peers): the run ends once the statement had no answer within the connection's
// bound, and the table it would have replaced is not made.
TEST(OwnServer, AServerThatStopsAnsweringEndsTheRunWithNothingChanged) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server;
  vardelo::db::Connection connection;
  configure(connection, server);
  connection.readWriteTimeoutSeconds = 2;
  // Frozen once the server has stored some rows.
  bool frozenYet = false;
  const auto start = std::chrono::steady_clock::now();
  const Outcome frozen = convert(connection, "run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}}, {5, 1 << 20},
                                 [&](std::uint64_t) {
                                   if (!std::exchange(frozenYet, true)) server.freeze();
                                 });
  const auto waited = std::chrono::steady_clock::now() - start;
  server.thaw();
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_EQ(frozen.failure, Outcome::Failure::ConnectionLost) << frozen.message;
  EXPECT_EQ(frozen.message.rfind("SQL Error: ", 0), 0u) << frozen.message;
  EXPECT_FALSE(frozen.rowsInTable);
  EXPECT_GT(frozen.storedRows, 0u);
  EXPECT_FALSE(frozen.tableChanged);
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_EQ(row(check,
                "select count(*) from information_schema.tables where table_schema = 'test' and table_name = "
                "'run_forty_rows'"),
            std::vector<std::string>{"0"});
}

// A server that takes no local file (local_infile off) gets the rows as insert statements.
TEST(OwnServer, AServerWithoutLocalFilesGetsEveryRowAsInserts) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server("--local-infile=0");
  vardelo::db::Connection connection;
  configure(connection, server);
  const Outcome outcome = convert(connection, "run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}}, {5});
  EXPECT_TRUE(outcome.succeeded()) << outcome.message;
  EXPECT_EQ(outcome.storedRows, 40u);
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_EQ(row(check, "select count(*), min(LUP), max(LUP), count(distinct Name) from run_forty_rows"),
            (std::vector<std::string>{"40", "1", "40", "40"}));
}
