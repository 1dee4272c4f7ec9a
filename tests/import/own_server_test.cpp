// The conversion against a server of the test's own, which the test kills, restarts or
// starts with a small max_allowed_packet.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>

#include "db/connection.h"
#include "db/query.h"
#include "import/conversion_run.h"
#include "own_server.h"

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
  vardelo::db::Query query(connection);
  query.setSql({sql});
  query.open();
  std::vector<std::string> out;
  for (int i = 0; i < query.fieldCount(); ++i) out.push_back(query.value(i).value_or("NULL"));
  return out;
}

// What the user saw of a run.
struct Outcome {
  std::vector<std::string> boxes;
  std::string error;
  std::uint64_t lastShown = 0;
};

Outcome convert(vardelo::db::Connection& connection, const std::string& fixture,
                const std::vector<vardelo::import::FieldColumn>& fields, vardelo::import::InsertLimits limits,
                std::function<void(std::uint64_t shown)> onStatus = {}, std::function<void()> onPump = {}) {
  vardelo::db::Query query(connection);
  vardelo::import::ConversionInput input;
  input.fileBoxText = input.workbookPath = kFixtures + fixture;
  input.fields = fields;
  input.limits = limits;
  Outcome outcome;
  vardelo::import::ConversionHooks hooks;
  hooks.processEvents = [&] {
    if (onPump) onPump();
  };
  hooks.cancelled = [] { return false; };
  hooks.setStatus = [&](const QString& text) {
    if (!text.startsWith(" Record append: ")) return;  // the check's progress counts no rows
    outcome.lastShown = text.section(':', 1).trimmed().toULongLong();
    if (onStatus) onStatus(outcome.lastShown);
  };
  hooks.plainMessage = [&](const QString& m) { outcome.boxes.push_back(m.toStdString()); };
  hooks.information = [&](const QString& m) { outcome.boxes.push_back(m.toStdString()); };
  // Values the check would stop go on to the server: what it makes of them is tested here.
  hooks.convertAnyway = [](const QString&) { return true; };
  try {
    vardelo::import::runConversion(connection, query, input, hooks);
  } catch (const std::exception& e) { outcome.error = e.what(); }
  return outcome;
}

}  // namespace

// The count shown is what the server has stored: another session sees at least that many
// rows at every moment, and a server killed mid-run keeps at least the count last shown,
// numbered without gaps. The same connection then reconnects for the next run.
TEST(OwnServer, AKilledServerKeepsTheCountShownAndTheNextRunReconnects) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server;
  vardelo::db::Connection connection, check;
  configure(connection, server);
  configure(check, server);
  check.connect();
  const std::vector<vardelo::import::FieldColumn> fields = {{"Id", "INTEGER"}, {"Name", "TEXT"}};

  int pumps = 0;
  std::uint64_t seenShort = 0;
  const Outcome killed = convert(
      connection, "run_forty_rows.xls", fields, {5, 1 << 20},
      [&](std::uint64_t shown) {
        if (std::stoull(row(check, "select count(*) from run_forty_rows")[0]) < shown) ++seenShort;
      },
      [&] {
        // Pumps 1 to 5 come before the first row (the open, the check's three, the create);
        // the seventh comes after sheet row 26: one group stored after another, one in
        // flight, one being gathered.
        if (++pumps == 7) server.kill();
      });
  EXPECT_EQ(seenShort, 0u) << "another session saw fewer rows than the panel showed";
  EXPECT_TRUE(killed.boxes.empty());
  EXPECT_EQ(killed.error.rfind("SQL Error: ", 0), 0u) << killed.error;
  EXPECT_GE(killed.lastShown, 15u);

  server.start();
  vardelo::db::Connection after;
  configure(after, server);
  const std::vector<std::string> stored = row(after, "select count(*), min(LUP), max(LUP) from run_forty_rows");
  const std::uint64_t count = std::stoull(stored[0]);
  EXPECT_GE(count, killed.lastShown);
  EXPECT_LE(count, killed.lastShown + 10) << "at most the group in flight and the one gathered are lost";
  EXPECT_EQ(stored[1], "1");
  EXPECT_EQ(stored[2], stored[0]) << "LUP 1 to the count, without gaps";

  // The window's connection was not told of the restart: the next run reconnects by itself.
  const Outcome next = convert(connection, "run_forty_rows.xls", fields, {5, 1 << 20});
  EXPECT_EQ(next.error, "");
  EXPECT_EQ(next.boxes, std::vector<std::string>{"Conversion successful!"});
  EXPECT_EQ(row(after, "select count(*), max(LUP) from run_forty_rows"), (std::vector<std::string>{"40", "40"}));
}

// A server that takes 64 KB at most: rows of 10 KB travel in groups below that, and a row
// larger than that gets a message naming its sheet row, after the rows before it are stored.
TEST(OwnServer, GroupsStayBelowTheServersPacketLimit) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server("--max-allowed-packet=64K");
  vardelo::db::Connection connection;
  configure(connection, server);
  const Outcome outcome = convert(connection, "run_long_rows.xls", {{"Id", "INTEGER"}, {"Text", "TEXT"}}, {});
  EXPECT_TRUE(outcome.boxes.empty());
  EXPECT_EQ(outcome.error,
            "Sheet row 42 is too large to send: its insert statement takes 75073 bytes, and the server takes at "
            "most 65536 (its max_allowed_packet)."
            "\n\nThe table `run_long_rows` holds 40 rows. The conversion can be run again; it starts anew with the "
            "whole sheet.");
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_EQ(row(check, "select count(*), min(LUP), max(LUP), min(length(Text)) from run_long_rows"),
            (std::vector<std::string>{"40", "1", "40", "10000"}));
}

// A server that stops answering mid-run (frozen, as a hung server or a cluster node cut off
// from its peers): the run ends once the statement had no answer within the connection's
// bound, with a message saying what is stored, and the rows the panel showed are there.
TEST(OwnServer, AServerThatStopsAnsweringEndsTheRunWithTheRowsStored) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server;
  vardelo::db::Connection connection;
  configure(connection, server);
  connection.readWriteTimeoutSeconds = 2;
  // Frozen at the first pump after the server has stored some rows (the check before the
  // drop pumps too, before anything is sent).
  std::uint64_t stored = 0;
  bool frozenYet = false;
  const auto start = std::chrono::steady_clock::now();
  const Outcome frozen = convert(
      connection, "run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}}, {5, 1 << 20},
      [&](std::uint64_t shown) { stored = shown; },
      [&] {
        if (stored > 0 && !frozenYet) {
          frozenYet = true;
          server.freeze();
        }
      });
  const auto waited = std::chrono::steady_clock::now() - start;
  server.thaw();
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_TRUE(frozen.boxes.empty());
  EXPECT_EQ(frozen.error.rfind("SQL Error: ", 0), 0u) << frozen.error;
  const std::string note = "\n\nAt least " + std::to_string(frozen.lastShown) +
                           " rows are stored in the table `run_forty_rows`: the ones the server confirmed. The "
                           "conversion can be run again; it starts anew with the whole sheet.";
  EXPECT_NE(frozen.error.find(note), std::string::npos) << frozen.error;
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_GE(std::stoull(row(check, "select count(*) from run_forty_rows")[0]), frozen.lastShown);
}

// A server that takes no local file (local_infile off) gets the rows as insert statements.
TEST(OwnServer, AServerWithoutLocalFilesGetsEveryRowAsInserts) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  OwnServer server("--local-infile=0");
  vardelo::db::Connection connection;
  configure(connection, server);
  const Outcome outcome = convert(connection, "run_forty_rows.xls", {{"Id", "INTEGER"}, {"Name", "TEXT"}}, {5});
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.boxes, std::vector<std::string>{"Conversion successful!"});
  EXPECT_EQ(outcome.lastShown, 40u);
  vardelo::db::Connection check;
  configure(check, server);
  EXPECT_EQ(row(check, "select count(*), min(LUP), max(LUP), count(distinct Name) from run_forty_rows"),
            (std::vector<std::string>{"40", "1", "40", "40"}));
}
