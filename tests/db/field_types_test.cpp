/*
 * Creates one table with a column for each listed SQL type, fills one row with sample values and
 * one with NULLs, and reads both back through Query. The list drives everything: the same entries
 * build the statements and give the expected field kind and grid text. The position in the list
 * links an entry to its field, so the order in which the columns are created must match the order
 * in which they are checked.
 */
#include <gtest/gtest.h>

#include <QLocale>

#include <string>
#include <vector>

#include "db/connection.h"
#include "db/field_text.h"
#include "db/query.h"
#include "test_server.h"

using vardelo::db::DbError;
using vardelo::db::displayText;
using vardelo::db::FieldKind;
using vardelo::db::Query;
using vardelo::testing::ServerTest;

namespace {

using enum FieldKind;

// One entry of the list. It has a single kind for both rows, because the kind comes from the
// column's declaration and not from the value in it.
struct Column {
  std::string definition;  // column type in the table
  std::string value;       // SQL literal of the first row's value
  FieldKind type;
  std::string text;      // the grid's text of that value (German locale)
  std::string nullText;  // the grid's text of NULL
};

// One column of each type the server sends, from one table: the field type and the text of
// a value and of NULL in the grid.
class FieldTypesTest : public ServerTest {};

// Range and sign pick the integer kind: smallint is SmallInt, but its unsigned form reaches 65535
// and is Integer. Unsigned bigint goes to Float and so shows only fifteen digits,
// 1,84467440737096E19, while decimal(30,0) is LargeInt and keeps all thirty in its text. For
// varchar the declared length counts: 8192 characters remain String and 8193 become Text, even
// when the value is as short as 'above'.
TEST_F(FieldTypesTest, EveryColumnTypeMapsToItsFieldTypeAndText) {
  // Longer than the 8192 characters at which varchar still counts as String, so one Text column
  // also holds a value of that size.
  const std::string x9000(9000, 'x');
  // The long ones in latin1 keep the row within the server's limit; the result still
  // reports them in utf8mb4, four bytes a character.
  std::vector<Column> columns = {
      {"tinyint", "-5", SmallInt, "-5", ""},
      {"tinyint unsigned", "255", SmallInt, "255", ""},
      {"smallint", "-300", SmallInt, "-300", ""},
      {"smallint unsigned", "65535", Integer, "65535", ""},
      {"year", "2024", Integer, "2024", ""},  // the server flags YEAR unsigned
      {"mediumint", "-8388608", Integer, "-8388608", ""},
      {"mediumint unsigned", "16777215", LargeInt, "16777215", ""},
      {"int", "-2147483648", Integer, "-2147483648", ""},
      {"int unsigned", "4294967295", LargeInt, "4294967295", ""},
      {"bigint", "-9223372036854775808", LargeInt, "-9223372036854775808", ""},
      {"bigint unsigned", "18446744073709551615", Float, "1,84467440737096E19", ""},
      {"decimal(5,2)", "-123.45", Float, "-123,45", ""},
      {"decimal(9,0)", "123456789", Integer, "123456789", ""},
      {"decimal(10,0)", "1234567890", LargeInt, "1234567890", ""},
      {"decimal(9,0) unsigned", "123456789", Integer, "123456789", ""},
      {"decimal(10,0) unsigned", "1234567890", Integer, "1234567890", ""},
      {"decimal(30,0)", "123456789012345678901234567890", LargeInt, "123456789012345678901234567890", ""},
      {"float", "1.5", Float, "1,5", ""},
      {"double", "3.141592653589793", Float, "3,14159265358979", ""},
      {"double", "0.00001", Float, "1E-5", ""},
      {"date", "'2024-01-31'", Date, "31.01.24", ""},
      {"date", "'0000-00-00'", Date, "0000-00-00", ""},
      {"time", "'13:45:30'", Time, "13:45:30", ""},
      {"time", "'-838:59:59'", Time, "-838:59:59", ""},
      {"time(3)", "'07:05:09.250'", Time, "07:05:09", ""},
      {"datetime", "'2024-01-31 00:00:00'", DateTime, "31.01.24", ""},
      {"datetime", "'2024-01-31 13:45:30'", DateTime, "31.01.24 13:45:30", ""},
      {"datetime(6)", "'2024-01-31 00:00:00.5'", DateTime, "31.01.24 00:00:00", ""},
      {"timestamp null", "'2024-02-29 08:05:09'", DateTime, "29.02.24 08:05:09", ""},
      {"char(10)", "'abc'", String, "abc", ""},
      {"varchar(20)", "'Grüße 日本'", String, "Grüße 日本", ""},
      {"varchar(3000)", "'long'", String, "long", ""},
      {"varchar(8192) character set latin1", "'at the limit'", String, "at the limit", ""},
      {"varchar(8193) character set latin1", "'above'", Text, "(MEMO)", "(Memo)"},
      {"varchar(9000) character set latin1", "'" + x9000 + "'", Text, "(MEMO)", "(Memo)"},
      {"varbinary(100)", "'bytes'", String, "bytes", ""},
      {"varbinary(9000)", "'bytes'", Text, "(MEMO)", "(Memo)"},
      {"enum('x','y')", "'y'", String, "y", ""},
      {"set('a','b')", "'a,b'", String, "a,b", ""},
      {"tinytext", "'t'", Text, "(MEMO)", "(Memo)"},
      {"text", "'t'", Text, "(MEMO)", "(Memo)"},
      {"mediumtext", "'t'", Text, "(MEMO)", "(Memo)"},
      {"longtext", "'t'", Text, "(MEMO)", "(Memo)"},
      {"tinyblob", "'b'", Blob, "(BLOB)", "(Blob)"},
      {"blob", "'b'", Blob, "(BLOB)", "(Blob)"},
      {"mediumblob", "'b'", Blob, "(BLOB)", "(Blob)"},
      {"longblob", "'b'", Blob, "(BLOB)", "(Blob)"},
      {"bit(3)", "b'101'", Blob, "(BLOB)", "(Blob)"},
      {"geometry", "point(1, 2)", Blob, "(BLOB)", "(Blob)"},
  };
  // The key k takes field 0 and tells the two rows apart. The column names are made from the
  // index, since types such as double and date occur more than once in the list.
  std::string create = "create table h2_types (k int";
  std::string insert = "insert into h2_types values (1";
  std::string insertNulls = "insert into h2_types values (2";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    create += ", c" + std::to_string(i) + " " + columns[i].definition;
    insert += ", " + columns[i].value;
    // Every column has to accept NULL. That is why the list says "timestamp null": a plain
    // timestamp may store the current time instead.
    insertNulls += ", NULL";
  }
  // A table left by an earlier run would make the create statement fail.
  connection.execute("drop table if exists h2_types");
  connection.execute("set sql_mode = ''");  // for the zero date
  connection.execute(create + ")");
  connection.execute(insert + ")");
  connection.execute(insertNulls + ")");

  const QLocale german(QLocale::German, QLocale::Germany);
  Query query(connection);
  // The order matters, as the checks below expect the row of values first and the row of NULLs
  // second.
  query.setSql({"select * from h2_types order by k"});
  query.open();
  // Stops the test on a mismatch, because the loops below index the fields by the length of the
  // list.
  ASSERT_EQ(query.fieldCount(), static_cast<int>(columns.size()) + 1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Cut to 40 characters, or a failure would print the value of 9000 x in full.
    SCOPED_TRACE(columns[i].definition + " " + columns[i].value.substr(0, 40));
    int f = static_cast<int>(i) + 1;
    EXPECT_EQ(query.field(f).type, columns[i].type);
    EXPECT_EQ(displayText(query.field(f).type, query.value(f), german), columns[i].text);
  }
  // open() left the query on the first row; this moves it to the row of NULLs.
  query.next();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].definition);
    int f = static_cast<int>(i) + 1;
    // The value is NULL for memos and blobs too, so the "(Memo)" and "(Blob)" expected next come
    // from the field kind alone.
    EXPECT_EQ(query.value(f), std::nullopt);
    EXPECT_EQ(displayText(query.field(f).type, query.value(f), german), columns[i].nullText);
  }

  // The NULL type has no column of its own.
  query.setSql({"select null as n"});
  query.open();
  EXPECT_EQ(query.field(0).type, String);
}

}  // namespace
