// The window's words for what a conversion reports: the check's question, the closing box.
#include <gtest/gtest.h>
#include <QApplication>
#include <QProgressBar>
#include <chrono>
#include <thread>

#include "app/progress_display.h"
#include "texts/conversion_texts.h"
#include "import/column_type.h"
#include "import/sheet_check.h"
#include "scripted_dialogs.h"
#include "workbook/workbook.h"

using vardelo::texts::ClosingBox;
using vardelo::import::ConversionOutcome;

namespace {

// The trailing slash is part of the path: checkOf appends a bare file name to this with +, which
// also needs the left side to be a std::string.
const std::string kFixtures = VARDELO_SOURCE_DIR "/tests/import/fixtures/";

// Runs the real sheet check on a fixture, so checkNotice is tested with a check made from a
// workbook and not one filled in by hand. Fields pair with columns by position, the first with
// column A. Their names need not match the sheet's titles, as the field "x" for column C below
// shows.
vardelo::import::SheetCheck checkOf(const char* file, bool cellTitle,
                                    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<vardelo::import::TableColumn> columns;
  // The type must be a text that parseColumnType accepts, because its result is dereferenced at
  // once.
  for (const auto& [name, type] : fields) columns.push_back({name, *vardelo::import::parseColumnType(type)});
  const auto book = vardelo::workbook::Workbook::open(kFixtures + file);
  return vardelo::import::checkSheet(book->sheet(), cellTitle, columns, {});
}

}  // namespace

// The 40 misfits are the names: "row 2" has 5 characters where CHAR(3) takes 3, while the Ids are
// small enough for TINYINT. The first one is in row 2 because row 1 holds the titles.
TEST(ConversionTexts, TheCheckAsksWithTheFirstMisfitsAndWhatLiesBeyondTheEnd) {
  const QStringList lines =
      vardelo::texts::checkNotice(checkOf("run_forty_rows.xls", true, {{"Id", "TINYINT"}, {"Name", "CHAR(3)"}}))
          .split('\n');
  // One heading and ten listed misfits make 11 lines, so the notice ends without a line break or a
  // word on the other 30. This is an ASSERT because the lines below index into the list.
  ASSERT_EQ(lines.size(), 11);
  EXPECT_EQ(lines[0], "40 values do not fit their fields' types; the first 10:");
  EXPECT_EQ(lines[1], "Row 2, \"Name\": \"row 2\" as CHAR(3): more than 3 characters");

  struct Case {
    const char* file;
    // True takes the sheet's first row as titles, false as a row of data.
    bool cellTitle;
    std::vector<std::pair<std::string, std::string>> fields;
    QString notice;
  };
  // These sheets have no misfits, so the notice speaks of the end alone. In run_gap_in_a.xls rows
  // 2 and 3 convert, row 4 ends the run and row 5 is the 1 row left below. A sheet that is read to
  // its end gives an empty notice.
  const std::vector<Case> cases = {
      {"run_gap_in_a.xls",
       true,
       {{"Name", "TEXT"}, {"Age", "INT"}},
       "The conversion stops at row 4, whose cell A is empty: 1 row below it will not be converted."},
      {"run_four_rows.xls", true, {{"Name", "TEXT"}, {"Age", "INT"}}, ""},
      {"scan_gap.xls",
       false,
       {{"A", "TEXT"}, {"B", "TEXT"}},
       "Column C has no title: 1 column titled to the right of it will not be converted."},
      // A title merged over B1:C1: column C's own values are left out too.
      {"scan_merged_title.xls",
       true,
       {{"Name", "TEXT"}, {"Group", "TEXT"}},
       "Column C has no title: its values and 1 column titled to the right of it will not be converted."},
      // A field for column C takes its values; only D is left.
      {"scan_merged_title.xls",
       true,
       {{"Name", "TEXT"}, {"Group", "TEXT"}, {"x", "TEXT"}},
       "Column C has no title: 1 column titled to the right of it will not be converted."},
  };
  for (const Case& c : cases) {
    // scan_merged_title.xls comes twice under the same trace; the expected notice in the failure
    // tells which case it was.
    SCOPED_TRACE(c.file);
    EXPECT_EQ(vardelo::texts::checkNotice(checkOf(c.file, c.cellTitle, c.fields)), c.notice);
  }
}

// Fills in ConversionOutcome by hand, without a server or a window, and compares the box that
// closingBox makes of it. The lambda sets what the cases share, and the named outcomes below it
// add the fields that select a special wording. A case thus shows which fields its words depend
// on.
TEST(ConversionTexts, EachEndHasItsBox) {
  // reached: the run reached the server; inTable: the table's rows at the end, if any.
  auto outcome = [](ConversionOutcome::Result result, ConversionOutcome::Failure failure, bool reached,
                    std::optional<std::uint64_t> inTable, std::string message = {}) {
    ConversionOutcome o;
    o.result = result;
    o.failure = failure;
    // The backquote in the name shows that the texts quote it as SQL does, doubled: `orders``x`.
    o.table = "orders`x";
    o.serverReached = reached;
    // Only a success counts as a change; the other results must be able to say that nothing was
    // changed.
    o.tableChanged = result == ConversionOutcome::Result::Succeeded;
    // No row count is taken to mean no table. An outcome where the two differ has to set
    // tableExisted itself afterwards, as serverGone and copied do.
    o.tableExisted = inTable.has_value();
    // Kept apart from rowsInTable so that a mix-up shows: a success with 40 rows in the table must
    // still say 12, the rows this run stored.
    o.storedRows = 12;
    o.rowsInTable = inTable;
    o.message = std::move(message);
    return o;
  };
  using R = ConversionOutcome::Result;
  using F = ConversionOutcome::Failure;
  // The 12 here is rowsInTable, not storedRows, so this ending fits only outcomes made with
  // inTable 12. The MyISAM case has 3 rows and spells out its own.
  const QString kept = "\n\nNothing was changed: the table `orders``x` still holds its 12 rows.";
  ConversionOutcome changedValues = outcome(R::Succeeded, F::None, true, 40);
  changedValues.changedValues = 3;
  // An empty field name leaves the field out: the text goes from "sheet row 7" straight to the
  // server's message. With 3 changes it also says "the first".
  changedValues.firstWarning = vardelo::import::ValueWarning{7, "", "Truncated incorrect DOUBLE value: 'x'"};
  ConversionOutcome oneChanged = outcome(R::Succeeded, F::None, true, 40);
  oneChanged.changedValues = 1;
  oneChanged.firstWarning = vardelo::import::ValueWarning{5, "Zip", "Data truncated for column 'Zip' at row 1"};
  ConversionOutcome serverGone =
      outcome(R::Failed, F::ConnectionLost, true, std::nullopt, "SQL Error: Lost connection");
  // The table was there, but its rows could not be counted. The text then says it is as it was
  // before the run, without a figure; with tableExisted false it would be the case where no table
  // was created.
  serverGone.tableExisted = true;
  ConversionOutcome rebuilt = outcome(R::Succeeded, F::None, true, 4);
  rebuilt.rebuiltOnServer = true;
  ConversionOutcome copied = rebuilt;
  // The same rebuild without an earlier table: nothing was replaced, so the words change from
  // "replaced in place" to "made by a copy".
  copied.tableExisted = false;
  ConversionOutcome replacedWithExtras = outcome(R::Succeeded, F::None, true, 40);
  // Two and one, so that plural and singular are both seen in one sentence: "2 indexes and 1
  // trigger".
  replacedWithExtras.oldIndexes = 2;
  replacedWithExtras.oldTriggers = 1;
  replacedWithExtras.leftoversKept = {"orders`x~new~0badc0de"};
  ConversionOutcome emptied = outcome(R::Succeeded, F::None, true, 12);
  emptied.tableEmptied = true;
  ConversionOutcome view = outcome(R::Failed, F::NotATable, true, 3);
  view.objectKind = "VIEW";
  ConversionOutcome noAlter = outcome(R::Failed, F::Privilege, true, 12);
  noAlter.missingPrivilege = "ALTER";
  noAlter.login = "clerk@%";
  // The use, not the privilege's name alone, selects the reason given, here with the hint at the
  // choice that needs no ALTER.
  noAlter.privilegeUse = ConversionOutcome::PrivilegeUse::ReplaceColumns;
  // Takes over the login and the 12 rows; the privilege and its use are then set together, since
  // the sentence is built from both.
  ConversionOutcome noDrop = noAlter;
  noDrop.missingPrivilege = "DROP";
  noDrop.privilegeUse = ConversionOutcome::PrivilegeUse::SideTable;
  ConversionOutcome myisam = outcome(R::Failed, F::NoTransactions, true, 3);
  myisam.engine = "MyISAM";
  ConversionOutcome resaved = outcome(R::Failed, F::WorkbookChanged, false, std::nullopt);
  // The titles are listed with commas in the order given. The server was not reached, so the text
  // says "Nothing was sent" and has no ending about the table.
  resaved.titlesNow = {"Date", "Region"};
  resaved.titlesBefore = {"Total", "Count"};
  ConversionOutcome added = outcome(R::Succeeded, F::None, true, 52);
  added.rowsAdded = true;
  // rowsAdded is not set here, so the first line stays "12 rows in" although the table holds 52.
  ConversionOutcome movedChange = outcome(R::Succeeded, F::None, true, 52);
  movedChange.changedValues = 1;
  // Row 0 stands for no sheet row; the text then begins with the field.
  movedChange.firstWarning = vardelo::import::ValueWarning{0, "Zip", "Data truncated for column 'Zip' at row 3"};
  struct Case {
    const char* what;
    ConversionOutcome outcome;
    ClosingBox::Kind kind;
    QString text;
  };
  // The ending about the table depends on serverReached: a cancel before that is just "User
  // abort!". A refused create shows the server's message alone although the server was reached.
  // "The file is damaged" gains a full stop, while the server's messages stay as they came.
  const std::vector<Case> cases = {
      {"success", outcome(R::Succeeded, F::None, true, 40), ClosingBox::Kind::Information, "Conversion successful! 12 rows in `orders``x`."},
      {"values changed", changedValues, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe server changed 3 values; the first: sheet row 7: Truncated incorrect DOUBLE "
       "value: 'x'"},
      {"one value changed", oneChanged, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe server changed 1 value: sheet row 5, field \"Zip\": Data truncated for column "
       "'Zip' at row 1"},
      {"declined", outcome(R::Declined, F::None, false, std::nullopt), ClosingBox::Kind::None, ""},
      {"cancelled before the drop", outcome(R::Cancelled, F::None, false, std::nullopt), ClosingBox::Kind::Information,
       "User abort!"},
      {"cancelled after it", outcome(R::Cancelled, F::None, true, 12), ClosingBox::Kind::Information,
       "User abort!" + kept},
      {"cancelled, no table before", outcome(R::Cancelled, F::None, true, std::nullopt), ClosingBox::Kind::Information,
       "User abort!\n\nNothing was changed: no table `orders``x` was created."},
      {"refused create", outcome(R::Failed, F::CreateRefused, true, std::nullopt, "SQL Error: Row size too large"),
       ClosingBox::Kind::Plain, "SQL Error: Row size too large"},
      {"workbook", outcome(R::Failed, F::Workbook, false, std::nullopt, "The file is damaged"), ClosingBox::Kind::Error,
       "The file is damaged."},
      {"refused row", outcome(R::Failed, F::Server, true, 12, "SQL Error: Data too long for column 'Code' at row 1"),
       ClosingBox::Kind::Error, "SQL Error: Data too long for column 'Code' at row 1" + kept},
      {"server gone", serverGone, ClosingBox::Kind::Error,
       "SQL Error: Lost connection\n\nNothing was changed: the table `orders``x` is as it was before the run."},
      {"table changed", outcome(R::Failed, F::TableChanged, true, 12), ClosingBox::Kind::Error,
       "The server confirmed 12 rows, but the new table is no longer the one this run made: another session "
       "dropped or changed it during the run." +
           kept},
      {"a figure grouped", [&] {
         ConversionOutcome o = outcome(R::Succeeded, F::None, false, std::nullopt);
         // Large enough to need a separator: 60000 must read 60,000.
         o.storedRows = 60000;
         return o;
       }(),
       ClosingBox::Kind::Information, "Conversion successful! 60,000 rows in `orders``x`."},
      {"rows added", added, ClosingBox::Kind::Information,
       "Conversion successful!\n12 rows added; the table `orders``x` now holds 52 rows."},
      // A value changed as the rows moved into the table: the server names no sheet row.
      {"changed as added", movedChange, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe server changed 1 value: field \"Zip\": Data truncated for column 'Zip' at row 3"},
      {"stopped", outcome(R::Stopped, F::None, true, 12), ClosingBox::Kind::Information,
       "The table `orders``x` exists; nothing was changed."},
      {"field without a column",
       outcome(R::Failed, F::MissingColumns, true, 12, "The table `orders``x` has no column for the field \"Town\"."),
       ClosingBox::Kind::Error, "The table `orders``x` has no column for the field \"Town\"." + kept},
      {"rows replaced in place", rebuilt, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe table's rows were replaced in place, because this user may not rename tables."},
      {"made by a copy", copied, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe table was made by a copy on the server, because this user may not rename tables."},
      {"replaced, with what did not come along", replacedWithExtras, ClosingBox::Kind::Information,
       "Conversion successful! 12 rows in `orders``x`.\nThe old table's 2 indexes and 1 trigger were not carried over.\n\nA table left by an "
       "earlier run remains, which this login may not remove: `orders``x~new~0badc0de`."},
      {"emptied", emptied, ClosingBox::Kind::Information,
       "Conversion successful!\nThe table `orders``x` was emptied and now holds 12 rows, with its columns, keys and "
       "triggers."},
      {"a view", view, ClosingBox::Kind::Error,
       "`orders``x` is a view, not a table: rows go only into a table. Nothing was changed."},
      {"no ALTER, other columns", noAlter, ClosingBox::Kind::Error,
       "The login clerk@% lacks the ALTER privilege, which replacing the table `orders``x` by one of other columns "
       "needs (\"Empty it and add the rows\" keeps its columns and needs no ALTER)." +
           kept},
      {"no DROP", noDrop, ClosingBox::Kind::Error,
       "The login clerk@% lacks the DROP privilege, which every run needs for the table it loads beside yours and "
       "removes after." +
           kept},
      {"no transactions", myisam, ClosingBox::Kind::Error,
       "The table `orders``x` is stored by the MyISAM engine, which cannot undo a change half made, so its rows cannot "
       "be added to or replaced all or nothing. \"Replace it\" makes a new table; ALTER TABLE `orders``x` "
       "ENGINE=InnoDB converts it.\n\nNothing was changed: the table `orders``x` still holds its 3 rows."},
      {"workbook saved again", resaved, ClosingBox::Kind::Error,
       "The workbook changed since it was read: its titles are now Date, Region, where the fields were made from "
       "Total, Count. Nothing was sent. Read it again?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ClosingBox box = vardelo::texts::closingBox(c.outcome);
    EXPECT_EQ(box.kind, c.kind);
    EXPECT_EQ(box.text, c.text);
  }
}

// Unlike the closing box, the status texts leave their figures ungrouped, and they begin with a
// blank.
TEST(ConversionTexts, ProgressSaysHowFarAndHowLongIsLeft) {
  EXPECT_EQ(vardelo::texts::storedStatus(22262, 200000), " Record append: 22262 of 200000");
  EXPECT_EQ(vardelo::texts::checkingStatus(256, 60000), " Checking row: 256 of 60000");
  struct Case {
    double elapsed;
    std::uint64_t done, total;
    QString left;
  };
  // The time left is elapsed * (total - done) / done. 100 of 1000 in 10 s leaves 90 s, shown as 2
  // min; 10 of 1000 in 80 s leaves 7920 s, which is 2.2 h. 999 of 1000 leaves 0.004 s but still
  // reads 1 s, and finished work gives no text.
  const std::vector<Case> cases = {
      {1.0, 500, 1000, ""},  // the first seconds say little
      {4.0, 0, 1000, ""},    // nothing done: no rate yet
      {4.0, 1000, 1000, ""},
      {4.0, 500, 1000, "about 4 s left"},
      {4.0, 999, 1000, "about 1 s left"},
      {10.0, 100, 1000, "about 2 min left"},
      {80.0, 10, 1000, "about 2.2 h left"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vardelo::app::timeLeftText(c.elapsed, c.done, c.total), c.left) << c.elapsed << " " << c.done;
}

// A screen reader finds the time left in the bar's accessible description, which the painted
// text alone would keep from it; the end of the work takes it away.
TEST(ConversionTexts, TheTimeLeftIsInTheAccessibilityTree) {
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static. The name is an array because argv needs writable characters.
  static int argc = 1;
  static char name[] = "conversion_texts_test";
  static char* argv[] = {name, nullptr};
  // Widgets need an application first, and a process may have only one, so one that exists is
  // used. It is not deleted here and outlives the test.
  if (!QApplication::instance()) new QApplication(argc, argv);
  QProgressBar bar;
  // Declared after the bar it points to, so it is destroyed before it.
  vardelo::app::ProgressDisplay progress(&bar);
  progress.start();
  // Real time has to pass, because the first seconds give no estimate. Half the work done after
  // about 3.2 s then leaves about as long again; the exact figure depends on the machine, so only
  // the start and end of the text are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(3200));
  progress.show(500, 1000);
  EXPECT_TRUE(bar.accessibleDescription().startsWith("about ")) << bar.accessibleDescription().toStdString();
  EXPECT_TRUE(bar.accessibleDescription().endsWith(" left"));
  progress.clear();
  EXPECT_EQ(bar.accessibleDescription(), "");
}
