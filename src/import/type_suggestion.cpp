#include "import/type_suggestion.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <string_view>

#include "import/cell_value.h"
#include "import/sheet_check.h"
#include "import/value_fit.h"
#include "workbook/workbook.h"

namespace vardelo::import {

namespace {

using workbook::TypedCell;

// The candidates of each kind of column, narrowest first; all are pick list entries. Each
// takes every value that a narrower one of its list takes: the check of a value stops at the
// first candidate that takes it.
const std::vector<std::string> kWholeTypes = {"TINYINT", "SMALLINT", "MEDIUMINT", "INTEGER", "BIGINT", "DOUBLE"};
const std::vector<std::string> kDateTypes = {"DATE", "DATETIME"};
const std::vector<std::string> kTextTypes = {"CHAR(1)",      "CHAR(3)",      "CHAR(5)",     "VARCHAR(8)",
                                             "VARCHAR(15)",  "VARCHAR(30)",  "VARCHAR(50)", "VARCHAR(80)",
                                             "VARCHAR(150)", "VARCHAR(250)", "TEXT"};

// Whether a cell gives both types the same value: texts take the shown text, and numbers
// the number (but YEAR, which takes a date's year); dates and times depend on the type.
bool readAlike(const ColumnType& a, const ColumnType& b) {
  if (a.family != b.family || a.keyword == "YEAR" || b.keyword == "YEAR") return false;
  return a.family == TypeFamily::Text || a.family == TypeFamily::Integer || a.family == TypeFamily::Real;
}

// The candidates of one kind that every value so far fits: those from the narrowest that
// has taken each value on.
class Candidates {
 public:
  explicit Candidates(const std::vector<std::string>& names) {
    for (const std::string& name : names) types_.push_back({name, *parseColumnType(name), true});
  }
  // Rules out the candidates too narrow for the value; value is what the cell gives a type.
  template <typename ValueOf>
  void admit(const ValueOf& valueOf) {
    // Candidates that read a cell alike share its value, which is made once.
    std::optional<SqlValue> value;
    const ColumnType* madeFor = nullptr;
    for (; narrowest_ < types_.size(); ++narrowest_) {
      const ColumnType& type = types_[narrowest_].type;
      if (!madeFor || !readAlike(*madeFor, type)) {
        value = valueOf(type);
        madeFor = &type;
      }
      if (!unfitReason(type, *value) && storesWhole(type, *value)) return;
    }
  }
  // What the candidates of another part of the column's rows have ruled out.
  void merge(const Candidates& other) { narrowest_ = std::max(narrowest_, other.narrowest_); }
  void rule(const std::string& name) {
    for (Candidate& c : types_)
      if (c.name == name) c.fits = false;
  }
  std::optional<std::string> first() const {
    for (std::size_t i = narrowest_; i < types_.size(); ++i)
      if (types_[i].fits) return types_[i].name;
    return std::nullopt;
  }

 private:
  struct Candidate {
    std::string name;
    ColumnType type;
    bool fits;  // not ruled out by name
  };
  std::vector<Candidate> types_;
  std::size_t narrowest_ = 0;
};

struct ColumnSummary {
  bool anyValue = false;
  bool allBooleans = true;
  bool allNumbers = true;  // numbers and booleans, none shown as a date
  bool allDates = true;    // numbers shown as dates, each with a day
  bool anyTimeOfDay = false;
  bool trailingBlank = false;  // CHAR drops trailing blanks
  Candidates numbers{kWholeTypes};
  Candidates dates{kDateTypes};
  Candidates texts{kTextTypes};

  // What another part of the column's rows gave.
  void merge(const ColumnSummary& other) {
    anyValue = anyValue || other.anyValue;
    allBooleans = allBooleans && other.allBooleans;
    allNumbers = allNumbers && other.allNumbers;
    allDates = allDates && other.allDates;
    anyTimeOfDay = anyTimeOfDay || other.anyTimeOfDay;
    trailingBlank = trailingBlank || other.trailingBlank;
    numbers.merge(other.numbers);
    dates.merge(other.dates);
    texts.merge(other.texts);
  }
};

// Adds what one row's cells say of their columns.
// Only the cells the row holds are looked at: an empty one says nothing of its column.
void summarizeRow(const workbook::Sheet& sheet, std::uint32_t row, workbook::DateSystem dates,
                  std::vector<ColumnSummary>& columns) {
  for (std::uint32_t k = sheet.nextColumn(row, 1); k != 0 && k <= columns.size(); k = sheet.nextColumn(row, k + 1)) {
    ColumnSummary& s = columns[k - 1];
    SheetCell cell;
    cell.typed = sheet.typedCell(row, k);
    // Blanks become NULL in typed columns, and errors too: neither decides the type.
    if (cell.typed.kind == TypedCell::Kind::Empty) continue;
    cell.displayedText = sheet.displayedText(row, k);
    const auto value = [&](const ColumnType& type) { return valueForColumn(type, cell, dates); };
    if (cell.typed.kind == TypedCell::Kind::Error) {
      // A text column gets the error's text (#DIV/0!), which its width must take.
      s.texts.admit(value);
      continue;
    }
    s.anyValue = true;
    if (cell.typed.kind == TypedCell::Kind::Text) cell.text = sheet.valueText(row, k);
    const bool isNumber = cell.typed.kind == TypedCell::Kind::Number;
    s.allBooleans = s.allBooleans && cell.typed.kind == TypedCell::Kind::Boolean;
    s.allNumbers = s.allNumbers && (cell.typed.kind == TypedCell::Kind::Boolean ||
                                    (isNumber && !cell.typed.dateFormatted && showsOnlyTheNumber(cell.displayedText)));
    // A time without a day has no pick list type but a text.
    s.allDates = s.allDates && isNumber && cell.typed.dateFormatted && std::floor(cell.typed.number) != 0;
    if (s.allNumbers) s.numbers.admit(value);
    if (s.allDates) {
      s.anyTimeOfDay = s.anyTimeOfDay || cell.typed.number != std::floor(cell.typed.number);
      s.dates.admit(value);
    }
    s.trailingBlank = s.trailingBlank || (!cell.displayedText.empty() && cell.displayedText.back() == ' ');
    s.texts.admit(value);
  }
}

bool isCurrency(std::string_view text, std::size_t i, std::size_t& length) {
  for (std::string_view symbol : {"$", "\xE2\x82\xAC", "\xC2\xA3", "\xC2\xA5"}) {  // $ € £ ¥
    if (text.substr(i, symbol.size()) == symbol) {
      length = symbol.size();
      return true;
    }
  }
  return false;
}

}  // namespace

bool showsOnlyTheNumber(const std::string& displayedText) {
  const std::string_view text = displayedText;
  bool digitSeen = false, leadingZero = false, exponent = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    std::size_t length = 1;
    if (c >= '0' && c <= '9') {
      // A zero that starts the digits and is followed by another digit is a kept leading zero.
      if (!digitSeen && c == '0' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') leadingZero = true;
      digitSeen = true;
    } else if (c == ',') {
      if (!digitSeen || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') return false;
    } else if (c == '.') {
      digitSeen = true;  // digits after the point are no leading zeros
    } else if ((c == 'E' || c == 'e') && digitSeen && !exponent) {
      exponent = true;
      if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) ++length;
    } else if (c == '-' || c == '+') {
      if (digitSeen) return false;
    } else if (c == '(' || c == ')' || c == '%' || c == ' ') {
    } else if (!isCurrency(text, i, length)) {
      return false;
    }
    i += length;
  }
  return digitSeen && !leadingZero;
}

std::vector<std::optional<std::string>> suggestTypes(const workbook::Sheet& sheet, bool cellTitle,
                                                     std::uint32_t columnCount,
                                                     const std::function<void(std::uint32_t row)>& waitForRow) {
  std::vector<ColumnSummary> columns(columnCount);
  const workbook::DateSystem dates = sheet.dateSystem();
  const std::uint32_t firstRow = firstDataRow(cellTitle);
  auto summarize = [&](std::uint32_t row, std::vector<ColumnSummary>& into) {
    if (row != firstRow || !holdsNothing(sheet, row, columnCount)) summarizeRow(sheet, row, dates, into);
  };
  if (waitForRow) {
    // A sheet still being read: each row as it comes.
    std::uint32_t row = firstRow;
    waitForRow(row);
    do {
      summarize(row, columns);
      waitForRow(++row);
    } while (!endsData(sheet, row));
  } else {
    std::uint32_t end = firstRow;
    do ++end;
    while (!endsData(sheet, end));
    std::uint32_t middle = end;
    std::vector<ColumnSummary> later;
    std::exception_ptr laterFailure;
    std::thread laterHalf;
    if (end - firstRow >= kTwoThreadsFrom) {
      middle = firstRow + (end - firstRow) / 2;
      later.resize(columnCount);
      laterHalf = std::thread([&, middle, end] {
        try {
          for (std::uint32_t row = middle; row < end; ++row) summarize(row, later);
        } catch (...) { laterFailure = std::current_exception(); }
      });
    }
    std::exception_ptr failure;
    try {
      for (std::uint32_t row = firstRow; row < middle; ++row) summarize(row, columns);
    } catch (...) { failure = std::current_exception(); }
    if (laterHalf.joinable()) laterHalf.join();
    if (failure) std::rethrow_exception(failure);
    if (laterFailure) std::rethrow_exception(laterFailure);
    for (std::size_t k = 0; k < later.size(); ++k) columns[k].merge(later[k]);
  }

  std::vector<std::optional<std::string>> types;
  for (ColumnSummary& s : columns) {
    std::optional<std::string> type;
    if (!s.anyValue) {
    } else if (s.allBooleans) {
      type = "TINYINT";
    } else if (s.allNumbers) {
      type = s.numbers.first();
    } else if (s.allDates) {
      if (s.anyTimeOfDay) s.dates.rule("DATE");
      type = s.dates.first();
    }
    if (s.anyValue && !type) {
      if (s.trailingBlank)
        for (const char* name : {"CHAR(1)", "CHAR(3)", "CHAR(5)"}) s.texts.rule(name);
      // Beyond TEXT the check will say so; TEXT is still the nearest of the list.
      type = s.texts.first().value_or("TEXT");
    }
    types.push_back(type);
  }
  return types;
}

}  // namespace vardelo::import
