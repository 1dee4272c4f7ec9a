#include "import/grants.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vardelo::import {

namespace {

struct Token {
  enum class Kind { Word, Name, Text, Mark } kind;
  std::string text;  // a word in capitals; a name or text unquoted
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The line's tokens; a quote that never closes ends the line.
std::vector<Token> tokens(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '`' || c == '\'' || c == '"') {
      std::string text;
      for (++i; i < line.size(); ++i) {
        if (line[i] == c && i + 1 < line.size() && line[i + 1] == c) {
          text += c;
          ++i;
        } else if (line[i] == c) {
          break;
        } else if (line[i] == '\\' && c != '`' && i + 1 < line.size()) {
          text += line[++i];
        } else {
          text += line[i];
        }
      }
      ++i;
      out.push_back({c == '`' ? Token::Kind::Name : Token::Kind::Text, text});
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$') {
      const std::size_t start = i;
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '$'))
        ++i;
      out.push_back({Token::Kind::Word, upper(line.substr(start, i - start))});
    } else {
      out.push_back({Token::Kind::Mark, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

bool isWord(const Token& t, const char* word) { return t.kind == Token::Kind::Word && t.text == word; }
bool isMark(const Token& t, char mark) {
  return t.kind == Token::Kind::Mark && t.text.size() == 1 && t.text[0] == mark;
}

// A name as SHOW GRANTS writes it: quoted, or a bare word (whose case the word lost: a bare
// name is rare there and only compared as a whole).
std::optional<std::string> nameAt(const std::vector<Token>& t, std::size_t& i) {
  if (i >= t.size() ||
      (t[i].kind != Token::Kind::Name && t[i].kind != Token::Kind::Word && t[i].kind != Token::Kind::Text))
    return std::nullopt;
  return t[i++].text;
}

// A login or role: name, or name@host.
std::string accountAt(const std::vector<Token>& t, std::size_t& i) {
  std::string account = nameAt(t, i).value_or("");
  if (i < t.size() && isMark(t[i], '@')) {
    ++i;
    account += "@" + nameAt(t, i).value_or("");
  }
  return account;
}

// Whether the database name matches a database-level grant's pattern, in which % and _ are
// wildcards and a backslash makes the next character plain.
bool matchesPattern(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '%') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip)
      if (matchesPattern(name.substr(skip), pattern.substr(1))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (pattern[0] == '_') return matchesPattern(name.substr(1), pattern.substr(1));
  if (pattern[0] == '\\' && pattern.size() > 1) pattern.remove_prefix(1);
  return name[0] == pattern[0] && matchesPattern(name.substr(1), pattern.substr(1));
}

unsigned privilegeBits(const std::string& words) {
  if (words == "ALL" || words == "ALL PRIVILEGES") return kCreate | kDrop | kAlter | kInsert | kDelete | kSelect;
  if (words == "CREATE") return kCreate;
  if (words == "DROP") return kDrop;
  if (words == "ALTER") return kAlter;
  if (words == "INSERT") return kInsert;
  if (words == "DELETE") return kDelete;
  if (words == "SELECT") return kSelect;
  return 0;
}

}  // namespace

const char* privilegeName(Privilege privilege) {
  switch (privilege) {
    case kCreate: return "CREATE";
    case kDrop: return "DROP";
    case kAlter: return "ALTER";
    case kInsert: return "INSERT";
    case kDelete: return "DELETE";
    case kSelect: return "SELECT";
  }
  return "";
}

std::optional<unsigned> privilegesOn(const std::vector<std::string>& grants, std::string_view database,
                                     std::string_view table) {
  unsigned granted = 0;
  std::set<std::string> roles, grantees;
  for (const std::string& line : grants) {
    const std::vector<Token> t = tokens(line);
    if (t.empty()) continue;
    if (isWord(t[0], "REVOKE")) return std::nullopt;  // a partial revoke takes away what a grant gives
    if (!isWord(t[0], "GRANT")) continue;
    // The privileges (or roles) up to ON or TO, outside a column list's parentheses.
    std::size_t i = 1;
    int depth = 0;
    std::vector<std::string> items(1);
    bool columnLevel = false;
    std::vector<bool> itemColumnLevel;
    for (; i < t.size(); ++i) {
      if (depth == 0 && (isWord(t[i], "ON") || isWord(t[i], "TO"))) break;
      if (isMark(t[i], '(')) {
        ++depth;
        columnLevel = true;
      } else if (isMark(t[i], ')')) {
        --depth;
      } else if (depth == 0 && isMark(t[i], ',')) {
        itemColumnLevel.push_back(columnLevel);
        items.emplace_back();
        columnLevel = false;
      } else if (depth == 0) {
        items.back() += (items.back().empty() ? "" : " ") + t[i].text;
      }
    }
    itemColumnLevel.push_back(columnLevel);
    if (i >= t.size()) continue;
    if (isWord(t[i], "TO")) {
      // A role granted: its own grants must be listed too, or the lines do not tell all.
      std::size_t r = 1;
      while (r < i) {
        const std::size_t at = r;
        const std::string role = accountAt(t, r);
        if (!role.empty()) roles.insert(role);
        if (r == at) ++r;
      }
      continue;
    }
    // ON [*|db|`db`].[*|`table`], or a routine, a proxy: not a table's.
    std::size_t j = i + 1;
    std::optional<std::string> first, second;
    bool firstAll = false, secondAll = false;
    if (j < t.size() && isMark(t[j], '*')) {
      firstAll = true;
      ++j;
    } else {
      if (j < t.size() && t[j].kind == Token::Kind::Word &&
          (t[j].text == "FUNCTION" || t[j].text == "PROCEDURE" || t[j].text == "PACKAGE"))
        continue;
      first = nameAt(t, j);
    }
    if (j < t.size() && isMark(t[j], '.')) {
      ++j;
      if (j < t.size() && isMark(t[j], '*')) {
        secondAll = true;
        ++j;
      } else {
        second = nameAt(t, j);
      }
    } else {
      continue;  // "ON *" or "ON name" names the database of the moment the grant was made
    }
    std::size_t to = j;
    while (to < t.size() && !isWord(t[to], "TO")) ++to;
    if (to < t.size()) {
      ++to;
      grantees.insert(accountAt(t, to));
    }
    bool applies = false;
    if (firstAll && secondAll) applies = true;
    else if (first && secondAll) applies = matchesPattern(database, *first);
    else if (first && second) applies = !table.empty() && *first == database && *second == table;
    if (!applies) continue;
    for (std::size_t k = 0; k < items.size(); ++k)
      if (!itemColumnLevel[k]) granted |= privilegeBits(items[k]);
  }
  for (const std::string& role : roles)
    if (!grantees.count(role)) return std::nullopt;
  return granted;
}

}  // namespace vardelo::import
