// What vardelo-load makes of each end of a run, without a server: the exit status its page
// gives for every result and every kind of failure, and the JSON that says it.

#include <gtest/gtest.h>
#include <QJsonObject>

#include "tools/load_outcome.h"

namespace {

using Outcome = vardelo::import::ConversionOutcome;
using R = Outcome::Result;
using F = Outcome::Failure;

TEST(LoadOutcome, EachEndHasTheStatusItsPageGives) {
  struct Case {
    R result;
    F failure;
    int status;
    const char* outcome;
  };
  const Case cases[] = {
      {R::Succeeded, F::None, 0, "stored"},
      {R::Cancelled, F::None, 130, "cancelled"},
      {R::Declined, F::None, 1, "misfits"},
      {R::Stopped, F::None, 1, "stopped"},
      // Refused before the server is asked.
      {R::Failed, F::Workbook, 2, "failed"},
      {R::Failed, F::EmptySheet, 2, "failed"},
      {R::Failed, F::FieldTypes, 2, "failed"},
      {R::Failed, F::FieldNames, 2, "failed"},
      {R::Failed, F::TableName, 2, "failed"},
      // The table asked of has no column for a field: stopped, as by values that do not fit.
      {R::Failed, F::MissingColumns, 1, "failed"},
      {R::Failed, F::CreateRefused, 3, "failed"},
      {R::Failed, F::Server, 3, "failed"},
      {R::Failed, F::ConnectionLost, 3, "failed"},
      {R::Failed, F::TableChanged, 3, "failed"},
      {R::Failed, F::Program, 3, "failed"},
      {R::Failed, F::None, 3, "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << int(c.result) << ", failure " << int(c.failure));
    Outcome outcome;
    outcome.result = c.result;
    outcome.failure = c.failure;
    outcome.table = "orders";
    outcome.database = "shop";
    const int status = vardelo::tools::exitStatus(outcome);
    EXPECT_EQ(status, c.status);

    const QJsonObject json = vardelo::tools::outcomeJson(outcome, 1.23456, status, "said");
    EXPECT_EQ(json["outcome"].toString().toStdString(), c.outcome);
    EXPECT_EQ(json["exit_status"].toInt(), c.status);
    EXPECT_EQ(json["table"].toString(), "orders");
    EXPECT_EQ(json["database"].toString(), "shop");
    EXPECT_EQ(json["seconds"].toDouble(), 1.235);
    EXPECT_EQ(json["message"].toString(), "said");
  }
}

}  // namespace
