/*
 * Turns a typed-in column type into a ColumnType and writes it back as SQL in one fixed form. The
 * text is split into tokens, the Parser matches them against kTypes and fills the result, and
 * sql() builds the definition from those fields rather than from the text typed in. Whatever the
 * grammar does not know makes the whole text fail, with no partial result. parseColumnType()
 * reports that as an empty optional, fieldType() as an exception naming the field.
 */
#include "import/column_type.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vardelo::import {

namespace {

// What may follow the keyword in parentheses. OptionalLength and RequiredLength take one number,
// PrecisionScale one or two or nothing at all, PairOnly two or nothing, and Members a list of
// quoted strings that must be there.
enum class Params { None, OptionalLength, RequiredLength, PrecisionScale, PairOnly, Members };

// One row of the grammar: the parser has no code for single types, so a new type needs only an
// entry in kTypes if its parameters and attributes fit these fields.
struct TypeRule {
  std::string_view keyword;
  TypeFamily family;
  Params params;
  bool numericAttributes;  // UNSIGNED, SIGNED, ZEROFILL
  bool characterSet;       // CHARACTER SET, COLLATE
};

using F = TypeFamily;
using P = Params;

// The column types a workbook's values can be sent to. Spatial types are left out: no
// cell holds a geometry.
constexpr std::array kTypes = {
    TypeRule{"TINYINT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"SMALLINT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"MEDIUMINT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"MIDDLEINT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INTEGER", F::Integer, P::OptionalLength, true, false},
    TypeRule{"BIGINT", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT1", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT2", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT3", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT4", F::Integer, P::OptionalLength, true, false},
    TypeRule{"INT8", F::Integer, P::OptionalLength, true, false},
    TypeRule{"BOOL", F::Integer, P::None, false, false},
    TypeRule{"BOOLEAN", F::Integer, P::None, false, false},
    TypeRule{"BIT", F::Integer, P::OptionalLength, false, false},
    TypeRule{"YEAR", F::Integer, P::OptionalLength, false, false},
    TypeRule{"DECIMAL", F::Real, P::PrecisionScale, true, false},
    TypeRule{"DEC", F::Real, P::PrecisionScale, true, false},
    TypeRule{"NUMERIC", F::Real, P::PrecisionScale, true, false},
    TypeRule{"FIXED", F::Real, P::PrecisionScale, true, false},
    TypeRule{"FLOAT", F::Real, P::PrecisionScale, true, false},
    TypeRule{"FLOAT4", F::Real, P::PrecisionScale, true, false},
    TypeRule{"DOUBLE", F::Real, P::PairOnly, true, false},
    TypeRule{"DOUBLE PRECISION", F::Real, P::PairOnly, true, false},
    TypeRule{"REAL", F::Real, P::PairOnly, true, false},
    TypeRule{"FLOAT8", F::Real, P::PairOnly, true, false},
    TypeRule{"DATE", F::Date, P::None, false, false},
    TypeRule{"DATETIME", F::DateTime, P::OptionalLength, false, false},
    TypeRule{"TIMESTAMP", F::DateTime, P::OptionalLength, false, false},
    TypeRule{"TIME", F::Time, P::OptionalLength, false, false},
    TypeRule{"CHAR", F::Text, P::OptionalLength, false, true},
    TypeRule{"CHARACTER", F::Text, P::OptionalLength, false, true},
    TypeRule{"NCHAR", F::Text, P::OptionalLength, false, true},
    TypeRule{"NATIONAL CHAR", F::Text, P::OptionalLength, false, true},
    TypeRule{"NATIONAL CHARACTER", F::Text, P::OptionalLength, false, true},
    TypeRule{"VARCHAR", F::Text, P::RequiredLength, false, true},
    TypeRule{"CHARACTER VARYING", F::Text, P::RequiredLength, false, true},
    TypeRule{"CHAR VARYING", F::Text, P::RequiredLength, false, true},
    TypeRule{"NVARCHAR", F::Text, P::RequiredLength, false, true},
    TypeRule{"NATIONAL VARCHAR", F::Text, P::RequiredLength, false, true},
    TypeRule{"BINARY", F::Text, P::OptionalLength, false, false},
    TypeRule{"VARBINARY", F::Text, P::RequiredLength, false, false},
    TypeRule{"TINYTEXT", F::Text, P::None, false, true},
    TypeRule{"TEXT", F::Text, P::OptionalLength, false, true},
    TypeRule{"MEDIUMTEXT", F::Text, P::None, false, true},
    TypeRule{"LONGTEXT", F::Text, P::None, false, true},
    TypeRule{"LONG", F::Text, P::None, false, true},
    TypeRule{"LONG VARCHAR", F::Text, P::None, false, true},
    TypeRule{"TINYBLOB", F::Text, P::None, false, false},
    TypeRule{"BLOB", F::Text, P::OptionalLength, false, false},
    TypeRule{"MEDIUMBLOB", F::Text, P::None, false, false},
    TypeRule{"LONGBLOB", F::Text, P::None, false, false},
    TypeRule{"LONG VARBINARY", F::Text, P::None, false, false},
    TypeRule{"ENUM", F::Text, P::Members, false, true},
    TypeRule{"SET", F::Text, P::Members, false, true},
    TypeRule{"JSON", F::Text, P::None, false, false},
    TypeRule{"UUID", F::Text, P::None, false, false},
    TypeRule{"INET4", F::Text, P::None, false, false},
    TypeRule{"INET6", F::Text, P::None, false, false},
};

struct Token {
  enum Kind { Word, Number, String, Symbol, End } kind = End;
  std::string text;  // Word: upper case; String: the value; Symbol: the character
};

// Only ASCII letters are changed, so the result does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; }

// Splits the text into tokens; nothing when it holds a character that no token takes.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
  // For example, "decimal(10,2) unsigned" gives the word DECIMAL, the symbol (, the number 10, a
  // comma, the number 2, the symbol ), the word UNSIGNED and the end token.
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (isWordChar(c) && !isDigit(c)) {
      // Upper case here is what makes keywords match in any case. It also applies to character set
      // and collation names, so utf8mb4 is kept as UTF8MB4.
      Token t{Token::Word, {}};
      while (i < text.size() && isWordChar(text[i])) t.text += upper(text[i++]);
      tokens.push_back(std::move(t));
    } else if (isDigit(c) || (c == '.' && i + 1 < text.size() && isDigit(text[i + 1]))) {
      // A decimal number, with an optional fraction and exponent.
      const std::size_t start = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i;
      }
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is read ahead with j, and i moves only once a digit is found. An "e"
        // without digits, as in "1e" or "1e+", refuses the text.
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j >= text.size() || !isDigit(text[j])) return std::nullopt;
        while (j < text.size() && isDigit(text[j])) ++j;
        i = j;
      }
      if (i < text.size() && isWordChar(text[i])) return std::nullopt;  // "12abc"
      tokens.push_back({Token::Number, std::string(text.substr(start, i - start))});
    } else if (c == '\'' || c == '"') {
      // A quoted literal; the quote is doubled inside. Backslashes and control characters
      // are refused, so that the literal written again means the same in every SQL mode.
      Token t{Token::String, {}};
      ++i;
      for (;;) {
        // The text ended before the closing quote.
        if (i >= text.size()) return std::nullopt;
        const char d = text[i];
        if (d == c) {
          // A doubled quote stands for one: 'it''s' gives it's. The other kind of quote needs no
          // doubling, as it does not equal c.
          if (i + 1 < text.size() && text[i + 1] == c) {
            t.text += c;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (d == '\\' || static_cast<unsigned char>(d) < 32 || d == 127) return std::nullopt;
        t.text += d;
        ++i;
      }
      tokens.push_back(std::move(t));
    } else if (c == '(' || c == ')' || c == ',' || c == '-' || c == '+') {
      // A sign is a token of its own, so "-5" arrives as two tokens and literal() joins them
      // again.
      tokens.push_back({Token::Symbol, std::string(1, c)});
      ++i;
    } else {
      return std::nullopt;
    }
  }
  // The end token keeps the list from being empty, even for an empty text, which peek() relies on.
  tokens.push_back({Token::End, {}});
  return tokens;
}

// Doubles single quotes and changes nothing else. This is enough only for values without
// backslashes, which tokenize() guarantees for the strings it returns.
std::string quoteLiteral(std::string_view value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

// A recursive descent parser for a single use: pos_ only moves forward and type_ fills up as parts
// are recognised. After a failure type_ may be half filled, which is why parse() returns it only
// at the very end.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  std::optional<ColumnType> parse() {
    const TypeRule* rule = keyword();
    if (!rule) return std::nullopt;
    // The spelling is copied from the table, so two-word keywords come out with exactly one space
    // however they were typed.
    type_.keyword = std::string(rule->keyword);
    type_.family = rule->family;
    if (!parameters(*rule) || !attributes(*rule) || peek().kind != Token::End) return std::nullopt;
    return type_;
  }

 private:
  // Looking past the end gives the end token again, so callers may look ahead without checking the
  // length.
  const Token& peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  // Like word(), this moves on only when it matches, so a failed try costs nothing and the next
  // alternative can be tested at the same place.
  bool symbol(char c) {
    if (peek().kind != Token::Symbol || peek().text[0] != c) return false;
    ++pos_;
    return true;
  }
  bool word(std::string_view w) {
    if (peek().kind != Token::Word || peek().text != w) return false;
    ++pos_;
    return true;
  }

  // The longest keyword of the table that the next words spell.
  const TypeRule* keyword() {
    if (peek().kind != Token::Word) return nullptr;
    // Two words are tried first, because "LONG VARCHAR" would otherwise match LONG and leave
    // VARCHAR to be refused as an attribute. For "INT UNSIGNED" no two-word entry fits, and the
    // single word INT is found below.
    if (peek(1).kind == Token::Word) {
      const std::string two = peek().text + " " + peek(1).text;
      for (const TypeRule& r : kTypes)
        if (r.keyword == two) {
          pos_ += 2;
          return &r;
        }
    }
    for (const TypeRule& r : kTypes)
      if (r.keyword == peek().text) {
        ++pos_;
        return &r;
      }
    return nullptr;
  }

  // Takes whole numbers up to 4294967295. "10.5" is one number token, but from_chars stops at the
  // point, so the check of the end pointer refuses it, and a larger number fails with an error.
  std::optional<std::uint32_t> count() {
    if (peek().kind != Token::Number) return std::nullopt;
    const std::string& digits = peek().text;
    std::uint32_t n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    ++pos_;
    return n;
  }

  bool parameters(const TypeRule& rule) {
    if (rule.params == Params::Members) return members();
    // Without parentheses only RequiredLength fails: "VARCHAR" is refused, while "CHAR" and
    // "DOUBLE" pass with length unset.
    if (!symbol('(')) return rule.params != Params::RequiredLength;
    if (rule.params == Params::None) return false;
    type_.length = count();
    if (!type_.length) return false;
    if (symbol(',')) {
      // A second number is the scale: DECIMAL(10,2) sets length 10 and scale 2, while INT(10,2) is
      // refused.
      if (rule.params != Params::PrecisionScale && rule.params != Params::PairOnly) return false;
      type_.scale = count();
      if (!type_.scale) return false;
    } else if (rule.params == Params::PairOnly) {
      // DOUBLE(10) ends here, since this kind takes both numbers or none.
      return false;
    }
    return symbol(')');
  }

  bool members() {
    if (!symbol('(')) return false;
    // The loop body runs before the comma is tested, so an empty list and a trailing comma are
    // both refused. Members keep their order, and duplicates are not filtered out.
    do {
      if (peek().kind != Token::String) return false;
      type_.members.push_back(peek().text);
      ++pos_;
    } while (symbol(','));
    return symbol(')');
  }

  bool characterSetWords() {
    // Both words are checked before either is consumed, so CHARACTER without SET leaves the
    // position as it was.
    if (peek().kind == Token::Word && peek().text == "CHARACTER" && peek(1).kind == Token::Word &&
        peek(1).text == "SET") {
      pos_ += 2;
      return true;
    }
    return word("CHARSET");
  }

  // Takes an unquoted word only; a name in quotes is a String token and fails.
  std::optional<std::string> name() {
    if (peek().kind != Token::Word) return std::nullopt;
    return tokens_[pos_++].text;
  }

  // Returns the default as SQL text ready to be written out. A double-quoted "on" becomes 'on',
  // and "-" followed by 1.5 becomes -1.5. Words other than NULL, TRUE and FALSE are refused, so
  // CURRENT_TIMESTAMP is no default here.
  std::optional<std::string> literal() {
    const Token& t = peek();
    if (t.kind == Token::String) {
      ++pos_;
      return quoteLiteral(t.text);
    }
    if (t.kind == Token::Word && (t.text == "NULL" || t.text == "TRUE" || t.text == "FALSE")) {
      ++pos_;
      return t.text;
    }
    std::string sign;
    if (symbol('-')) sign = "-";
    else symbol('+');
    if (peek().kind != Token::Number) return std::nullopt;
    return sign + tokens_[pos_++].text;
  }

  // Each attribute at most once, in any order.
  bool attributes(const TypeRule& rule) {
    // Shared by NULL and NOT NULL, so that "NOT NULL NULL" is refused as well as either one given
    // twice.
    bool sawNull = false;
    while (peek().kind != Token::End) {
      // The rule's flag is tested before word() so that nothing is consumed for a type without the
      // attribute. "DATE UNSIGNED" therefore falls through to the last branch and is refused.
      if (rule.numericAttributes && (word("UNSIGNED") || word("SIGNED"))) {
        // SIGNED and UNSIGNED exclude each other. The word is already consumed here, so the token
        // before pos_ tells which one it was.
        if (type_.isUnsigned || type_.isSigned) return false;
        (tokens_[pos_ - 1].text == "UNSIGNED" ? type_.isUnsigned : type_.isSigned) = true;
      } else if (rule.numericAttributes && word("ZEROFILL")) {
        if (type_.zerofill) return false;
        type_.zerofill = true;
      } else if (rule.characterSet && characterSetWords()) {
        if (!type_.characterSet.empty()) return false;
        const auto n = name();
        if (!n) return false;
        type_.characterSet = *n;
      } else if (rule.characterSet && word("COLLATE")) {
        if (!type_.collation.empty()) return false;
        const auto n = name();
        if (!n) return false;
        type_.collation = *n;
      } else if (word("NOT")) {
        if (sawNull || !word("NULL")) return false;
        sawNull = true;
        type_.nullable = false;
      } else if (word("NULL")) {
        if (sawNull) return false;
        sawNull = true;
        type_.nullable = true;
      } else if (word("DEFAULT")) {
        if (type_.defaultLiteral) return false;
        type_.defaultLiteral = literal();
        if (!type_.defaultLiteral) return false;
      } else {
        return false;
      }
    }
    return true;
  }

  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
  ColumnType type_;
};

}  // namespace

std::optional<ColumnType> parseColumnType(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens) return std::nullopt;
  return Parser(std::move(*tokens)).parse();
}

// The type text is quoted in the message as it was typed, not in its parsed form.
ColumnType fieldType(std::string_view fieldName, std::string_view typeText) {
  if (auto type = parseColumnType(typeText)) return *type;
  throw FieldTypeError("The field \"" + std::string(fieldName) + "\" has the type \"" + std::string(typeText) +
                       "\", which is not a column type; nothing was sent to the server.");
}

// Attributes come out in a fixed order, however they were typed: "int(5) default 0 not null
// unsigned" gives INT(5) UNSIGNED NOT NULL DEFAULT 0.
std::string ColumnType::sql() const {
  std::string out = keyword;
  if (!members.empty()) {
    out += '(';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      // Members are held as plain values, so each must be quoted again; it's is written as
      // 'it''s'.
      out += quoteLiteral(members[i]);
    }
    out += ')';
  } else if (length) {
    out += '(' + std::to_string(*length);
    // The scale is written only inside the length's parentheses, as the parser sets it only after
    // a length.
    if (scale) out += ',' + std::to_string(*scale);
    out += ')';
  }
  if (isUnsigned) out += " UNSIGNED";
  if (isSigned) out += " SIGNED";
  if (zerofill) out += " ZEROFILL";
  if (!characterSet.empty()) out += " CHARACTER SET " + characterSet;
  if (!collation.empty()) out += " COLLATE " + collation;
  // Three states: when neither NULL nor NOT NULL was typed, nothing is written and the server's
  // own rule applies.
  if (nullable) out += *nullable ? " NULL" : " NOT NULL";
  // The default already is SQL text from literal(), so quoting it again here would turn 0 into a
  // string.
  if (defaultLiteral) out += " DEFAULT " + *defaultLiteral;
  return out;
}

}  // namespace vardelo::import
