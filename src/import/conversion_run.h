#pragma once
// The conversion run: replaces the table named after the workbook file, all or nothing, by
// one holding every data row of its active sheet. It runs on whatever thread calls it, with a
// connection of its own, and reports through plain callbacks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "import/conversion_outcome.h"
#include "import/row_inserter.h"
#include "import/sheet_check.h"
#include "import/statements.h"

namespace vardelo::db {
class Connection;
}  // namespace vardelo::db

namespace vardelo::workbook {
class SheetFeed;
class WorkbookKeeper;
}  // namespace vardelo::workbook

namespace vardelo::import {

class FieldList;

// What a run does when the table is there already.
// Empty keeps the table's definition (columns, keys, triggers, grants) and replaces its rows.
enum class IfTableExists { Replace, Add, Stop, Empty };

// The answers to the check's question: end the run with nothing changed, store every row
// with what the server makes of the values, or store the rows that fit and set the others
// aside in a workbook of their own.
enum class CheckAnswer { Stop, ConvertAnyway, SetAside };

struct ConversionInput {
  std::string fileBoxText;           // names the table when `table` is not given
  std::string workbookPath;          // the path last chosen in the open dialog: the file read
  std::optional<std::string> table;  // the table the rows go to; none: named after the file
  std::optional<std::size_t> sheet;  // the worksheet, by its place; none: the active one
  IfTableExists ifExists = IfTableExists::Replace;
  bool cellTitle = true;  // the sheet's first row holds titles
  std::vector<FieldColumn> fields;
  // The sheet's titles as they were when the fields were made from them: a workbook saved
  // again since then stops the run before anything is sent. None: not compared.
  std::optional<std::vector<std::string>> titles;
  InsertLimits limits;
  // Where the window keeps the workbook Browse read; without it the file is read here.
  workbook::WorkbookKeeper* workbooks = nullptr;
  // The workbook being read meanwhile, whose rows go to the server as they are read.
  std::shared_ptr<workbook::SheetFeed> feed;
  // Where rows set aside go (CheckAnswer::SetAside); empty: defaultSetAsidePath() of the
  // workbook. A file of that name already there fails the run.
  std::string setAsidePath;
  // Set aside from the start (vardelo-load's --set-aside), as if the check's question were
  // answered so: also where the check asks nothing, a row the server refuses for its values
  // goes to that workbook.
  bool setAsideChosen = false;
};

// What the run tells its caller as it goes, and asks it. They are called on the run's own
// thread; empty ones are skipped.
struct ConversionEvents {
  // Rows checked of those the run will read, every few hundred rows.
  std::function<void(std::uint64_t checked, std::uint64_t total)> checkProgressed;
  // The table the rows go to is made (beside the user's table, under a name of its own);
  // rows follow.
  std::function<void(const std::string& sideTable)> tableCreated;
  // Rows the server has acknowledged of those the run will store.
  std::function<void(std::uint64_t stored, std::uint64_t total)> rowsStored;
  // Asked with what the check found (values that do not fit, data past the end): true goes
  // on with the run, false ends it before anything is changed. Absent: false.
  std::function<bool(const SheetCheck&)> convertAnyway;
  // The same question with the third answer; asked in place of convertAnyway when given.
  std::function<CheckAnswer(const SheetCheck&)> answerCheck;
  // Read between rows and while the run waits; the caller also interrupts the connection.
  std::function<bool()> cancelled;
  // The outcome, once it is final; told once, before the run drops the table it no longer
  // needs (the one it replaced, or the rows it added from), which the user need not wait for.
  std::function<void(const ConversionOutcome&)> outcomeKnown;
};

// Field rows 1 to n of the list (n at least 1; the blank row of an empty list gives an
// empty name), each with the type that the lookup by name finds.
std::vector<FieldColumn> fieldColumns(const FieldList& list);

// Runs the conversion on the given connection, configured but not necessarily open, and
// says what came of it; nothing escapes. Before anything is changed: the types must parse,
// the names be ones the server takes, the workbook be readable, and every row is checked;
// what does not fit is put to convertAnyway. Then the rows go to a new table beside the old
// one, which takes the old one's place in one rename once every row is stored; an early end
// drops it and leaves the old table as it was. The count reported is what the server
// acknowledged.
ConversionOutcome runConversion(db::Connection& connection, const ConversionInput& input,
                                const ConversionEvents& events);

}  // namespace vardelo::import
