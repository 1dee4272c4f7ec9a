#pragma once
// What a conversion run came to, in types: the window and the command line make their own
// words of it.

#include <QMetaType>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "import/value_warnings.h"
#include "workbook/workbook.h"

namespace vardelo::import {

struct ConversionOutcome {
  enum class Result {
    Succeeded,  // every row stored
    Cancelled,  // the user cancelled; `tableChanged` says whether it came before the drop
    Declined,   // the check found values that do not fit, and the user chose not to go on
    Stopped,    // the table exists and the run was told to stop then; nothing was sent
    Failed,
  };
  // What ended a failed run.
  enum class Failure {
    None,
    Workbook,         // the file could not be read (workbookError says how)
    EmptySheet,       // the sheet holds no cell
    FieldTypes,       // a type that does not parse
    FieldNames,       // a name the server would refuse
    TableName,        // the table's name is one the server would refuse
    MissingColumns,   // adding rows: a field has no column of its name in the table
    CreateRefused,    // the server refused the new table
    Server,           // the server refused a statement (errorCode)
    ConnectionLost,   // the link to the server failed (errorCode is the client's)
    TableChanged,     // another session dropped or emptied the table during the run
    NotATable,        // the name is a view's or a sequence's (objectKind says which)
    Privilege,        // the login lacks a privilege the run needs (missingPrivilege, privilegeUse)
    NoTransactions,   // adding to, or emptying, a table whose engine cannot undo (engine)
    WorkbookChanged,  // the sheet's titles are no longer those the fields were made from
    SetAsideFile,     // the workbook of rows set aside could not be written, or is there already
    Program,          // anything else
  };
  // What a missing privilege was needed for.
  enum class PrivilegeUse {
    SideTable,       // the table every run loads beside the user's, and removes after
    Replace,         // replacing the table: renaming it, or its rows in place
    ReplaceColumns,  // replacing it with other columns, which only a rename does
    Add,
    Empty,
  };

  Result result = Result::Failed;
  Failure failure = Failure::None;
  std::string table;
  std::string database;
  // Whether the table was replaced by the run's new one: until the swap at the end, the old
  // table (if any) stays whole, and an early end leaves it as it was.
  bool tableChanged = false;
  // Whether the run reached the server (so that anything could have been changed).
  bool serverReached = false;
  // Whether a table of that name was there before the run, as far as the run could ask.
  bool tableExisted = false;
  // The swap was made on the server by copying, for a user who may not rename tables.
  bool rebuiltOnServer = false;
  // The rows were added to the table that was there, rather than replacing it.
  bool rowsAdded = false;
  // The table that was there was emptied first: it kept its definition, and holds the rows.
  bool tableEmptied = false;
  // Replaced by the field list's table: the indexes (beyond LUP's) and triggers of the old
  // table, which did not come along.
  unsigned int oldIndexes = 0;
  unsigned int oldTriggers = 0;
  // Side tables of earlier runs that this run could not remove; they block nothing.
  std::vector<std::string> leftoversKept;
  // The rows the run will store (known once the check has run), and those the server
  // acknowledged: stored, whatever happened later.
  std::uint64_t expectedRows = 0;
  std::uint64_t storedRows = 0;
  // The rows in the table when the run ended (the new table after the swap, else the old
  // one), as the server counted or acknowledged them; nothing when it could not be asked or
  // there is none.
  std::optional<std::uint64_t> rowsInTable;
  // Rows that did not fit and went to a workbook of their own (the path) in place of the
  // table; told only of a run that changed the table.
  std::uint64_t rowsSetAside = 0;
  std::string setAsideFile;
  // Values the server changed while storing them, and the first of them.
  std::uint64_t changedValues = 0;
  std::optional<ValueWarning> firstWarning;
  // For a failure: the workbook's kind of fault, the server's or the client's error number,
  // and the message (the server's own words for a refused statement).
  std::optional<workbook::WorkbookErrorKind> workbookError;
  unsigned int errorCode = 0;
  std::string message;
  // NotATable: "VIEW", "SEQUENCE". Privilege: the privilege and the login ("u@h").
  // NoTransactions: the table's engine. WorkbookChanged: the sheet's titles as it is now,
  // and those the fields were made from.
  std::string objectKind;
  std::string missingPrivilege;
  PrivilegeUse privilegeUse = PrivilegeUse::SideTable;
  std::string login;
  std::string engine;
  std::vector<std::string> titlesNow;
  std::vector<std::string> titlesBefore;

  bool succeeded() const { return result == Result::Succeeded; }
};

}  // namespace vardelo::import

Q_DECLARE_METATYPE(vardelo::import::ConversionOutcome)
