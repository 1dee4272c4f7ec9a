// Exports a 65,000 x 8 result to a .xls sheet (or, with --xlsx, a 1,000,000 x 8 result to a
// .xlsx workbook) the way the window does, its walk stepped from the event loop, and has the
// mariadb client write the same rows as tab-separated text; prints both times, their ratio and
// the memory each needed.
// Needs the VARDELO_TEST_DB_* variables of a running server (bench/export/run sets them).

#include "app/export_runner.h"
#include "db/connection.h"
#include "db/query.h"
#include "export/sheet_writer.h"
#include "export/xlsx_writer.h"

#include <QApplication>
#include <QEventLoop>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
int kRows = 65000;
int kRuns = 5;
const char* const kSelect = "select id, qty, price, ratio, name, note, day, stamp from bench_export order by id";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) {
    std::fprintf(stderr, "%s is not set: run bench/export/run\n", name);
    std::exit(2);
  }
  return v;
}

// Peak resident memory of this process so far, in KiB.
long peakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct ClientRun {
  double seconds;
  long peakKiB;
};

// The mariadb client writing the result as tab-separated text to `out`.
ClientRun runClient(const std::string& out) {
  const std::string host = "--host=" + env("VARDELO_TEST_DB_HOST"), port = "--port=" + env("VARDELO_TEST_DB_PORT"),
                    user = "--user=" + env("VARDELO_TEST_DB_USER"), db = env("VARDELO_TEST_DB_NAME");
  setenv("MYSQL_PWD", env("VARDELO_TEST_DB_PASSWORD").c_str(), 1);  // not on the command line
  std::vector<std::string> args = {
      "mariadb",   "--no-defaults", host, port, user, "--batch", "--default-character-set=utf8mb4",
      "--execute", kSelect,         db};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "mariadb", &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("mariadb");
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("MYSQL_PWD");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the mariadb client failed\n");
    std::exit(2);
  }
  return {seconds, usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool xlsx = argc > 1 && std::string(argv[1]) == "--xlsx";
  if (xlsx) kRows = 1000000, kRuns = 1;

  vardelo::db::Connection connection;
  connection.hostName = env("VARDELO_TEST_DB_HOST") + ":" + env("VARDELO_TEST_DB_PORT");
  connection.database = env("VARDELO_TEST_DB_NAME");
  connection.user = env("VARDELO_TEST_DB_USER");
  connection.password = env("VARDELO_TEST_DB_PASSWORD");
  connection.connect();
  connection.execute("drop table if exists bench_export");
  connection.execute(
      "create table bench_export (id int primary key, qty int, price double, ratio double, "
      "name varchar(40), note varchar(120), day date, stamp datetime)");
  connection.execute(
      "insert into bench_export select seq, seq % 1000, seq * 1.25, 1 / seq, concat('item ', seq), "
      "concat('Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln, Nummer ', seq, repeat(' x', seq % 20)), "
      "date '2020-01-01' + interval (seq % 1500) day, timestamp '2020-01-01 08:30:00' + interval seq minute "
      "from seq_1_to_" +
      std::to_string(kRows));

  const auto folder = std::filesystem::temp_directory_path() / ("vardelo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string sheet = (folder / (xlsx ? "result.xlsx" : "result.xls")).string(),
                    text = (folder / "result.tsv").string();

  // The export's time counts from opening the query, as the client's counts from connecting.
  std::vector<double> exportTimes, clientTimes;
  const long rssBefore = peakRssKiB();
  long rssWithRows = 0;
  for (int run = 0; run < kRuns; ++run) {
    vardelo::db::Query query(connection);
    const auto start = Clock::now();
    query.setSql({kSelect});
    query.open();
    // The walk counts the rows first, which reads them all into the result the grid shows;
    // done here, the memory of the rows and of the writer are told apart.
    query.recordCount();
    rssWithRows = std::max(rssWithRows, peakRssKiB());
    auto walk = xlsx ? vardelo::exporting::workbookExportWalk(&query, {}, sheet)
                     : vardelo::exporting::sheetExportWalk(&query, {}, sheet);
    vardelo::app::ExportRunner runner;
    QEventLoop loop;
    QObject::connect(&runner, &vardelo::app::ExportRunner::ended, &loop, &QEventLoop::quit);
    std::exception_ptr failure;
    runner.start(std::move(walk), [&](const vardelo::app::ExportOutcome& outcome) { failure = outcome.error; });
    loop.exec();
    if (failure) std::rethrow_exception(failure);
    exportTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const long rssPeak = peakRssKiB();
  long clientPeak = 0;
  for (int run = 0; run < kRuns; ++run) {
    const ClientRun c = runClient(text);
    clientTimes.push_back(c.seconds);
    clientPeak = std::max(clientPeak, c.peakKiB);
  }

  const double exportTime = median(exportTimes), clientTime = median(clientTimes);
  const double ratio = exportTime / clientTime;
  std::printf("result: %d rows x 8 columns; median of %d runs each\n", kRows, kRuns);
  std::printf("export to %-5s (query, rows, file)  %8.3f s   %6.1f MiB file\n", xlsx ? ".xlsx" : ".xls", exportTime,
              std::filesystem::file_size(sheet) / 1048576.0);
  std::printf("mariadb client to tab-separated text %8.3f s   %6.1f MiB file\n", clientTime,
              std::filesystem::file_size(text) / 1048576.0);
  const double target = xlsx ? 2.0 : 1.5;
  std::printf("ratio export / client                %8.2f     (target: at most %.2f) %s\n", ratio, target,
              ratio <= target ? "met" : "NOT MET");
  const double above = (rssPeak - rssBefore) / 1024.0;
  std::printf(
      "peak memory: export %.1f MiB above the process before it (process peak %.1f MiB); "
      "client process peak %.1f MiB\n",
      above, rssPeak / 1024.0, clientPeak / 1024.0);
  std::printf("  of which the result's rows as the grid holds them %.1f MiB, the writer %.1f MiB\n",
              (rssWithRows - rssBefore) / 1024.0, (rssPeak - rssWithRows) / 1024.0);
  if (xlsx) std::printf("memory above the process: target under 100 MiB %s\n", above < 100 ? "met" : "NOT MET");

  connection.execute("drop table bench_export");
  std::filesystem::remove_all(folder);
  return 0;
}
