// A million-row result in the console: the time and memory until the grid's model shows its
// first rows, the time and memory to read the record count (every row), and the mariadb
// client reading all rows to /dev/null; the figures side by side with their ratios.
// Needs the VARDELO_TEST_DB_* variables of a running server (bench/console/run sets them).

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console_actions.h"
#include "console/result_model.h"
#include "db/connection.h"
#include "db/query.h"

// Times one five-column select through the program's own query and grid model and through the
// mariadb client run as a child process. The table is filled first and read once unmeasured, then
// the client runs, and only then are the query and model timed. The model's first screen and the
// full record count are two consecutive stages of one open query, so their times are added and
// both heap figures start from the same baseline. Missed targets are only printed; the exit status
// reports failures and a wrong row count.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vardelo::console::ResultGridModel;
using vardelo::db::Connection;
using vardelo::db::Query;

// Sets both the size of the generated table and the count the result must have, so a changed value
// makes the next run refill the table.
constexpr std::int64_t kRows = 1'000'000;
constexpr int kScreenRows = 40;
const char* const kTable = "bench_console_1m";
// Repeats the name in kTable, so the two must change together.
const char* const kSelect = "select id, name, amount, created, note from bench_console_1m";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) {
    std::fprintf(stderr, "%s is not set: run bench/console/run\n", name);
    std::exit(2);
  }
  return v;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Bytes of the heap in use by this process.
double heapBytes() {
  struct mallinfo2 m = mallinfo2();
  // Large blocks that malloc maps separately are counted in hblkhd and not in uordblks, so a big
  // result would be missed without the sum.
  return static_cast<double>(m.uordblks + m.hblkhd);
}

void fillTableOnce(Connection& connection) {
  Query query(connection);
  query.setSql({std::string("select count(*) from information_schema.tables where table_name = '") + kTable +
                "' and table_schema = database()"});
  query.open();
  bool exists = query.value(0) == "1";
  query.close();
  if (exists) {
    query.setSql({std::string("select count(*) from ") + kTable});
    query.open();
    // The table is reused only if its count matches exactly; a partly filled one, or one of
    // another size, falls through to be dropped and rebuilt.
    if (query.value(0) == std::to_string(kRows)) return;
  }
  std::printf("filling %s with %lld rows (once)...\n", kTable, static_cast<long long>(kRows));
  connection.execute(std::string("drop table if exists ") + kTable);
  connection.execute(std::string("create table ") + kTable +
                     " (id int primary key, name varchar(40), amount decimal(12,2),"
                     " created datetime, note varchar(60))");
  // seq_1_to_N is a table of MariaDB's Sequence engine. Row 27 becomes 'customer 27', 33.75, 00:27
  // on 1 January and 27 letters B; every 30th row has an empty note.
  connection.execute(std::string("insert into ") + kTable +
                     " select seq, concat('customer ', seq), seq * 1.25,"
                     " '2024-01-01' + interval (seq mod 3650) minute,"
                     " repeat(char(65 + seq mod 26), seq mod 30)"
                     " from seq_1_to_" +
                     std::to_string(kRows));
}

struct ClientRun {
  double seconds = 0;
  double peakBytes = 0;
};

// The mariadb command-line client writing the same rows to /dev/null.
ClientRun runClient(const std::string& host, const std::string& port, const std::string& user,
                    const std::string& password, const std::string& database) {
  setenv("MYSQL_PWD", password.c_str(), 1);  // kept off the command line
  // The client accepts --no-defaults only as its first argument; it keeps option files from
  // changing the run.
  std::vector<std::string> args = {"mariadb", "--no-defaults", "-h", host,   "-P", port, "-u",
                                   user,      database,        "-e", kSelect};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start the mariadb client\n");
    std::exit(2);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, so nothing else the bench does enters its peak.
  wait4(pid, &status, 0, &usage);
  // ru_maxrss is in KiB on Linux. The time includes the client's start and its connecting.
  ClientRun run{seconds(start), usage.ru_maxrss * 1024.0};
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the mariadb client failed\n");
    std::exit(2);
  }
  return run;
}

}  // namespace

int main() {
  const std::string host = env("VARDELO_TEST_DB_HOST"), port = env("VARDELO_TEST_DB_PORT"),
                    user = env("VARDELO_TEST_DB_USER"), password = env("VARDELO_TEST_DB_PASSWORD"),
                    database = env("VARDELO_TEST_DB_NAME");
  Connection connection;
  connection.hostName = host + ":" + port;
  connection.database = database;
  connection.user = user;
  connection.password = password;
  connection.connect();
  fillTableOnce(connection);

  // Warm the server's buffer pool so that neither side pays for the first read from disk.
  connection.execute(kSelect);
  ClientRun client = runClient(host, port, user, password, database);

  Query query(connection);
  ResultGridModel model(query);

  // Run, then what the grid does for its first screen: fetch and ask each cell's text.
  double heapBefore = heapBytes();
  // The clock starts after the heap reading, with the query and model already built, so neither is
  // charged to the run.
  auto start = Clock::now();
  vardelo::console::runQuery(connection, query, {kSelect});
  while (model.rowCount() < kScreenRows && model.canFetchMore({})) model.fetchMore({});
  // Adding up the text lengths uses every cell's text, and a sum of zero later marks the screen as
  // blank.
  std::size_t shown = 0;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < model.columnCount(); ++c) shown += model.data(model.index(r, c)).toString().size();
  double firstSeconds = seconds(start);
  double firstHeap = heapBytes() - heapBefore;

  start = Clock::now();
  std::int64_t count = query.recordCount();
  double allSeconds = seconds(start);
  // Measured from before Run, so it includes the rows fetched for the first screen.
  double allHeap = heapBytes() - heapBefore;

  // Summed after the timings end, so this walk costs them nothing; cells without a value add no
  // bytes.
  double rawBytes = 0;
  for (std::int64_t r = 0; r < query.fetchedCount(); ++r)
    for (int c = 0; c < query.fieldCount(); ++c)
      if (auto cell = query.cell(r, c)) rawBytes += static_cast<double>(cell->size());

  if (count != kRows || shown == 0) {
    std::fprintf(stderr, "unexpected result: %lld rows\n", static_cast<long long>(count));
    return 1;
  }
  const double mib = 1024.0 * 1024.0;
  std::printf("result: %lld rows x %d columns, %.1f MiB of values\n", static_cast<long long>(count), query.fieldCount(),
              rawBytes / mib);
  std::printf("%-34s %10s %12s %12s\n", "", "seconds", "rows/s", "memory MiB");
  std::printf("%-34s %10.4f %12s %12.2f\n", "Run until the first screen shows", firstSeconds, "", firstHeap / mib);
  std::printf("%-34s %10.3f %12.0f %12.1f\n", "record count (all rows, in Run)", firstSeconds + allSeconds,
              count / (firstSeconds + allSeconds), allHeap / mib);
  // This is the client's whole process at its peak, while the rows above show heap growth only.
  std::printf("%-34s %10.3f %12.0f %12.1f (peak RSS)\n", "mariadb client, all rows", client.seconds,
              kRows / client.seconds, client.peakBytes / mib);
  std::printf("ratios: first screen / client time = %.3f%% (target < 1%%)\n", 100.0 * firstSeconds / client.seconds);
  // The row count cancels out, leaving client time over our time: 1 s against 2 s gives 0.50.
  std::printf("        rows/s ours / client      = %.2f (target >= 0.5)\n",
              client.seconds / (firstSeconds + allSeconds));
  std::printf("        memory for all rows / raw = %.2f (target <= 2)\n", allHeap / rawBytes);
  return 0;
}
