// What vardelo-load makes of each end of a run, without a server: the exit status and the
// JSON its page gives for every result and every kind of failure.

#include <gtest/gtest.h>
#include <QJsonObject>

#include <optional>

#include "tools/load_outcome.h"

namespace {

using Outcome = vardelo::import::ConversionOutcome;
using R = Outcome::Result;
using F = Outcome::Failure;

// Each run had 83,319 rows acknowledged in its side table, and found 40 rows in the table at
// its end where it could count them; the JSON says what the user's table got and holds.
TEST(LoadOutcome, EachEndHasTheStatusAndTheCountsItsPageGives) {
  struct Case {
    R result;
    F failure;
    bool tableChanged;  // the run put its rows in the table's place
    std::optional<std::uint64_t> rowsInTable;
    int status;
    const char* outcome;
    qint64 rowsStored;
  };
  const Case cases[] = {
      {R::Succeeded, F::None, true, 83319, 0, "stored", 83319},
      {R::Cancelled, F::None, false, 40, 130, "cancelled", 0},
      // Cancelled once the new table was in place: its rows are the table's.
      {R::Cancelled, F::None, true, 83319, 130, "cancelled", 83319},
      {R::Declined, F::None, false, 40, 1, "misfits", 0},
      {R::Stopped, F::None, false, 40, 1, "stopped", 0},
      // Refused before the server is asked: nothing is counted.
      {R::Failed, F::Workbook, false, std::nullopt, 2, "failed", 0},
      {R::Failed, F::EmptySheet, false, std::nullopt, 2, "failed", 0},
      {R::Failed, F::FieldTypes, false, std::nullopt, 2, "failed", 0},
      {R::Failed, F::FieldNames, false, std::nullopt, 2, "failed", 0},
      {R::Failed, F::TableName, false, std::nullopt, 2, "failed", 0},
      {R::Failed, F::WorkbookChanged, false, std::nullopt, 2, "failed", 0},
      // The table asked of has no column for a field: stopped, as by values that do not fit.
      {R::Failed, F::MissingColumns, false, 40, 1, "failed", 0},
      {R::Failed, F::CreateRefused, false, 40, 3, "failed", 0},
      {R::Failed, F::Server, false, 40, 3, "failed", 0},
      {R::Failed, F::ConnectionLost, false, std::nullopt, 3, "failed", 0},
      {R::Failed, F::TableChanged, false, 40, 3, "failed", 0},
      {R::Failed, F::NotATable, false, 40, 3, "failed", 0},
      {R::Failed, F::NoTransactions, false, 40, 3, "failed", 0},
      {R::Failed, F::Privilege, false, 40, 3, "failed", 0},
      {R::Failed, F::Program, false, 40, 3, "failed", 0},
      {R::Failed, F::None, false, std::nullopt, 3, "failed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << int(c.result) << ", failure " << int(c.failure)
                                    << (c.tableChanged ? ", table changed" : ""));
    Outcome outcome;
    outcome.result = c.result;
    outcome.failure = c.failure;
    outcome.tableChanged = c.tableChanged;
    outcome.table = "orders";
    outcome.database = "shop";
    outcome.storedRows = 83319;
    outcome.rowsInTable = c.rowsInTable;
    outcome.changedValues = 2;
    outcome.firstWarning = vardelo::import::ValueWarning{7, "Price", "Data truncated"};
    const int status = vardelo::tools::exitStatus(outcome);
    EXPECT_EQ(status, c.status);

    const QJsonObject json = vardelo::tools::outcomeJson(outcome, 1.23456, status, "said");
    EXPECT_EQ(json["outcome"].toString().toStdString(), c.outcome);
    EXPECT_EQ(json["exit_status"].toInt(), c.status);
    EXPECT_EQ(json["table"].toString(), "orders");
    EXPECT_EQ(json["database"].toString(), "shop");
    EXPECT_EQ(json["rows_stored"].toInteger(), c.rowsStored);
    EXPECT_EQ(json["rows_in_table"], c.rowsInTable ? QJsonValue(qint64(*c.rowsInTable)) : QJsonValue());
    // The values the server changed are those of the rows the table got.
    EXPECT_EQ(json["changed_values"].toInteger(), c.tableChanged ? 2 : 0);
    EXPECT_EQ(json["first_warning"].toObject()["field"].toString(), c.tableChanged ? "Price" : "");
    EXPECT_EQ(json["first_warning"].isNull(), !c.tableChanged);
    EXPECT_EQ(json["seconds"].toDouble(), 1.235);
    EXPECT_EQ(json["message"].toString(), "said");
  }
}

}  // namespace
