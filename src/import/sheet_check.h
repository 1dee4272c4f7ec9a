#pragma once
// The check before a run drops anything: the field names as the server will judge them, and
// every value of the rows the run will insert against its field's type.

#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "import/cell_value.h"
#include "import/checked_rows.h"
#include "import/statements.h"
#include "import/value_fit.h"
#include "workbook/workbook.h"

namespace vardelo::import {

// Field names that the server would refuse; what() names each with its fault, one a line.
class FieldNameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws FieldNameError for names that are empty, end in a blank, tab or line break, hold
// the character 0 or one beyond the first 65,536 (an emoji), are longer than 64 characters,
// repeat another name without regard to case, or are `LUP`.
void checkFieldNames(const std::vector<FieldColumn>& fields);
// Throws FieldNameError for a table name that is empty, ends in a blank, tab or line break,
// holds a character a name cannot hold, or is longer than 64 characters.
void checkTableName(const std::string& table);

// Sheets with at least this many rows of data are checked, or summed up for their types, by
// two threads, each over half of the rows: the work is mostly rendering, and the second core
// would otherwise idle.
constexpr std::uint32_t kTwoThreadsFrom = 10000;

// The rows a run inserts: from the first data row on, up to the first later row whose
// column A is blank; an empty first data row is read but gives no row.
std::uint32_t firstDataRow(bool cellTitle);
bool endsData(const workbook::Sheet& sheet, std::uint32_t row);
bool holdsNothing(const workbook::Sheet& sheet, std::uint32_t row, std::uint32_t columnCount);

struct UnfitValue {
  std::uint32_t sheetRow = 0;
  std::string field;
  std::string displayedText;
  std::string type;  // as the create writes it
  std::string reason;
};

struct SheetCheck {
  static constexpr std::size_t kListed = 10;
  // Rows already stored in the new table when the run asks whether to go on.
  std::uint64_t storedRows = 0;
  std::uint64_t unfitCount = 0;
  std::uint64_t unfitRows = 0;  // the rows holding them: those "Store the rows that fit" sets aside
  std::vector<UnfitValue> firstUnfit;  // up to kListed, in sheet order
  std::uint32_t endRow = 0;            // the row whose blank column A ends the data
  std::uint32_t rowsBeyondEnd = 0;     // rows below endRow that hold something
  std::uint32_t endColumn = 0;         // the first column of row 1 without a value
  std::uint32_t columnsBeyondEnd = 0;  // columns right of endColumn with a value in row 1
  bool endColumnLeftOut = false;       // endColumn is past the fields and holds values
  bool cancelled = false;

  bool clean() const { return unfitCount == 0 && rowsBeyondEnd == 0 && columnsBeyondEnd == 0 && !endColumnLeftOut; }
};

// What the rows checked so far gave: how many values do not fit, and the first of them.
struct CheckFindings {
  std::uint64_t unfitCount = 0;
  std::uint64_t unfitRows = 0;
  std::vector<UnfitValue> firstUnfit;  // up to SheetCheck::kListed, in sheet order

  void add(const CheckFindings& later);
};

// Where the rows a run reads end, and what lies beyond that it will not reach: rows below
// the blank in column A that hold something, and titled columns right of the first
// untitled one beyond the fields.
struct DataBounds {
  std::uint32_t endRow = 0;
  std::uint32_t rowsBeyondEnd = 0;
  std::uint32_t endColumn = 0;
  std::uint32_t columnsBeyondEnd = 0;
  // The untitled column is past the fields and has values of its own (under a title merged
  // over it from the left, say), which are left out too.
  bool endColumnLeftOut = false;
};
DataBounds dataBounds(const workbook::Sheet& sheet, bool cellTitle, std::uint32_t columnCount);

// Renders one row as the run sends it, and checks each value against its column's type.
class RowChecker {
 public:
  RowChecker(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns, std::uint32_t firstRow,
             TimestampRange timestamps = {});
  // The row's values, with the values that do not fit added to `found`; nothing for an empty
  // first data row, which gives no row. The values stay until the next call.
  const std::vector<SqlValue>* check(std::uint32_t row, CheckFindings& found);
  // The same findings without the values, for a check that keeps none: only the cells the
  // row holds are read, as every empty cell of a column gives the same value. A sheet of a
  // few cells may have thousands of fields and a million rows.
  void count(std::uint32_t row, CheckFindings& found);

 private:
  void judge(std::uint32_t row, std::uint32_t column, const SqlValue& value, CheckFindings& found) const;

  const workbook::Sheet& sheet_;
  const std::vector<TableColumn>& columns_;
  std::uint32_t firstRow_;
  workbook::DateSystem dates_;
  std::vector<std::string> typeTexts_;
  std::vector<SqlValue> values_;
  std::vector<bool> emptyUnfit_;  // by column: an empty cell does not fit its type
  std::uint32_t emptyUnfitColumns_ = 0;
  TimestampRange timestamps_;
};

// What the check tells its caller as it goes, and asks it; empty hooks are skipped.
struct CheckHooks {
  // Rows checked of the rows the run will read, every few hundred rows.
  std::function<void(std::uint64_t checked, std::uint64_t total)> progressed;
  std::function<bool()> cancelled;
};

// Reads every row the run will insert, as the value rules will send each cell, and checks
// it against its column's type; the values go to `kept` where one is given. Reports its
// progress and hears Cancel every few hundred rows; stops when cancelled.
SheetCheck checkSheet(const workbook::Sheet& sheet, bool cellTitle, const std::vector<TableColumn>& columns,
                      const CheckHooks& hooks, CheckedRows* kept = nullptr);

}  // namespace vardelo::import
