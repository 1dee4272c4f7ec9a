// Converts a 60,000 x 8 workbook into a table end to end, through the main window as a user
// does (Browse, then Convert, with the window's status updates and event pumps) and, in the
// same run, loads the same displayed texts with LOAD DATA LOCAL INFILE into a table of the
// same shape; prints both rates and their ratio, and what the check before the drop costs of
// the conversion.
#include <mysql.h>

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/status_panel.h"
#include "db/connection.h"
#include "db/query.h"
#include "import/conversion_run.h"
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

// Tab-separated, with LOAD DATA's default escapes.
void writeTsv(const vardelo::workbook::Sheet& sheet, std::uint32_t rows, std::uint32_t columns,
              const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  for (std::uint32_t r = 2; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= columns; ++c) {
      if (c > 1) out << '\t';
      for (char ch : sheet.displayedText(r, c)) {
        if (ch == '\t') out << "\\t";
        else if (ch == '\n') out << "\\n";
        else if (ch == '\\') out << "\\\\";
        else out << ch;
      }
    }
    out << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Vardelo");
  if (argc < 2) {
    std::fprintf(stderr, "usage: conversion_bench WORKBOOK.xls\n");
    return 2;
  }
  const std::string workbook = argv[1];
  const std::string host = env("VARDELO_TEST_DB_HOST", "127.0.0.1"), port = env("VARDELO_TEST_DB_PORT", "3306");
  vardelo::db::Connection connection;
  connection.hostName = host + ":" + port;
  connection.database = env("VARDELO_TEST_DB_NAME", "test");
  connection.user = env("VARDELO_TEST_DB_USER", "root");
  connection.password = env("VARDELO_TEST_DB_PASSWORD", "");
  connection.connect();

  // Field rows as the scan makes them, all VARCHAR(250).
  auto book = vardelo::workbook::Workbook::open(workbook);
  const auto& sheet = book->activeSheet();
  const std::uint32_t rows = sheet.lastRow(), columns = sheet.lastColumn();
  vardelo::import::ConversionInput input;
  input.fileBoxText = workbook;
  input.workbookPath = workbook;
  for (std::uint32_t c = 1; c <= columns; ++c) input.fields.push_back({sheet.displayedText(1, c), "VARCHAR(250)"});
  const std::string tsv = "/tmp/vardelo-conversion-bench.tsv";
  writeTsv(sheet, rows, columns, tsv);
  book.reset();

  QTemporaryDir programDir;
  vardelo::test::ScriptedDialogs dialogs;
  vardelo::app::MainWindow form({&dialogs, programDir.path()});
  form.hostEdit->setText(QString::fromStdString(connection.hostName));
  form.databaseEdit->setText(QString::fromStdString(connection.database));
  form.userEdit->setText(QString::fromStdString(connection.user));
  form.passwordEdit->setText(QString::fromStdString(connection.password));
  form.show();
  QApplication::processEvents();
  dialogs.fileAnswers.push_back(QString::fromStdString(workbook));
  form.onBrowseClicked();  // the scan: every field VARCHAR(250)
  auto start = std::chrono::steady_clock::now();
  form.onConvertClicked();
  const double ours = seconds(start);
  if (dialogs.texts("information") != QStringList{"Conversion successful!"}) {
    std::fprintf(stderr, "the conversion did not succeed\n");
    return 1;
  }
  const std::string table = vardelo::import::tableNameFromPath(workbook);
  connection.execute("select count(*) from " + vardelo::import::quoteIdentifier(table));

  // The check alone, as the run makes it before the drop: the same sheet, types, status and
  // pumps. The workbook is opened before the check in the run too, so opening is not counted.
  double checking = 0;
  {
    const auto checkedBook = vardelo::workbook::Workbook::open(workbook);
    const auto columnsChecked = vardelo::import::tableColumns(input.fields);
    start = std::chrono::steady_clock::now();
    const vardelo::import::SheetCheck check =
        vardelo::import::checkSheet(checkedBook->activeSheet(), true, columnsChecked,
                                    {[] { QApplication::processEvents(); }, [] { return false; },
                                     [&](const QString& text) { form.statusPanel->setText(text); }});
    checking = seconds(start);
    if (!check.clean()) {
      std::fprintf(stderr, "the check found something in a sheet that fits\n");
      return 1;
    }
  }

  // The peer: LOAD DATA LOCAL INFILE of the same texts into a table of the same shape.
  const std::string peer = vardelo::import::quoteIdentifier(table + "_load_data");
  connection.execute("drop table if exists " + peer);
  connection.execute(
      vardelo::import::createStatement(table + "_load_data", vardelo::import::tableColumns(input.fields)));
  MYSQL* mysql = mysql_init(nullptr);
  unsigned int localInfile = 1;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(mysql, host.c_str(), connection.user.c_str(), connection.password.c_str(),
                          connection.database.c_str(), std::stoi(port), nullptr, 0)) {
    std::fprintf(stderr, "%s\n", mysql_error(mysql));
    return 1;
  }
  std::string columnsList;
  for (const auto& f : input.fields)
    columnsList += (columnsList.empty() ? "" : ", ") + vardelo::import::quoteIdentifier(f.name);
  const std::string load =
      "load data local infile '" + tsv + "' into table " + peer + " character set utf8mb4 (" + columnsList + ")";
  start = std::chrono::steady_clock::now();
  if (mysql_query(mysql, load.c_str()) != 0) {
    std::fprintf(stderr, "%s\n", mysql_error(mysql));
    return 1;
  }
  const double loadData = seconds(start);
  const auto loaded = mysql_affected_rows(mysql);
  mysql_close(mysql);
  std::remove(tsv.c_str());

  const double dataRows = rows - 1;
  std::printf("rows: %.0f x %u columns (LOAD DATA stored %llu)\n", dataRows, columns,
              static_cast<unsigned long long>(loaded));
  std::printf("vardelo conversion:     %8.3f s  %10.0f rows/s\n", ours, dataRows / ours);
  std::printf("LOAD DATA LOCAL INFILE: %8.3f s  %10.0f rows/s\n", loadData, dataRows / loadData);
  std::printf("ratio (vardelo / LOAD DATA rows per second): %.3f\n", loadData / ours);
  std::printf("check before the drop:  %8.3f s  %9.1f %% of the conversion\n", checking, 100 * checking / ours);
  return 0;
}
