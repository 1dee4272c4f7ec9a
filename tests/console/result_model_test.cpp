#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <string>

#include "console/result_model.h"
#include "db/connection.h"
#include "db/query.h"
#include "test_server.h"

using vardelo::console::ResultGridModel;
using vardelo::db::Query;
using vardelo::testing::ServerTest;

namespace {

// The grid shows values in the user's formats; pin them before Qt reads the environment.
const bool kGermanUser = [] {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  return true;
}();

class ResultModelTest : public ServerTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "result_model_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
  }
  void open(const std::string& sql) {
    query.setSql({sql});
    query.open();
  }
  std::string cellText(int row, int column) { return model.data(model.index(row, column)).toString().toStdString(); }

  Query query{connection};
  ResultGridModel model{query};
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// Text with a binary collation and JSON are text; exact numbers and fractions of a second are
// shown as the server sent them, not through a double or the locale's time form.
TEST_F(ResultModelTest, ShowsTextAsTextAndExactValuesAsSent) {
  connection.execute("drop table if exists grid_exact");
  connection.execute(
      "create table grid_exact (t text collate utf8mb4_bin, j json, d decimal(30,9), u bigint unsigned, "
      "f datetime(6), b blob)");
  connection.execute(
      "insert into grid_exact values ('bin text', '{\"a\": 1}', 12345678901234567890.123456789, "
      "18446744073709551615, '2024-01-31 12:34:56.123456', x'00')");
  open("select * from grid_exact");
  EXPECT_EQ(cellText(0, 0), "(MEMO)");  // long text, not bytes
  EXPECT_EQ(cellText(0, 1), "(MEMO)");
  EXPECT_EQ(cellText(0, 2), "12345678901234567890.123456789");
  EXPECT_EQ(cellText(0, 3), "18446744073709551615");
  EXPECT_EQ(cellText(0, 4), "2024-01-31 12:34:56.123456");
  EXPECT_EQ(cellText(0, 5), "(BLOB)");
  connection.execute("drop table grid_exact");
}

TEST_F(ResultModelTest, ShowsFieldsAndValuesInTheUsersFormats) {
  ASSERT_EQ(QLocale::system().name(), "de_DE");
  open("select 1.5e0 as x, cast('2024-01-31' as date) as d, 'text' as s, null as n, 7 as i");
  ASSERT_EQ(model.columnCount(), 5);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "x");
  EXPECT_EQ(cellText(0, 0), "1,5");
  EXPECT_EQ(cellText(0, 1), "31.01.24");
  EXPECT_EQ(cellText(0, 2), "text");
  EXPECT_EQ(cellText(0, 3), "");
  EXPECT_TRUE(model.data(model.index(0, 4), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(ResultModelTest, RowsComeAsTheViewAsksForThem) {
  open("select seq, seq * 2 from seq_1_to_100000");
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_LT(query.fetchedCount(), 10);
  ASSERT_TRUE(model.canFetchMore({}));
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 1 + ResultGridModel::kFetchBatch);
  EXPECT_EQ(cellText(ResultGridModel::kFetchBatch, 1), std::to_string(2 * (1 + ResultGridModel::kFetchBatch)));

  // The record count reads the rest; the grid shows them.
  EXPECT_EQ(query.recordCount(), 100000);
  EXPECT_EQ(model.rowCount(), 100000);
  EXPECT_FALSE(model.canFetchMore({}));

  query.setSql({"select 1"});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

// The export's walk: display suspended, every row read, the grid at the last row once resumed.
TEST_F(ResultModelTest, SuspendedDisplayCatchesUpOnTheLastEnable) {
  QSignalSpy current(&model, &ResultGridModel::currentRowChanged);
  open("select seq from seq_1_to_1000");
  EXPECT_EQ(current.count(), 1);
  query.disableControls();
  query.disableControls();
  EXPECT_FALSE(model.canFetchMore({}));
  EXPECT_EQ(query.recordCount(), 1000);
  for (query.first(); !query.eof(); query.next()) {}
  query.enableControls();
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(current.count(), 1);
  query.enableControls();
  EXPECT_EQ(model.rowCount(), 1000);
  ASSERT_EQ(current.count(), 2);
  EXPECT_EQ(current.last().at(0).toInt(), 999);

  // Scrolling the grid moves the query; with the display on, moves show in the grid.
  model.setCurrentRow(10);
  EXPECT_EQ(query.value(0), "11");
  query.first();
  EXPECT_EQ(current.last().at(0).toInt(), 0);
}

// A server that cannot send for net_write_timeout drops the connection; a grid left alone on a
// large result must not let that happen.
TEST_F(ResultModelTest, ReadsAheadWhileIdleSoTheServerKeepsTheConnection) {
  connection.execute("set session net_write_timeout = 1");
  QSignalSpy failed(&model, &ResultGridModel::fetchFailed);
  open("select seq, repeat('x', 60) from seq_1_to_300000");
  EXPECT_FALSE(query.allFetched());
  // Only the event loop reads: the rows come while events are handled, and a stalled read
  // meets the server's timeout long before the wait gives up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return query.allFetched(); }, 20000));
  EXPECT_TRUE(failed.isEmpty()) << failed.first().at(0).toString().toStdString();
  EXPECT_FALSE(query.readFailed());
  EXPECT_EQ(connection.execute("select 1"), 1u);
  EXPECT_EQ(model.rowCount(), 1);  // the view still gets rows as it scrolls
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 1 + ResultGridModel::kFetchBatch);
  EXPECT_EQ(query.recordCount(), 300000);

  // Walking the query onto rows read but not shown brings them into view.
  QSignalSpy current(&model, &ResultGridModel::currentRowChanged);
  for (int i = 0; i < 1000; ++i) query.next();
  EXPECT_EQ(model.rowCount(), 1001);
  EXPECT_EQ(current.last().at(0).toInt(), 1000);
}

}  // namespace
