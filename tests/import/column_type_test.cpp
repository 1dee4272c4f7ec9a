// The type grammar: what a field's type text may say, and the SQL written from it.
#include <gtest/gtest.h>

#include "import/column_type.h"
#include "import/type_pick_list.h"

using vardelo::import::ColumnType;
using vardelo::import::parseColumnType;
using vardelo::import::TypeFamily;

// Tests the parser of column type texts from both sides: which texts it accepts and how it writes
// them back, and which it refuses. The SQL comes from the parsed parts, not from the typed text,
// so spacing, case and synonyms are evened out on the way. parseColumnType answers with an empty
// optional on refusal, whereas fieldType throws an error naming the field.
TEST(ColumnType, AcceptedTypesAreWrittenFromTheirParts) {
  struct Case {
    const char* text;
    const char* sql;
    TypeFamily family;
    // The numbers in brackets, whatever they mean for the type: 250 characters, a precision of 10
    // with scale 2, or the 3 fractional digits of TIME(3). Left out, they must be empty, not zero.
    std::optional<std::uint32_t> length = {}, scale = {};
    bool isUnsigned = false;
  };
  using F = TypeFamily;
  // Keywords and character set names come out in capitals with single spaces, CHARSET becomes
  // CHARACTER SET, and double quotes around an ENUM member become single ones. Text inside quotes
  // keeps its case. The family can surprise: YEAR, BIT and BOOLEAN count as integers, VARBINARY
  // and JSON as text.
  const std::vector<Case> cases = {
      {"VARCHAR(250)", "VARCHAR(250)", F::Text, 250},
      {"varchar ( 20 )  not   null", "VARCHAR(20) NOT NULL", F::Text, 20},
      {"DECIMAL(10,2)", "DECIMAL(10,2)", F::Real, 10, 2},
      {"decimal(5)", "DECIMAL(5)", F::Real, 5},
      {"INT UNSIGNED", "INT UNSIGNED", F::Integer, {}, {}, true},
      {"int(11) unsigned zerofill", "INT(11) UNSIGNED ZEROFILL", F::Integer, 11, {}, true},
      {"BIGINT SIGNED NULL DEFAULT -5", "BIGINT SIGNED NULL DEFAULT -5", F::Integer},
      {"TIME", "TIME", F::Time},
      {"time(3)", "TIME(3)", F::Time, 3},
      {"TIMESTAMP(6) NULL", "TIMESTAMP(6) NULL", F::DateTime, 6},
      {"DATETIME DEFAULT '2024-01-01 00:00:00'", "DATETIME DEFAULT '2024-01-01 00:00:00'", F::DateTime},
      {"YEAR", "YEAR", F::Integer},
      {"BIT(8)", "BIT(8)", F::Integer, 8},
      {"BOOLEAN DEFAULT TRUE", "BOOLEAN DEFAULT TRUE", F::Integer},
      {"double precision(8,3)", "DOUBLE PRECISION(8,3)", F::Real, 8, 3},
      {"float(7,4) DEFAULT 1.5e-3", "FLOAT(7,4) DEFAULT 1.5e-3", F::Real, 7, 4},
      {"REAL DEFAULT .5", "REAL DEFAULT .5", F::Real},
      {"character varying(40) character set latin1 collate latin1_swedish_ci",
       "CHARACTER VARYING(40) CHARACTER SET LATIN1 COLLATE LATIN1_SWEDISH_CI", F::Text, 40},
      {"CHAR(5) CHARSET utf8mb4 DEFAULT ''", "CHAR(5) CHARACTER SET UTF8MB4 DEFAULT ''", F::Text, 5},
      {"TEXT NOT NULL DEFAULT 'it''s'", "TEXT NOT NULL DEFAULT 'it''s'", F::Text},
      {"enum('a', \"b c\", 'it''s')", "ENUM('a','b c','it''s')", F::Text},
      {"SET('x','y') DEFAULT 'x'", "SET('x','y') DEFAULT 'x'", F::Text},
      {"VARBINARY(16)", "VARBINARY(16)", F::Text, 16},
      {"LONG VARCHAR", "LONG VARCHAR", F::Text},
      {"\tJSON ", "JSON", F::Text},
  };
  for (const Case& c : cases) {
    const std::optional<ColumnType> type = parseColumnType(c.text);
    ASSERT_TRUE(type) << c.text;
    EXPECT_EQ(type->sql(), c.sql) << c.text;
    EXPECT_EQ(type->family, c.family) << c.text;
    EXPECT_EQ(type->length, c.length) << c.text;
    EXPECT_EQ(type->scale, c.scale) << c.text;
    EXPECT_EQ(type->isUnsigned, c.isUnsigned) << c.text;
    // What is written parses back to the same.
    ASSERT_TRUE(parseColumnType(type->sql())) << type->sql();
    // Writing must be stable: a second pass over the written SQL may not change it further.
    EXPECT_EQ(parseColumnType(type->sql())->sql(), type->sql());
  }
  const auto members = parseColumnType("ENUM('a','it''s')");
  // Members are held without their quoting, so the doubled quote is a single one here and is
  // doubled again only when written.
  EXPECT_EQ(members->members, (std::vector<std::string>{"a", "it's"}));
}

TEST(ColumnType, EveryPickListTypePassesAsWritten) {
  for (const QString& entry : vardelo::import::typePickList()) {
    const auto type = parseColumnType(entry.toStdString());
    ASSERT_TRUE(type) << entry.toStdString();
    // Stricter than being accepted: an entry must already be in the written form, with capitals
    // and spacing as sql() gives them.
    EXPECT_EQ(type->sql(), entry.toStdString());
  }
}

// Refusal covers the whole text, so a valid start such as "INT" does not help when something
// unknown follows. It also covers known words that do not belong together, such as UNSIGNED on
// VARCHAR, NULL with NOT NULL, or a second DEFAULT. A length of 99999999999 does not fit the
// 32-bit field. A line break between words is refused, although a tab before JSON is accepted
// above.
TEST(ColumnType, EverythingElseIsRefused) {
  const std::vector<const char*> refused = {
      "",
      "   ",
      "TEXT) SELECT 'PWNED' AS x -- =VARCHAR(250)",
      "TEXT) SELECT 'PWNED' AS x -- ",
      "INT, evil INT",
      "INT; drop table t",
      "INT -- comment",
      "INT /* c */",
      "INT # c",
      "VARCHAR",  // needs its length
      "VARCHAR()",
      "VARCHAR(20",
      "VARCHAR(20))",
      "VARCHAR(x)",
      "VARCHAR(-1)",
      "VARCHAR(99999999999)",  // beyond any length
      "DATE(3)",
      "DOUBLE(5)",  // a pair or nothing
      "INT(5,2)",
      "VARCHAR(5) UNSIGNED",
      "INT CHARACTER SET latin1",
      "INT UNSIGNED SIGNED",
      "INT NULL NOT NULL",
      "INT DEFAULT",
      "INT DEFAULT 1 DEFAULT 2",
      "INT DEFAULT (1+1)",
      "INT DEFAULT CURRENT_USER",
      "TEXT DEFAULT 'a\\'' ",  // backslashes are refused in literals
      "TEXT DEFAULT 'open",
      "ENUM()",
      "ENUM(a)",
      "ENUM('a',)",
      "SET",
      "INT AUTO_INCREMENT",
      "INT PRIMARY KEY",
      "INT REFERENCES t(a)",
      "INT GENERATED ALWAYS AS (1)",
      "INT CHECK (1)",
      "SERIAL",
      "GEOMETRY",
      "VARCHAR(20) COMMENT 'x'",
      "12abc",
      "INT\nNOT NULL",
      "INTEGER2",
      "CHARACTER SET latin1",
  };
  for (const char* text : refused) EXPECT_FALSE(parseColumnType(text)) << text;
}

TEST(ColumnType, AFieldTypeThatDoesNotParseNamesTheFieldAndItsType) {
  try {
    vardelo::import::fieldType("x", "TEXT) SELECT 1 -- ");
    FAIL() << "no error";
  } catch (const vardelo::import::FieldTypeError& e) {
    // The type is quoted exactly as typed, trailing blank included, so the user can find it in the
    // field list.
    EXPECT_STREQ(e.what(),
                 "The field \"x\" has the type \"TEXT) SELECT 1 -- \", which is not a column type; nothing was sent "
                 "to the server.");
  }
}
