// A server that dies during a conversion: the rows committed before stay, and the failure
// carries the client's message. The test runs a server of its own, which it kills.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "db/connection.h"
#include "import/conversion_run.h"
#include "db/query.h"

namespace {

const QString kScripts = QStringLiteral(VARDELO_SOURCE_DIR "/scripts/lib/mariadb.sh");

// Starts (or restarts) a server on datadir and returns its port.
int startServer(const QString& datadir, int port = 0) {
  QProcess bash;
  // Without a port, bash itself picks a free one, as the substitution runs after the library is
  // sourced. A given port is used as it is, so a restarted server answers at the same address.
  const QString portText = port ? QString::number(port) : QStringLiteral("$(mariadb_free_port)");
  // What the start prints is sent to stderr, leaving stdout for the port parsed below; set -e
  // turns a failed step into a non-zero exit code.
  bash.start("bash", {"-c", QString("set -e; source '%1'; p=%2; mariadb_start '%3' $p >&2; echo $p")
                                .arg(kScripts, portText, datadir)});
  bash.waitForFinished(120000);
  EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
  // Text that is not a number gives 0, which the test checks for before it connects.
  return bash.readAllStandardOutput().trimmed().toInt();
}

void killServer(const QString& datadir) {
  std::ifstream pidFile((datadir + "/mariadb.pid").toStdString());
  pid_t pid = 0;
  pidFile >> pid;
  // The pid is still 0 if the file could not be read, and a kill of pid 0 would hit the test's own
  // process group.
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  // Signal 0 only asks whether the process still exists. The wait, 5 seconds at most, lets it go
  // before the run continues.
  for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void connect(vardelo::db::Connection& connection, int port) {
  connection.hostName = "127.0.0.1:" + std::to_string(port);
  connection.database = "test";
  connection.user = "root";
  connection.password = "";
  connection.connect();
}

}  // namespace

TEST(ConversionServerGone, RowsCommittedBeforeStayAndTheClientsMessageIsShown) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  QTemporaryDir dir;
  const QString datadir = dir.filePath("db");
  const int port = startServer(datadir);
  ASSERT_GT(port, 0);

  vardelo::db::Connection connection;
  connect(connection, port);
  vardelo::db::Query query(connection);
  vardelo::import::ConversionInput input;
  input.fileBoxText = VARDELO_SOURCE_DIR "/tests/import/fixtures/run_forty_rows.xls";
  input.workbookPath = input.fileBoxText;
  input.fields = {{"Id", "INTEGER"}, {"Name", "TEXT"}};
  // Sheet row 1 holds the titles, so data row 25 is sheet row 26, halfway between the second
  // commit and the third.
  input.limits = {5, 1 << 20, 10};  // commits after data rows 10 and 20

  // The count is compared for equality below, so the server is killed once however often the run
  // pumps afterwards.
  int pumps = 0;
  std::vector<QString> boxes;
  vardelo::import::ConversionHooks hooks;
  hooks.processEvents = [&] {
    // The third pump comes after sheet row 26: rows 21 to 25 are sent but not committed.
    if (++pumps == 3) killServer(datadir);
  };
  hooks.cancelled = [] { return false; };
  hooks.setStatus = [](const QString&) {};
  hooks.plainMessage = [&](const QString& m) { boxes.push_back(m); };
  hooks.information = [&](const QString& m) { boxes.push_back(m); };
  // Stays empty if nothing is thrown, and the prefix check then fails, so a run that ends without
  // an error cannot pass.
  std::string failure;
  try {
    vardelo::import::runConversion(connection, query, input, hooks);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(failure.rfind("SQL Error: ", 0) == 0) << failure;
  // The client's wording depends on how it notices the loss, so either word will do.
  EXPECT_TRUE(failure.find("server") != std::string::npos || failure.find("connection") != std::string::npos)
      << failure;

  startServer(datadir, port);
  vardelo::db::Connection check;
  connect(check, port);
  vardelo::db::Query rows(check);
  rows.setSql({"select count(*), min(LUP), max(LUP) from run_forty_rows"});
  rows.open();
  rows.first();
  // LUP is unique, so a count of 20 between 1 and 20 means no gaps: rows 21 to 25 went with their
  // open transaction.
  EXPECT_EQ(rows.value(0).value_or(""), "20");
  EXPECT_EQ(rows.value(1).value_or(""), "1");
  EXPECT_EQ(rows.value(2).value_or(""), "20");
  rows.close();
  check.disconnect();
  // The server outlives the bash that started it, so it is stopped before dir goes out of scope
  // and deletes its data.
  QProcess::execute("bash", {"-c", QString("source '%1'; mariadb_stop '%2'").arg(kScripts, datadir)});
}
