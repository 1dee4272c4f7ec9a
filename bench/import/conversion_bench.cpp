// Converts a workbook (60,000 x 8, or 1,000,000 x 8 as an .xlsx) into a table end to end,
// through the main window as a user does (Browse, then Convert, with the window's status
// updates and event pumps) and, in the same run, loads the same values with LOAD DATA LOCAL
// INFILE into a table of the same shape; once with every field VARCHAR(250) and once with
// typed fields. Prints the medians of the rounds (five unless --rounds says), each running
// both back to back, the median of the rounds' ratios, the peak memory of Browse and of the
// conversion, and unless --conversion-only the same run sending insert statements only and
// what the check before the drop costs of the conversion.
#include <mysql.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/field_list_editor.h"
#include <QPushButton>

#include "app/connection_dialog.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "db/connection.h"
#include "db/query.h"
#include "import/cell_value.h"
#include "import/checked_rows.h"
#include "import/conversion_run.h"
#include "import/field_list.h"
#include "import/sheet_check.h"
#include "import/statements.h"
#include "scripted_dialogs.h"
#include "workbook/workbook.h"

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The values the conversion sends for the fields, tab-separated with LOAD DATA's default
// escapes and \N for NULL.
void writeTsv(const vardelo::workbook::Sheet& sheet, std::uint32_t rows,
              const std::vector<vardelo::import::TableColumn>& columns, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t r = 2; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= columns.size(); ++c) {
      if (c > 1) out << '\t';
      const vardelo::import::SqlValue value =
          vardelo::import::sheetValue(sheet, r, c, columns[c - 1].type, sheet.dateSystem());
      if (value.kind == vardelo::import::SqlValue::Kind::Null) out << "\\N";
      for (char ch : value.text) {
        if (ch == '\t') out << "\\t";
        else if (ch == '\n') out << "\\n";
        else if (ch == '\\') out << "\\\\";
        else out << ch;
      }
    }
    out << '\n';
  }
}

struct Connect {
  std::string host, port, user, password, database;
  // VARDELO_BENCH_TLS_CA: both sides over TLS, the server verified against this CA.
  std::string tlsCa;
};

// LOAD DATA LOCAL INFILE of the file into a table like the conversion's, on a connection of
// its own; returns the seconds the statement took.
double loadDataPeer(const Connect& to, const std::string& table,
                    const std::vector<vardelo::import::FieldColumn>& fields, const std::string& tsv) {
  vardelo::db::Connection connection;
  connection.hostName = to.host + ":" + to.port;
  connection.database = to.database;
  connection.user = to.user;
  connection.password = to.password;
  const std::string peer = vardelo::import::quoteIdentifier(table + "_load_data");
  connection.execute("drop table if exists " + peer);
  connection.execute(vardelo::import::createStatement(table + "_load_data", vardelo::import::tableColumns(fields)));
  MYSQL* mysql = mysql_init(nullptr);
  unsigned int localInfile = 1;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!to.tlsCa.empty()) {
    my_bool on = 1;
    mysql_options(mysql, MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
    mysql_options(mysql, MYSQL_OPT_SSL_CA, to.tlsCa.c_str());
  }
  if (!mysql_real_connect(mysql, to.host.c_str(), to.user.c_str(), to.password.c_str(), to.database.c_str(),
                          std::stoi(to.port), nullptr, 0))
    throw std::runtime_error(mysql_error(mysql));
  std::string columnsList;
  for (const auto& f : fields)
    columnsList += (columnsList.empty() ? "" : ", ") + vardelo::import::quoteIdentifier(f.name);
  const std::string load =
      "load data local infile '" + tsv + "' into table " + peer + " character set utf8mb4 (" + columnsList + ")";
  const auto start = std::chrono::steady_clock::now();
  if (mysql_query(mysql, load.c_str()) != 0) throw std::runtime_error(mysql_error(mysql));
  const double took = seconds(start);
  mysql_close(mysql);
  return took;
}

}  // namespace

// A line of the process's status in MiB: VmRSS (resident now) or VmHWM (the peak).
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
  return 0;
}

// The resident memory now, with the peak set back to it, so that the next peak read is that
// of what comes next.
double restartPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return statusMiB("VmRSS:");
}

// Each round converts once and runs the peer once.
int rounds = 5;
// The same run with insert statements and the check alone, beside the conversion: long at a
// million rows, where --conversion-only leaves them out.
bool sideRuns = true;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vardelo");
  std::string workbook;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--conversion-only") {
      sideRuns = false;
    } else {
      workbook = a;
    }
  }
  if (workbook.empty()) {
    std::fprintf(stderr, "usage: conversion_bench [--rounds N] [--conversion-only] WORKBOOK\n");
    return 2;
  }
  const Connect to{env("VARDELO_TEST_DB_HOST", "127.0.0.1"), env("VARDELO_TEST_DB_PORT", "3306"),
                   env("VARDELO_TEST_DB_USER", "root"), env("VARDELO_TEST_DB_PASSWORD", ""),
                   env("VARDELO_TEST_DB_NAME", "test"), env("VARDELO_BENCH_TLS_CA", "")};
  vardelo::db::Connection connection;
  connection.hostName = to.host + ":" + to.port;
  connection.database = to.database;
  connection.user = to.user;
  connection.password = to.password;
  connection.connect();

  // The scan's VARCHAR(250) for every field, and the types a user picks for the sheet's
  // numbers and dates: Id, Amount INTEGER; Price DOUBLE; Ordered DATE; Shipped DATETIME.
  const std::vector<const char*> typed = {"INTEGER", "VARCHAR(250)", "VARCHAR(250)", "INTEGER",
                                          "DOUBLE",  "DATE",         "DATETIME",     "VARCHAR(250)"};
  const std::string table = vardelo::import::tableNameFromPath(workbook);

  QTemporaryDir programDir;
  vardelo::test::ScriptedDialogs dialogs;
  vardelo::app::MainWindow form({&dialogs, programDir.path()});
  form.hostEdit->setText(QString::fromStdString(connection.hostName));
  form.databaseEdit->setText(QString::fromStdString(connection.database));
  form.userEdit->setText(QString::fromStdString(connection.user));
  form.passwordEdit->setText(QString::fromStdString(connection.password));
  if (!to.tlsCa.empty()) {
    form.tlsCombo->setCurrentIndex(form.tlsCombo->findText("Required, verify the server"));
    dialogs.onModal = [&to](QDialog& dialog) {
      if (auto* more = qobject_cast<vardelo::app::ConnectionDialog*>(&dialog))
        more->caFileEdit->setText(QString::fromStdString(to.tlsCa));
    };
    form.connectionMoreButton->click();
    dialogs.onModal = nullptr;
    std::printf("over TLS, the server verified against %s\n", to.tlsCa.c_str());
  }
  form.show();
  QApplication::processEvents();

  // The bench's own copy of the workbook (for the peer's file and the check alone) is opened
  // only after the first conversion, so that the peak memory of Browse and of the conversion
  // are the window's own.
  double browseMemory = -1, conversionMemory = -1, processPeak = 0;
  std::shared_ptr<vardelo::workbook::Workbook> book;
  double dataRows = 0;
  for (const bool typedFields : {false, true}) {
    // Through the window: Browse (the scan), the types as a user sets them, then Convert.
    dialogs.fileAnswers.push_back(QString::fromStdString(workbook));
    const double beforeBrowse = restartPeak();
    form.onBrowseClicked();
    while (form.workbookReading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (browseMemory < 0) browseMemory = statusMiB("VmHWM:") - beforeBrowse;
    processPeak = std::max(processPeak, statusMiB("VmHWM:"));
    std::vector<vardelo::import::FieldColumn> fields;
    form.fieldList->modify([&](vardelo::import::FieldList& list) {
      for (int k = 0; k < list.count(); ++k) {
        const char* type = typedFields && std::size_t(k) < typed.size() ? typed[std::size_t(k)] : "VARCHAR(250)";
        list.setValue(k, QString::fromLatin1(type));
        fields.push_back({list.name(k).toStdString(), type});
      }
    });
    const auto tableColumns = vardelo::import::tableColumns(fields);
    // Rounds of the conversion and the peer, back to back: this machine's speed drifts within
    // seconds, so each ratio compares runs made moments apart, and the figure printed is the
    // median of the rounds' ratios. Then rounds of the same run with insert statements, the
    // check alone and the rendering alone.
    const std::string tsv = "/tmp/vardelo-conversion-bench.tsv";
    bool tsvWritten = false;
    std::vector<double> ours, inserts, checking, rendering, loadData, ratios, insertRatios;
    for (int round = 0; round < rounds; ++round) {
      dialogs.boxes.clear();
      const double beforeConversion = restartPeak();
      auto start = std::chrono::steady_clock::now();
      {
        // The run ends on its worker; the window's loop turns until it says so.
        QEventLoop loop;
        QObject::connect(&form, &vardelo::app::MainWindow::conversionEnded, &loop, &QEventLoop::quit);
        form.onConvertClicked();
        if (form.conversionRunning()) loop.exec();
      }
      ours.push_back(seconds(start));
      // The run's thread may still be dropping the table it replaced, after the closing box:
      // the peer is timed once the server is done with that.
      while (!form.findChildren<vardelo::import::ConversionWorker*>().isEmpty()) {
        QEventLoop pause;
        QTimer::singleShot(1, &pause, &QEventLoop::quit);
        pause.exec();
      }
      if (dialogs.texts("information").size() != 1 ||
          !dialogs.texts("information").front().startsWith("Conversion successful!")) {
        std::fprintf(stderr, "the conversion did not succeed\n");
        return 1;
      }

      if (conversionMemory < 0) conversionMemory = statusMiB("VmHWM:") - beforeConversion;
      processPeak = std::max(processPeak, statusMiB("VmHWM:"));
      if (!book) {
        book = vardelo::workbook::Workbook::open(workbook);
        dataRows = book->sheet().lastRow() - 1;
        std::printf("rows: %.0f x %u columns, medians of %d rounds\n", dataRows, book->sheet().lastColumn(), rounds);
      }
      if (!tsvWritten) {
        writeTsv(book->sheet(), book->sheet().lastRow(), tableColumns, tsv);
        tsvWritten = true;
      }

      // The peer: LOAD DATA LOCAL INFILE of the same values into a table of the same shape.
      loadData.push_back(loadDataPeer(to, table, fields, tsv));
      ratios.push_back(loadData.back() / ours.back());
    }
    // The side runs come after every timed pair, not between them: the insert statements'
    // run leaves the server work to do (pages to flush, old rows to purge) that would slow
    // whichever timed run came next, which was always the conversion.
    for (int round = 0; sideRuns && round < rounds; ++round) {
      const auto& sheet = book->sheet();
      const std::uint32_t rows = sheet.lastRow(), columns = sheet.lastColumn();
      // The same run sending insert statements only, without the window.
      {
        vardelo::import::ConversionInput input;
        input.fileBoxText = input.workbookPath = workbook;
        input.fields = fields;
        input.limits.loadGroups = false;
        const auto start = std::chrono::steady_clock::now();
        vardelo::import::runConversion(connection, input, {});
        inserts.push_back(seconds(start));
      }

      // The check alone as the run makes it before the drop (the workbook is opened before the
      // check in the run too), and the rendering of the values alone, which the check hands to
      // the insert loop: what the check adds is the difference.
      {
        vardelo::import::CheckedRows kept;
        auto start = std::chrono::steady_clock::now();
        const vardelo::import::SheetCheck check = vardelo::import::checkSheet(sheet, true, tableColumns, {}, &kept);
        checking.push_back(seconds(start));
        if (!check.clean()) {
          std::fprintf(stderr, "the check found something in a sheet that fits\n");
          return 1;
        }
        vardelo::import::CheckedRows values;
        start = std::chrono::steady_clock::now();
        std::vector<vardelo::import::SqlValue> row(columns);
        for (std::uint32_t r = 2; r <= rows; ++r) {
          for (std::uint32_t c = 1; c <= columns; ++c)
            row[c - 1] = vardelo::import::sheetValue(sheet, r, c, tableColumns[c - 1].type, sheet.dateSystem());
          values.keep(r, row);
        }
        rendering.push_back(seconds(start));
      }

      // Against the median of the peer's times, its runs being apart from these.
      insertRatios.push_back(median(loadData) / inserts.back());
    }
    std::remove(tsv.c_str());

    const double o = median(ours), l = median(loadData);
    std::vector<double> sortedRatios = ratios;
    std::sort(sortedRatios.begin(), sortedRatios.end());
    std::printf("%s\n", typedFields ? "typed fields (INTEGER, DOUBLE, DATE, DATETIME and VARCHAR(250))"
                                    : "every field VARCHAR(250)");
    std::printf("  vardelo conversion (loads):   %8.3f s  %10.0f rows/s\n", o, dataRows / o);
    std::printf("  LOAD DATA LOCAL INFILE:       %8.3f s  %10.0f rows/s\n", l, dataRows / l);
    std::printf("  ratio (vardelo / LOAD DATA rows per second, median of the rounds): %.3f\n", median(ratios));
    std::printf("  the rounds' ratios:");
    for (double x : sortedRatios) std::printf(" %.3f", x);
    std::printf("\n");
    if (sideRuns) {
      const double i = median(inserts), c = median(checking), r = median(rendering);
      std::printf("  same run, insert statements:  %8.3f s  %10.0f rows/s (ratio %.3f)\n", i, dataRows / i,
                  median(insertRatios));
      std::printf(
          "  check before the drop: %.3f s, %.1f %% of the conversion. Without it the insert loop would\n"
          "  render the values itself, %.3f s on one thread; so the check adds %+.3f s, %+.1f %% of the\n"
          "  conversion%s\n",
          c, 100 * c / o, r, c - r, 100 * (c - r) / o, c < r ? " (it renders on two threads)" : "");
    }
  }
  std::printf(
      "peak memory: Browse (reading and scanning the workbook) %.0f MiB above the window before it; the "
      "conversion %.0f MiB above the window holding the workbook; the window's process at most %.0f MiB\n",
      browseMemory, conversionMemory, processPeak);
  return 0;
}
