#pragma once
// A field's column type, parsed from the text of the field list. Only what parses goes into
// the create statement, and it goes in as this program writes it again, never as typed.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo::import {

// How a cell's value is sent to a column of the type.
enum class TypeFamily { Text, Integer, Real, Date, DateTime, Time };

struct ColumnType {
  std::string keyword;  // upper case, words joined by one blank: "VARCHAR", "DOUBLE PRECISION"
  TypeFamily family = TypeFamily::Text;
  // (n): a text's length, an integer's display width, a BIT's bits, a time's fraction
  // digits, a real's precision; (p,s): precision and scale.
  std::optional<std::uint32_t> length;
  std::optional<std::uint32_t> scale;
  std::vector<std::string> members;  // ENUM and SET, as the values stored
  bool isUnsigned = false;
  bool isSigned = false;
  bool zerofill = false;
  std::string characterSet;  // as named, or empty
  std::string collation;
  std::optional<bool> nullable;               // NULL / NOT NULL, when said
  std::optional<std::string> defaultLiteral;  // as SQL written by sql()'s rules

  // The type as SQL text, made from the parts above.
  std::string sql() const;
};

// The type that text describes: a type keyword, its parameters and attributes, in any
// letter case and spacing. Nothing when the text is anything else.
std::optional<ColumnType> parseColumnType(std::string_view text);

}  // namespace vardelo::import

namespace vardelo::import {

// A field whose type text does not parse; what() names the field and its type.
class FieldTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The field's parsed type; throws FieldTypeError when the text is no column type.
ColumnType fieldType(std::string_view fieldName, std::string_view typeText);

}  // namespace vardelo::import
