#pragma once
// The conversion run: drops and re-creates the table named after the workbook file and
// inserts every data row of its active sheet.

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "import/row_inserter.h"
#include "import/statements.h"

namespace vardelo::db {
class Connection;
class Query;
}  // namespace vardelo::db

namespace vardelo::workbook {
class WorkbookKeeper;
}  // namespace vardelo::workbook

namespace vardelo::import {

class FieldList;

struct ConversionInput {
  std::string fileBoxText;   // names the table
  std::string workbookPath;  // the path last chosen in the open dialog: the file read
  bool cellTitle = true;     // the sheet's first row holds titles
  std::vector<FieldColumn> fields;
  InsertLimits limits;
  // Where the window keeps the workbook Browse read; without it the file is read here.
  workbook::WorkbookKeeper* workbooks = nullptr;
};

// What the run needs of the window.
struct ConversionHooks {
  std::function<void()> processEvents;               // let pending window events run
  std::function<bool()> cancelled;                   // the cancel flag
  std::function<void(const QString&)> setStatus;     // the status panel
  std::function<void(const QString&)> plainMessage;  // a failed create
  std::function<void(const QString&)> information;   // the closing box, with a second line
                                                     // when the server changed values
  // Asked with what the check found (values that do not fit, data past the end); true goes
  // on with the run, false ends it before anything is sent.
  std::function<bool(const QString&)> convertAnyway;
};

// Field rows 1 to n of the list (n at least 1; the blank row of an empty list gives an
// empty name), each with the type that the lookup by name finds.
std::vector<FieldColumn> fieldColumns(const FieldList& list);

// Runs the conversion. A type that does not parse throws FieldTypeError, a name the server
// would refuse FieldNameError, a workbook that cannot be read WorkbookError, all before
// anything is sent. Then every row is checked, and what does not fit is put to
// convertAnyway, before the drop. A failed drop is ignored; a failed create is shown as a
// plain message and ends the run. Other failures are thrown, after the workbook has been
// closed.
void runConversion(db::Connection& connection, db::Query& query, const ConversionInput& input,
                   const ConversionHooks& hooks);

}  // namespace vardelo::import
