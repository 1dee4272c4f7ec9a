/*
 * Runs statements through Query against the test server and checks what callers can rely on: field
 * names, error texts, walking over rows, value slots and sharing a connection. The tests use one
 * pattern: set the SQL, then open() for a result or execute() for none, then read fields and
 * values from the current row. A query and its connection depend on each other: a query may leave
 * rows unread on the connection, and disconnecting closes the query.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/field_types.h"
#include "db/query.h"
#include "test_server.h"

using vardelo::db::DbError;
using vardelo::db::Query;
using vardelo::db::uniqueFieldNames;
using vardelo::testing::ServerTest;

namespace {

// Gives each test a query on the fixture's connection, and helpers that turn outcomes into strings
// or lists, so that one comparison covers success and failure alike.
class QueryTest : public ServerTest {
 protected:
  // Returns the error text, or "opened" if there was none. Only DbError is caught; another
  // exception leaves the helper and fails the test.
  std::string openError(const std::vector<std::string>& lines) {
    query.setSql(lines);
    try {
      query.open();
    } catch (const DbError& e) { return e.what(); }
    return "opened";
  }
  std::string execError(const std::vector<std::string>& lines) {
    query.setSql(lines);
    try {
      query.execute();
    } catch (const DbError& e) { return e.what(); }
    return "executed";
  }
  std::vector<std::string> fieldNames() {
    std::vector<std::string> names;
    for (int i = 0; i < query.fieldCount(); ++i) names.push_back(query.field(i).name);
    return names;
  }
  // Rewinds first, so it can be called wherever the query stands, and leaves the query at the end.
  // NULL is returned as the text "NULL".
  std::vector<std::string> column(int index) {
    std::vector<std::string> values;
    for (query.first(); !query.eof(); query.next()) values.push_back(query.value(index).value_or("NULL"));
    return values;
  }

  // The base class is constructed before this member, so the connection exists when the query
  // takes it.
  Query query{connection};
};

// Names are compared without regard to case, including letters beyond ASCII, and a renamed field
// keeps its own spelling: ärger after Ärger becomes ärger_1. A number already taken is passed
// over: with a_1, a, a the third can't be a_1 and becomes a_2.
TEST(UniqueFieldNames, RepeatedNamesTakeTheFirstFreeNumber) {
  using Names = std::vector<std::string>;
  struct Case {
    Names columns, fields;
  };
  std::vector<Case> cases = {
      {{"1", "1"}, {"1", "1_1"}},
      {{"a", "A"}, {"a", "A_1"}},
      {{"price", "price", "price"}, {"price", "price_1", "price_2"}},
      {{"a_1", "a", "a"}, {"a_1", "a", "a_2"}},
      {{"Ärger", "ärger"}, {"Ärger", "ärger_1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(uniqueFieldNames(c.columns), c.fields);
}

TEST_F(QueryTest, OpenMakesFieldsFromTheServersNames) {
  connection.execute("drop table if exists h2_names");
  connection.execute("create table h2_names (a int, price int)");
  struct Case {
    std::string sql;
    std::vector<std::string> names;
  };
  std::vector<Case> cases = {
      {"select 1, 1", {"1", "1_1"}},
      {"select a, A from h2_names", {"a", "A_1"}},
      {"select price, price, price from h2_names", {"price", "price_1", "price_2"}},
      {"select a as `Größe`, 2 as `größe` from h2_names", {"Größe", "größe_1"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(openError({c.sql}), "opened") << c.sql;
    EXPECT_EQ(fieldNames(), c.names) << c.sql;
  }
}

TEST_F(QueryTest, LinesAreSentWithCrLfAsOneStatement) {
  query.setSql({"select 1 -- the line break ends this comment", "+ 1 as y"});
  // Each line gets its own CR LF, the last one included. The break ends the comment, so the server
  // computes 1 + 1 and the single field y holds 2.
  EXPECT_EQ(query.statementText(), "select 1 -- the line break ends this comment\r\n+ 1 as y\r\n");
  query.open();
  EXPECT_EQ(fieldNames(), std::vector<std::string>{"y"});
  EXPECT_EQ(query.value(0), "2");

  // Never split at ";", never scanned for markers.
  EXPECT_EQ(openError({"select 1; select 2"}).rfind("SQL Error: You have an error in your SQL syntax", 0), 0u);
  // A failed open() leaves the query closed.
  EXPECT_FALSE(query.active());
  EXPECT_EQ(openError({"select ':name', '?', ? "}).rfind("SQL Error: You have an error", 0), 0u);
  EXPECT_EQ(openError({"select ':name' as a, '?' as b"}), "opened");
  EXPECT_EQ(query.value(0), ":name");
  EXPECT_EQ(query.value(1), "?");
}

// Runs each statement through open() and then execute(), as the two differ only where a statement
// gives no result. Lines holding nothing but blanks or control characters count as empty.
TEST_F(QueryTest, OpenAndExecSqlFailures) {
  connection.execute("drop table if exists h2_upd");
  connection.execute("create table h2_upd (a int)");
  connection.execute("insert into h2_upd values (1), (2)");
  const std::string kSyntaxError =
      "SQL Error: You have an error in your SQL syntax; check the manual that corresponds to "
      "your MariaDB server version for the right syntax to use near 'selec 1' at line 1";
  struct Case {
    std::vector<std::string> lines;
    std::string openMessage, execMessage;
  };
  std::vector<Case> cases = {
      {{}, "SQL Query is empty", "SQL Query is empty"},
      {{"", " \t", "\x01"}, "SQL Query is empty", "SQL Query is empty"},
      {{"update h2_upd set a = a + 10"}, "Can not open a Resultset", "executed"},
      {{"selec 1"}, kSyntaxError, kSyntaxError},
      {{"select * from h2_nothing"},
       "SQL Error: Table '" + server.database + ".h2_nothing' doesn't exist",
       "SQL Error: Table '" + server.database + ".h2_nothing' doesn't exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(no lines)" : c.lines[0]);
    EXPECT_EQ(openError(c.lines), c.openMessage);
    EXPECT_FALSE(query.active());
    EXPECT_EQ(execError(c.lines), c.execMessage);
    EXPECT_FALSE(query.active());
  }
  // Both updates were carried out, the one Open refused as well.
  query.setSql({"select a from h2_upd order by a"});
  query.open();
  // 21 and 22 are 1 and 2 with 10 added twice, once by open() before it raised its error and once
  // by execute().
  EXPECT_EQ(column(0), (std::vector<std::string>{"21", "22"}));
}

TEST_F(QueryTest, OpenTwiceShowsFreshRowsAndExecSqlLeavesTheQueryClosed) {
  connection.execute("drop table if exists h2_fresh");
  connection.execute("create table h2_fresh (a int)");
  connection.execute("insert into h2_fresh values (1)");
  query.setSql({"select a from h2_fresh"});
  query.open();
  EXPECT_EQ(column(0), std::vector<std::string>{"1"});
  connection.execute("insert into h2_fresh values (2)");
  query.setSql({"select a from h2_fresh"});  // the same text again
  // Setting the SQL closes the query even if the text is the same, so the next open() asks the
  // server again and finds the new row.
  EXPECT_FALSE(query.active());
  query.open();
  EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(query.recordCount(), 2);

  EXPECT_EQ(execError({"select a from h2_fresh"}), "executed");
  EXPECT_FALSE(query.active());
  // For a select run by execute() this is the number of rows it gave, although no fields or rows
  // are kept.
  EXPECT_EQ(query.rowsAffected(), 2u);
  EXPECT_EQ(query.fieldCount(), 0);
}

TEST_F(QueryTest, WalkAndRecordCount) {
  query.setSql({"select 1 as n union all select 2 union all select 3"});
  query.open();
  EXPECT_EQ(query.value(0), "1");
  EXPECT_FALSE(query.eof());
  // Has to be checked before recordCount(), which fetches the remaining rows in order to count
  // them.
  EXPECT_EQ(query.fetchedCount(), 1);  // rows come as they are needed
  EXPECT_EQ(query.recordCount(), 3);
  EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_TRUE(query.eof());
  EXPECT_EQ(query.value(0), "3");  // past the end stays on the last row

  query.setSql({"select 1 as n from dual where false"});
  query.open();
  EXPECT_TRUE(query.active());
  EXPECT_TRUE(query.eof());
  EXPECT_EQ(query.recordCount(), 0);
  // With no rows there is no last row to stay on, so the value reads as NULL.
  EXPECT_EQ(query.value(0), std::nullopt);

  query.setSql({"select null as n, '' as e"});
  query.open();
  EXPECT_EQ(query.value(0), std::nullopt);
  EXPECT_EQ(query.value(1), "");
}

TEST_F(QueryTest, ValuesGoInByPositionAsEscapedLiterals) {
  connection.execute("drop table if exists h2_values");
  connection.execute("create table h2_values (k int, a varchar(100), b longblob)");
  // Quotes, backslashes, control characters, marker-like text and a piece of SQL all have to come
  // back byte for byte.
  std::vector<std::string> values = {
      "",
      "it's",
      "back\\slash",
      "\"double\" and 'single' ''",
      std::string("nul\0inside", 10),
      "Grüße, 日本語, 😀",
      "line\r\nbreak\ttab\x1a",
      "?, :name, :1, $1",
      "'); drop table h2_values; --",
  };
  // The slots are the gaps between the pieces, so four pieces make three slots. The ? and :x in
  // the last piece are plain text and add none.
  query.setSqlWithValueSlots({"insert into h2_values (k, a, b) values (", ", ", ", ", ") -- ?:x"});
  EXPECT_EQ(query.valueSlotCount(), 3);
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Slots count from 1, which is why 0 and 4 are refused below. Values are set as text, even for
    // the int column, and the statement is used again for each row.
    query.setValue(1, std::to_string(k));
    query.setValue(2, values[k]);
    query.setValue(3, values[k]);
    query.execute();
    EXPECT_EQ(query.rowsAffected(), 1u);
  }
  EXPECT_THROW(query.setValue(0, "x"), std::out_of_range);
  EXPECT_THROW(query.setValue(4, "x"), std::out_of_range);

  query.setSql({"select a, b from h2_values order by k"});
  query.open();
  std::size_t k = 0;
  for (query.first(); !query.eof(); query.next(), ++k) {
    // Guards the index into values if the table returns more rows than were inserted; the check
    // after the loop finds missing ones.
    ASSERT_LT(k, values.size());
    EXPECT_EQ(query.value(0), values[k]) << k;
    EXPECT_EQ(query.value(1), values[k]) << k;
  }
  EXPECT_EQ(k, values.size());

  // A slot left unset goes in as NULL.
  query.setSqlWithValueSlots({"select ", " as v"});
  query.open();
  EXPECT_EQ(query.value(0), std::nullopt);
}

// A result read only in part must not block the connection: closing it, another statement,
// or a new query all work.
TEST_F(QueryTest, AHalfReadResultLeavesTheConnectionUsable) {
  // seq_1_to_200000 is a table of MariaDB's sequence engine, which gives many rows without filling
  // a table first.
  const std::vector<std::string> big = {"select seq, repeat('x', 40) as pad", "from seq_1_to_200000"};
  query.setSql(big);
  query.open();
  // Ten of 200000 rows are read, so close() has to deal with the rest before the connection can
  // run the next statement.
  EXPECT_EQ(query.fetchRows(10), 10);
  query.close();
  EXPECT_EQ(connection.execute("select 1"), 1u);

  query.setSql(big);
  query.open();
  query.next();
  EXPECT_EQ(connection.execute("select 1"), 1u);  // the query reads its rest and stays open
  EXPECT_TRUE(query.active());
  // Still the row that next() had reached: fetching the rest for the other statement didn't move
  // the query.
  EXPECT_EQ(query.value(0), "2");
  EXPECT_EQ(query.recordCount(), 200000);

  {
    // Goes out of scope with its result open and mostly unread, and the fixture's query must work
    // right after that.
    Query other(connection);
    other.setSql(big);
    other.open();
  }
  query.setSql({"select 7"});
  query.open();
  EXPECT_EQ(query.value(0), "7");

  query.setSql(big);
  query.open();
  connection.disconnect();
  EXPECT_FALSE(query.active());
}

TEST_F(QueryTest, OpenConnectsWhenNeeded) {
  // The query was made while the connection was open, so this shows that open() itself connects
  // again.
  connection.disconnect();
  query.setSql({"select 5"});
  query.open();
  EXPECT_TRUE(connection.isConnected());
  EXPECT_EQ(query.value(0), "5");
}

}  // namespace
