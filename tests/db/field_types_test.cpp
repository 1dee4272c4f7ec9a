#include <gtest/gtest.h>

#include <QLocale>

#include <string>
#include <vector>

#include "connection.h"
#include "field_text.h"
#include "read_only_query.h"
#include "test_server.h"

using vardelo::db::DbError;
using vardelo::db::displayText;
using vardelo::db::FieldType;
using vardelo::db::TZReadOnlyQuery;
using vardelo::testing::ServerTest;

namespace {

using enum FieldType;

struct Column {
  std::string definition;  // column type in the table
  std::string value;       // SQL literal of the first row's value
  FieldType type;
  std::string text;        // the grid's text of that value (German locale)
  std::string nullText;    // the grid's text of NULL
};

// One column of each type the server sends, from one table: the field type and the text of
// a value and of NULL in the grid.
class FieldTypesTest : public ServerTest {};

TEST_F(FieldTypesTest, EveryColumnTypeMapsToItsFieldTypeAndText) {
  const std::string x9000(9000, 'x');
  // The long ones in latin1 keep the row within the server's limit; the result still
  // reports them in utf8mb4, four bytes a character.
  std::vector<Column> columns = {
      {"tinyint", "-5", ftSmallint, "-5", ""},
      {"tinyint unsigned", "255", ftSmallint, "255", ""},
      {"smallint", "-300", ftSmallint, "-300", ""},
      {"smallint unsigned", "65535", ftInteger, "65535", ""},
      {"year", "2024", ftInteger, "2024", ""},  // the server flags YEAR unsigned
      {"mediumint", "-8388608", ftInteger, "-8388608", ""},
      {"mediumint unsigned", "16777215", ftLargeint, "16777215", ""},
      {"int", "-2147483648", ftInteger, "-2147483648", ""},
      {"int unsigned", "4294967295", ftLargeint, "4294967295", ""},
      {"bigint", "-9223372036854775808", ftLargeint, "-9223372036854775808", ""},
      {"bigint unsigned", "18446744073709551615", ftFloat, "1,84467440737096E19", ""},
      {"decimal(5,2)", "-123.45", ftFloat, "-123,45", ""},
      {"decimal(9,0)", "123456789", ftInteger, "123456789", ""},
      {"decimal(10,0)", "1234567890", ftLargeint, "1234567890", ""},
      {"decimal(9,0) unsigned", "123456789", ftInteger, "123456789", ""},
      {"decimal(10,0) unsigned", "1234567890", ftInteger, "1234567890", ""},
      {"decimal(30,0)", "123456789012345678901234567890", ftLargeint,
       "123456789012345678901234567890", ""},
      {"float", "1.5", ftFloat, "1,5", ""},
      {"double", "3.141592653589793", ftFloat, "3,14159265358979", ""},
      {"double", "0.00001", ftFloat, "1E-5", ""},
      {"date", "'2024-01-31'", ftDate, "31.01.24", ""},
      {"date", "'0000-00-00'", ftDate, "0000-00-00", ""},
      {"time", "'13:45:30'", ftTime, "13:45:30", ""},
      {"time", "'-838:59:59'", ftTime, "-838:59:59", ""},
      {"time(3)", "'07:05:09.250'", ftTime, "07:05:09", ""},
      {"datetime", "'2024-01-31 00:00:00'", ftDateTime, "31.01.24", ""},
      {"datetime", "'2024-01-31 13:45:30'", ftDateTime, "31.01.24 13:45:30", ""},
      {"datetime(6)", "'2024-01-31 00:00:00.5'", ftDateTime, "31.01.24 00:00:00", ""},
      {"timestamp null", "'2024-02-29 08:05:09'", ftDateTime, "29.02.24 08:05:09", ""},
      {"char(10)", "'abc'", ftString, "abc", ""},
      {"varchar(20)", "'Grüße 日本'", ftString, "Grüße 日本", ""},
      {"varchar(3000)", "'long'", ftString, "long", ""},
      {"varchar(8192) character set latin1", "'at the limit'", ftString, "at the limit", ""},
      {"varchar(8193) character set latin1", "'above'", ftMemo, "(MEMO)", "(Memo)"},
      {"varchar(9000) character set latin1", "'" + x9000 + "'", ftMemo, "(MEMO)", "(Memo)"},
      {"varbinary(100)", "'bytes'", ftString, "bytes", ""},
      {"varbinary(9000)", "'bytes'", ftMemo, "(MEMO)", "(Memo)"},
      {"enum('x','y')", "'y'", ftString, "y", ""},
      {"set('a','b')", "'a,b'", ftString, "a,b", ""},
      {"tinytext", "'t'", ftMemo, "(MEMO)", "(Memo)"},
      {"text", "'t'", ftMemo, "(MEMO)", "(Memo)"},
      {"mediumtext", "'t'", ftMemo, "(MEMO)", "(Memo)"},
      {"longtext", "'t'", ftMemo, "(MEMO)", "(Memo)"},
      {"tinyblob", "'b'", ftBlob, "(BLOB)", "(Blob)"},
      {"blob", "'b'", ftBlob, "(BLOB)", "(Blob)"},
      {"mediumblob", "'b'", ftBlob, "(BLOB)", "(Blob)"},
      {"longblob", "'b'", ftBlob, "(BLOB)", "(Blob)"},
      {"bit(3)", "b'101'", ftBlob, "(BLOB)", "(Blob)"},
      {"geometry", "point(1, 2)", ftBlob, "(BLOB)", "(Blob)"},
  };
  std::string create = "create table h2_types (k int";
  std::string insert = "insert into h2_types values (1";
  std::string insertNulls = "insert into h2_types values (2";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    create += ", c" + std::to_string(i) + " " + columns[i].definition;
    insert += ", " + columns[i].value;
    insertNulls += ", NULL";
  }
  connection.execute("drop table if exists h2_types");
  connection.execute("set sql_mode = ''");  // for the zero date
  connection.execute(create + ")");
  connection.execute(insert + ")");
  connection.execute(insertNulls + ")");

  const QLocale german(QLocale::German, QLocale::Germany);
  TZReadOnlyQuery query(connection);
  query.setSQL({"select * from h2_types order by k"});
  query.Open();
  ASSERT_EQ(query.fieldCount(), static_cast<int>(columns.size()) + 1);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].definition + " " + columns[i].value.substr(0, 40));
    int f = static_cast<int>(i) + 1;
    EXPECT_EQ(query.field(f).type, columns[i].type);
    EXPECT_EQ(displayText(query.field(f).type, query.value(f), german), columns[i].text);
  }
  query.next();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    SCOPED_TRACE(columns[i].definition);
    int f = static_cast<int>(i) + 1;
    EXPECT_EQ(query.value(f), std::nullopt);
    EXPECT_EQ(displayText(query.field(f).type, query.value(f), german), columns[i].nullText);
  }

  // The NULL type has no column of its own.
  query.setSQL({"select null as n"});
  query.Open();
  EXPECT_EQ(query.field(0).type, ftString);
}

}  // namespace
