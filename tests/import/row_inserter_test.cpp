// Rows loaded as a local file must give the table that insert statements give, on a strict
// and a lenient server alike: the same values, the same refusal of the same row, the same
// warnings.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "import/row_inserter.h"
#include "import/statements.h"
#include "test_server.h"

namespace {

using vardelo::import::SqlValue;

struct Outcome {
  std::string error;
  std::vector<std::string> table;  // each row's values, "|"-joined, NULL as "NULL"
  std::uint64_t stored = 0, warnings = 0;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  out << "error '" << o.error << "', stored " << o.stored << ", warnings " << o.warnings << ":";
  for (const std::string& row : o.table) out << " [" << row << "]";
  return out;
}

// How the rows go: insert statements, loads of files that carry each row's LUP, or loads
// whose rows the server numbers.
enum class Send { Inserts, Loads, ServerNumberedLoads };

Outcome insertRows(const char* portVariable, const std::string& sqlMode, Send send,
                   const std::vector<std::vector<SqlValue>>& rows, std::size_t groupRows) {
  const auto server = vardelo::testing::TestServer::fromEnvironment(portVariable);
  if (!server) throw std::runtime_error("no test server: run through scripts/test");
  vardelo::db::Connection connection;
  server->configure(connection);
  connection.connect();
  if (!sqlMode.empty()) connection.execute("set session sql_mode = concat(@@sql_mode, '," + sqlMode + "')");
  const std::string table = "ri_rows";
  const std::vector<vardelo::import::FieldColumn> fields = {{"Text", "TEXT"}, {"Count", "INTEGER"}, {"Day", "DATE"}};
  connection.execute("drop table if exists " + table);
  connection.execute(vardelo::import::createStatement(table, vardelo::import::tableColumns(fields)));

  vardelo::db::Query query(connection);
  vardelo::import::InsertLimits limits;
  limits.loadGroups = send != Send::Inserts;
  limits.groupRows = groupRows;
  vardelo::import::RowInserter inserter(connection, query, vardelo::import::insertStatementPieces(table, fields),
                                        vardelo::import::loadStatement(table, fields), true, limits,
                                        vardelo::import::tableColumns(fields), 16 << 20);
  if (send == Send::ServerNumberedLoads) inserter.numberOnServer(vardelo::import::loadStatement(table, fields, false));
  Outcome outcome;
  try {
    std::uint32_t sheetRow = 2;
    for (const auto& row : rows) inserter.add(row, sheetRow++);
    inserter.finish();
  } catch (const std::exception& e) { outcome.error = e.what(); }
  outcome.stored = inserter.storedRows();
  outcome.warnings = inserter.warningCount();
  vardelo::db::Query dump(connection);
  dump.setSql({"select LUP, hex(Text), Count, Day from " + table + " order by LUP"});
  dump.open();
  for (dump.first(); !dump.eof(); dump.next()) {
    std::string line;
    for (int i = 0; i < dump.fieldCount(); ++i) line += (i ? "|" : "") + dump.value(i).value_or("NULL");
    outcome.table.push_back(line);
  }
  return outcome;
}

TEST(RowInserter, LoadedGroupsGiveTheTableThatInsertsGive) {
  const SqlValue null = SqlValue::null();
  auto text = [](std::string t) { return SqlValue::string(std::move(t)); };
  auto number = [](std::string t) { return SqlValue::number(std::move(t)); };
  struct Case {
    const char* what;
    std::vector<std::vector<SqlValue>> rows;
    std::size_t groupRows = 1000000;
  };
  std::vector<Case> cases = {
      {"separators, escapes and NULL look-alikes inside texts",
       {{text("tab\there"), number("2.5"), text("2024-02-29")},
        {text("line\nbreak\r\n"), number("-2.5"), null},
        {text("back\\slash \\N \\t"), null, text("1999-12-31")},
        {text("\\N"), number("1e3"), null},
        {text(std::string("nul\0byte", 8)), text("12"), null},
        {text(""), number("0"), null}}},
      // A load may store an empty text as 0 or as a zero date; a strict server refuses the insert.
      {"an empty text for a number", {{text("a"), number("1"), null}, {text("b"), text(""), null}}},
      {"an empty text for a date", {{text("a"), number("1"), null}, {text("b"), null, text("")}}},
      // A load turns the refusal into a warning and a cut value; the insert is refused.
      {"a date that does not exist", {{text("a"), number("1"), text("2023-02-29")}, {text("b"), null, null}}},
  };
  // The same after the group's first rows have streamed to the server: the load is withdrawn.
  std::vector<std::vector<SqlValue>> streamed;
  for (int i = 0; i < 300; ++i)
    streamed.push_back({text("row " + std::to_string(i) + std::string(40, 'x')), i == 250 ? text("") : number("1"), null});
  cases.push_back({"an empty text for a number after 250 rows", streamed});
  // Groups of 100: the third is undone and inserted, and the fourth numbered on after it.
  for (int i = 300; i < 400; ++i) streamed.push_back({text("row " + std::to_string(i)), number("2"), null});
  cases.push_back({"groups of 100, the third undone", streamed, 100});
  // Backslashes are no escape character in string literals under NO_BACKSLASH_ESCAPES.
  for (const char* server : {"VARDELO_TEST_DB_PORT", "VARDELO_TEST_LENIENT_DB_PORT"}) {
    for (const std::string sqlMode : {"", "NO_BACKSLASH_ESCAPES"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(server) + " " + sqlMode + ": " + c.what);
        const Outcome inserted = insertRows(server, sqlMode, Send::Inserts, c.rows, c.groupRows);
        EXPECT_EQ(insertRows(server, sqlMode, Send::Loads, c.rows, c.groupRows), inserted);
        EXPECT_EQ(insertRows(server, sqlMode, Send::ServerNumberedLoads, c.rows, c.groupRows), inserted)
            << "numbered by the server";
        EXPECT_EQ(inserted.table.size(), inserted.stored);
      }
    }
  }
  // The texts themselves arrive unchanged.
  const Outcome stored =
      insertRows("VARDELO_TEST_DB_PORT", "NO_BACKSLASH_ESCAPES", Send::ServerNumberedLoads, cases[0].rows, 1000000);
  ASSERT_EQ(stored.table.size(), 6u);
  EXPECT_EQ(stored.table[2].substr(0, stored.table[2].find('|', 2)), "3|6261636B5C736C617368205C4E205C74");
}

// A failed statement is sent again whole only when the server undid it for a reason other
// than its rows; never when the connection failed, for then it may have been stored after all.
TEST(RowInserter, OnlyTheServersConflictsAndClusterStatesSendAStatementAgainWhole) {
  using vardelo::db::DbError;
  using Source = DbError::Source;
  struct Case {
    unsigned int code;
    Source source;
    bool sessionEnded;
    bool again;
  };
  std::vector<Case> cases;
  // A lock wait timeout, a deadlock or a cluster's conflict abort, a node without a primary
  // component, a commit that failed as the node lost its peers.
  for (const unsigned int code : {1205u, 1213u, 1047u, 1180u}) {
    cases.push_back({code, Source::Server, false, true});
    cases.push_back({code, Source::Server, true, false});
    cases.push_back({code, Source::Client, false, false});
    cases.push_back({code, Source::Program, false, false});
  }
  // About the rows: a duplicate key, a value of the wrong kind, a text too long.
  for (const unsigned int code : {1062u, 1366u, 1406u}) cases.push_back({code, Source::Server, false, false});
  // The server lost or gone away.
  for (const unsigned int code : {2013u, 2006u}) cases.push_back({code, Source::Client, false, false});
  for (const Case& c : cases) {
    EXPECT_EQ(vardelo::import::worthRetryingWhole(DbError("SQL Error: ...", c.source, c.code, c.sessionEnded)), c.again)
        << "code " << c.code << ", source " << static_cast<int>(c.source) << (c.sessionEnded ? ", session ended" : "");
  }
}

}  // namespace
