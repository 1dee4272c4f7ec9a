/*
 * Checks the editable list of "name=type" lines and the steps that turn it into SQL. Lines go in
 * through setText, append or appendField and are read back by position or by name. fieldColumns
 * turns them into name and type pairs, the form in which checkFieldNames, tableColumns and the
 * insert builder take their fields. The tests after that cover the type pick list, the table name
 * taken from a workbook path, and the exact statement texts. No server or workbook is needed, as
 * the results are compared in memory.
 */
#include <gtest/gtest.h>

#include "import/conversion_run.h"
#include "import/field_list.h"
#include "import/sheet_check.h"
#include "import/statements.h"
#include "import/type_pick_list.h"

using vardelo::import::FieldList;

namespace {

// Reads each line back through both accessors, so that one comparison covers the number of lines,
// their order and the place where each was split.
std::vector<std::pair<QString, QString>> rows(const FieldList& list) {
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < list.count(); ++i) out.emplace_back(list.name(i), list.value(i));
  return out;
}

}  // namespace

TEST(FieldList, NamesAndValuesSplitAtTheFirstEquals) {
  FieldList list;
  list.setText("a=INT\r\nb\r\nx=y=z\r\n=v\r\n");
  // A line without "=" is all value with an empty name, so "b" and "=v" come back in the same
  // shape here, although lookup by name treats them differently.
  const std::vector<std::pair<QString, QString>> expected = {{"a", "INT"}, {"", "b"}, {"x", "y=z"}, {"", "v"}};
  EXPECT_EQ(rows(list), expected);
}

TEST(FieldList, ReadingTextSplitsAtEveryKindOfLineEnd) {
  struct Case {
    QString text;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {"a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"a=1\nb=2", {"a=1", "b=2"}},
      {"a=1\rb=2\r", {"a=1", "b=2"}},
      {"a=1\r\n\r\nb=2\n", {"a=1", "", "b=2"}},
      {"a=1\n\rb", {"a=1", "", "b"}},  // LF then a lone CR: two line ends
      {"", {}},
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    FieldList list;
    // The list starts with a line that has a property, so the checks below also show that setText
    // replaces both; an empty text must leave no line at all, not one empty line.
    list.append("old=x");
    list.rowPropertiesFor(0).readOnly = true;
    list.setText(c.text);
    QStringList got;
    for (int i = 0; i < list.count(); ++i) {
      got << list.line(i);
      EXPECT_EQ(list.rowProperties(i), nullptr) << "pasted rows carry no properties";
    }
    EXPECT_EQ(got, c.lines) << c.text.toStdString();
  }
}

TEST(FieldList, TextFormEndsEveryLineWithCrLf) {
  FieldList list;
  list.append("Name=INTEGER");
  list.append("Age=VARCHAR(250)");
  // The last line gets its CR LF too. Since a line end closes a line and does not open another,
  // setText reads this text back as two lines.
  EXPECT_EQ(list.text(), "Name=INTEGER\r\nAge=VARCHAR(250)\r\n");
  EXPECT_EQ(FieldList().text(), "");
}

TEST(FieldList, LookupByNameIgnoresCaseAndTakesTheFirst) {
  FieldList list;
  list.setText("price\r\nPrice=DOUBLE\r\nPRICE=TEXT\r\nÄpfel=INT\r\n");
  EXPECT_EQ(list.valueOf("price"), "DOUBLE");  // the line without "=" never matches
  EXPECT_EQ(list.valueOf("PRICE"), "DOUBLE");
  EXPECT_EQ(list.valueOf("äpfel"), "INT");
  EXPECT_EQ(list.valueOf("missing"), "");
}

// A title row of 65,536 cells (a .xls's widest) gives as many fields: each is looked up by its
// name, and checked against the names before it, at once rather than by a walk over them
// all, which took half a minute (the test's timeout is the guard). A change of the list is
// seen by the next lookup.
TEST(FieldList, ThousandsOfFieldsAreLookedUpAndCheckedByName) {
  FieldList list;
  for (int i = 0; i < 65536; ++i) list.appendField(QStringLiteral("f%1").arg(i), QStringLiteral("V%1").arg(i));
  list.appendField("F7", "TEXT");
  const std::vector<vardelo::import::FieldColumn> fields = vardelo::import::fieldColumns(list);
  ASSERT_EQ(fields.size(), 65537u);
  EXPECT_EQ(fields[65535].type, "V65535");
  EXPECT_EQ(fields[65536].type, "V7") << "a name takes the type of its first line";
  try {
    vardelo::import::checkFieldNames(fields);
    ADD_FAILURE() << "a repeated name passed";
  } catch (const vardelo::import::FieldNameError& e) {
    EXPECT_STREQ(e.what(), "The fields \"f7\" and \"F7\" have the same name.");
  }

  list.setName(7, "g7");
  EXPECT_EQ(list.valueOf("F7"), "TEXT");
  EXPECT_EQ(list.valueOf("G7"), "V7");
  // This line, at index 65537, has no "=", so not even a lookup of the empty name finds it.
  // Setting its value turns it into "=INT", which does match.
  list.append("untitled");
  EXPECT_EQ(list.valueOf(""), "");
  list.setValue(65537, "INT");
  EXPECT_EQ(list.valueOf(""), "INT") << "the line has gained an \"=\"";
}

TEST(FieldList, SettingAValueKeepsTheNameAndAnyEquals) {
  FieldList list;
  list.setText("a=INT\r\nb\r\n");
  list.setValue(0, "x=y");
  // The line had no "=", so it gains one in front. Stored as plain "c=d" it would read back as the
  // name "c" with the value "d".
  list.setValue(1, "c=d");
  EXPECT_EQ(list.text(), "a=x=y\r\n=c=d\r\n");
  EXPECT_EQ(list.valueOf("a"), "x=y");
}

TEST(TypePickList, TwentyTwoTypesWithTheDefaultAt19) {
  const QStringList& types = vardelo::import::typePickList();
  ASSERT_EQ(types.size(), 22);
  EXPECT_EQ(types.first(), "TINYINT");
  // Index 18 is the nineteenth entry when counting from one.
  EXPECT_EQ(types.at(18), vardelo::import::kDefaultFieldType);
  EXPECT_EQ(types.last(), "BLOB");
}

TEST(Statements, TableNameFromThePath) {
  // Only the last extension is cut, and a dot in a folder name does not count. A backtick stays
  // single here, because the statement builders double it when they quote the name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/Sales 2009.xls", "Sales 2009"},
      {"/home/u/data.old.xls", "data.old"},
      {"/home/u/noext", "noext"},
      {"/home/u.d/x`y.xls", "x`y"},
      {"relative.xls", "relative"},
  };
  for (const auto& [path, table] : cases) EXPECT_EQ(vardelo::import::tableNameFromPath(path), table) << path;
}

TEST(Statements, TextsAsTheRunSendsThem) {
  using vardelo::import::FieldColumn;
  // With its backtick doubled, the second name stays one quoted identifier, semicolon included.
  const std::vector<FieldColumn> fields = {{"First name", "VARCHAR(250)"}, {"x`; drop table t; --", "INTEGER"}};
  EXPECT_EQ(vardelo::import::dropStatement("Sales `09"), "drop table `Sales ``09`;");
  EXPECT_EQ(vardelo::import::createStatement("t?:", vardelo::import::tableColumns(fields)),
            "create table `t?:` (\r\n  LUP integer UNSIGNED auto_increment not null unique,\r\n"
            "  `First name` VARCHAR(250),\r\n  `x``; drop table t; --` INTEGER) default character set utf8mb4;");
  // The type goes in as written from its parts: letter case and spacing are the program's.
  EXPECT_EQ(vardelo::import::createStatement("t", vardelo::import::tableColumns({{"a", " int  unsigned "}})),
            "create table `t` (\r\n  LUP integer UNSIGNED auto_increment not null unique,\r\n"
            "  `a` INT UNSIGNED) default character set utf8mb4;");
  // Two fields and LUP make three values, and the pieces are the text around them: one before, a
  // comma between each pair and one after, so n fields give n + 2 pieces.
  const std::vector<std::string> pieces = vardelo::import::insertStatementPieces("t?:", fields);
  const std::vector<std::string> expected = {
      "insert into `t?:`\r\n (LUP, `First name`, `x``; drop table t; --`)\r\n values\r\n (", ", ", ", ", ")"};
  EXPECT_EQ(pieces, expected);
}
