// The export of real query results into sheet files, read back by python3-xlrd.

#include "db/query.h"
#include "export/export_command.h"
#include "export/sheet_writer.h"
#include "test_server.h"
#include "workbook/workbook.h"

#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>

#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <tuple>
#include <variant>

namespace fs = std::filesystem;
using namespace vardelo;
using exporting::ExportFormat;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "export_test";
  static char* argv[] = {name, nullptr};
  static QApplication instance(argc, argv);
  return instance;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A cell as the reader sees it: text or number.
using Cell = std::variant<std::string, double>;

std::string show(const Cell& c) {
  if (auto* t = std::get_if<std::string>(&c))
    return "text \"" + t->substr(0, 40) + "\" (" + std::to_string(t->size()) + " bytes)";
  std::ostringstream s;
  s.precision(17);
  s << "number " << std::get<double>(c);
  return s.str();
}

std::vector<std::vector<Cell>> readWithXlrd(const std::string& path) {
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VARDELO_SOURCE_DIR "/tests/export/read_sheet.py"), QString::fromStdString(path)});
  EXPECT_TRUE(reader.waitForFinished(60000));
  const QByteArray out = reader.readAllStandardOutput();
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  std::vector<std::vector<Cell>> rows;
  for (const QJsonValue& row : QJsonDocument::fromJson(out).array()) {
    rows.emplace_back();
    for (const QJsonValue& cell : row.toArray()) {
      const QJsonArray kv = cell.toArray();
      if (kv[0].toString() == QLatin1String("number")) {
        rows.back().emplace_back(kv[1].toDouble());
      } else {
        rows.back().emplace_back(kv[1].toString().toStdString());
      }
    }
  }
  return rows;
}

// What the walk reports, kept as a progress bar would show it.
struct ProgressProbe {
  std::int64_t maximumSeen = 0, valueSeen = 0;
  exporting::ExportHooks hooks{[this](std::int64_t maximum) { maximumSeen = maximum, valueSeen = 0; },
                               [this](std::int64_t walked) { valueSeen = walked; }, [this] { valueSeen = 0; }};
  std::int64_t maximum() const { return maximumSeen; }
  std::int64_t value() const { return valueSeen; }
  void setValue(std::int64_t value) { valueSeen = value; }
};

class ExportTest : public vardelo::testing::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    folder = fs::temp_directory_path() / ("vardelo-export-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  void open(const std::string& sql) {
    query.setSql({sql});
    query.open();
  }
  std::string file(const char* name) const { return (folder / name).string(); }
  // The export of the result to a .xls sheet, stepped to its end.
  std::int64_t exportSheet(const std::string& path) {
    return exporting::exportWalk(query, bar.hooks, {path, ExportFormat::Xls})->runToEnd();
  }
  std::int64_t saveSheet(db::Dataset* dataset, const std::string& path, exporting::ExportWalk::RecordFilter accept = {}) {
    return exporting::sheetExportWalk(dataset, bar.hooks, path, std::move(accept))->runToEnd();
  }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  QApplication& application = app();  // before any widget
  db::Query query{connection};
  ProgressProbe bar;
  fs::path folder;
};

}  // namespace

TEST_F(ExportTest, ResultOfEveryKindReadsBackWithTheSameValues) {
  connection.execute("drop table if exists export_kinds");
  connection.execute(
      "create table export_kinds (n int primary key, i int, v varchar(20), t text, m mediumtext, b blob, "
      "d double, dt date, big bigint, ui int unsigned, ub bigint unsigned)");
  connection.execute(
      "insert into export_kinds values "
      "(1, 1, 'Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC', repeat('whole text ', 500), repeat('\xC3\xA9', 70000), "
      "x'00FF', 1.5, '2024-01-31', 536870912, 4294967295, 18446744073709551615),"
      "(2, null, null, null, null, null, null, null, -9007199254740993, null, null),"
      "(3, -536870912, '\xD0\x96uk', 'short', '', 'blob', -0.25, '1999-12-31', 9223372036854775807, 5, "
      "9007199254740992)");
  open("select i, v, t, m, b, d, dt, big, ui, ub from export_kinds order by n");

  const std::string path = file("kinds.xls");
  const std::int64_t altered = exportSheet(path);

  auto shortDate = [](int y, int m, int d) {
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat).toStdString();
  };
  std::string wholeText;
  for (int k = 0; k < 500; ++k) wholeText += "whole text ";
  const std::vector<std::vector<Cell>> expected = {
      {"i", "v", "t", "m", "b", "d", "dt", "big", "ui", "ub"},
      {1.0,
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       wholeText,
       [] {
         std::string s;
         for (std::size_t k = 0; k < exporting::kMaxTextBytes; ++k) s += "\xC3\xA9";
         return s;
       }(),
       "(BLOB)", 1.5, shortDate(2024, 1, 31), 536870912.0, 4294967295.0, "18446744073709551615"},
      {0.0, "", "", "", "(Blob)", 0.0, "", "-9007199254740993", 0.0, 0.0},
      {-536870912.0, "?uk", "short", "", "(BLOB)", -0.25, shortDate(1999, 12, 31), "9223372036854775807", 5.0,
       9007199254740992.0},
  };
  const auto got = readWithXlrd(path);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    ASSERT_EQ(got[r].size(), expected[r].size()) << "row " << r;
    for (std::size_t c = 0; c < expected[r].size(); ++c)
      EXPECT_EQ(show(got[r][c]), show(expected[r][c])) << "row " << r << ", column " << c;
  }
  // The project's own reader sees the same cells.
  const auto book = workbook::Workbook::open(path);
  const workbook::Sheet& sheet = book->sheet();
  EXPECT_EQ(sheet.lastRow(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      const auto row = std::uint32_t(r + 1), column = std::uint32_t(c + 1);
      const Cell seen = std::holds_alternative<double>(expected[r][c]) ? Cell(std::stod(sheet.valueText(row, column)))
                                                                       : Cell(sheet.displayedText(row, column));
      // Texts whole, the longest one too.
      EXPECT_EQ(show(seen), show(expected[r][c])) << "workbook reader, row " << r << ", column " << c;
    }
  }

  EXPECT_EQ(altered, 2) << "the cut text and the Cyrillic letter";
  EXPECT_NE(exporting::alteredCellsNotice(altered).find("2 cells were"), std::string::npos);
  EXPECT_EQ(slurp(path).substr(slurp(path).size() - 4), std::string("\x0A\x00\x00\x00", 4));

  // The walk leaves the query on its last row, the controls shown and the bar empty.
  EXPECT_EQ(query.currentRow(), 2);
  EXPECT_FALSE(query.controlsDisabled());
  EXPECT_EQ(bar.maximum(), 3);
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(ExportTest, FieldsWithoutRowsGiveBeginHeaderAndEnd) {
  open("select 1 as a, 'x' as b from dual where 1 = 0");
  const std::string path = file("empty.xls");
  EXPECT_EQ(saveSheet(&query, path), 0);

  exporting::MemoryStream expected;
  exporting::writeBeginRecord(expected, 0);
  exporting::writeCodePageRecord(expected, 1252);
  exporting::writeTextCell(expected, 0, 0, "a");
  exporting::writeTextCell(expected, 1, 0, "b");
  exporting::writeEndRecord(expected);
  EXPECT_EQ(slurp(path), expected.bytes());
  EXPECT_EQ(bar.maximum(), 0);
}

TEST_F(ExportTest, NothingHappensWithoutAnOpenResultOrAName) {
  const std::string path = file("never.xls");
  EXPECT_EQ(exportSheet(path), 0);  // no result open
  open("select 1");
  EXPECT_EQ(saveSheet(nullptr, path), 0);
  EXPECT_EQ(saveSheet(&query, ""), 0);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(query.controlsDisabled());
}

// Every failure leaves the controls shown, a walk's bar empty and a file of the target's name as it
// was, with no half-written file beside it.
TEST_F(ExportTest, FailuresCleanUpAndKeepTheOldFile) {
  std::signal(SIGXFSZ, SIG_IGN);  // a file over the size limit then fails its write instead
  struct Case {
    const char* name;
    std::string path;
    std::string message;
    rlim_t fileSizeLimit;  // RLIM_INFINITY: none
  };
  const std::vector<Case> cases = {
      {"folder is a plain file", "/dev/null/out.xls", "Cannot create file \"/dev/null/out.xls\". Not a directory",
       RLIM_INFINITY},
      {"a device", "/dev/full", "Cannot create file \"/dev/full\". It is not a regular file", RLIM_INFINITY},
      {"no room part way", file("cut.xls"), "Cannot write file \"" + file("cut.xls") + "\". File too large", 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path.rfind(folder.string(), 0) == 0) spit(c.path, "the old sheet");
    const auto before = fs::is_regular_file(c.path) ? std::optional(slurp(c.path)) : std::nullopt;
    open("select seq, repeat('x', 100) from seq_1_to_1000");
    bar.setValue(7);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = std::min(c.fileSizeLimit, saved.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limited);
    try {
      exportSheet(c.path);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) { EXPECT_EQ(std::string(e.what()), c.message); }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_FALSE(query.controlsDisabled());
    if (c.fileSizeLimit != RLIM_INFINITY) {
      EXPECT_EQ(bar.value(), 0);  // the walk had begun
    }
    if (before) { EXPECT_EQ(slurp(c.path), *before); }
    query.close();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "only cut.xls";
}

// A result whose reading broke off is not the whole result: it is refused, not exported.
TEST_F(ExportTest, AResultWhoseReadingFailedIsRefused) {
  db::Query id{connection};
  id.setSql({"select connection_id()"});
  id.open();
  const std::string connectionId = *id.value(0);
  id.close();
  open("select seq, repeat('x', 100) from seq_1_to_2000000");
  query.fetchRows(100);
  db::Connection other;
  server.configure(other);
  other.execute("kill " + connectionId);
  EXPECT_THROW(query.fetchRows(2000000), db::DbError);  // as the grid meets it
  ASSERT_TRUE(query.active());
  ASSERT_TRUE(query.readFailed());

  const std::string path = file("partial.xls");
  try {
    exportSheet(path);
    ADD_FAILURE() << "exported";
  } catch (const exporting::ExportError& e) {
    EXPECT_NE(std::string(e.what()).find("not read to its end"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ExportTest, RowsBeyondTheSheetAreRefusedBeforeAFileExists) {
  open("select seq from seq_1_to_65536");
  const std::string path = file("long.xls");
  try {
    saveSheet(&query, path);
    ADD_FAILURE() << "no error";
  } catch (const exporting::ExportError& e) {
    EXPECT_NE(std::string(e.what()).find("65536 rows"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(path));

  // With a callback the accepted rows count: 65535 of them fill the sheet to its last row.
  // (xlrd reads no more than 16384 rows of such a file, so the bytes are checked.)
  auto skipFirst = [](db::Dataset& d) { return *d.value(0) != "1"; };
  EXPECT_EQ(saveSheet(&query, path, skipFirst), 0);
  exporting::MemoryStream lastCells;
  exporting::writeFloatCell(lastCells, 0, 65535, 65536.0);  // seq is BIGINT UNSIGNED: a float field
  exporting::writeEndRecord(lastCells);
  const std::string bytes = slurp(path);
  ASSERT_GT(bytes.size(), lastCells.bytes().size());
  EXPECT_EQ(bytes.substr(bytes.size() - lastCells.bytes().size()), lastCells.bytes());
}

// A step does what its slice allows and handles no events: with no time at all it reads a
// part of the result, or writes one record, and tells the progress; what was posted meanwhile
// waits for the caller's event loop. The callback chooses the records written.
TEST_F(ExportTest, StepsWalkWhatTheirSliceAllowsHandleNoEventsAndTheCallbackChooses) {
  struct Counter : QObject {
    int delivered = 0;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User) return QObject::event(e);
      ++delivered;
      return true;
    }
  } counter;
  open("select seq from seq_1_to_1000");
  int asked = 0;
  auto evenOnly = [&](db::Dataset& d) {
    ++asked;
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    return std::stoi(*d.value(0)) % 2 == 0;
  };
  const std::string path = file("even.xls");
  const auto walk = exporting::sheetExportWalk(&query, bar.hooks, path, evenOnly);
  int readingSteps = 0;
  std::vector<std::int64_t> progress;  // the bar after each step that moved it
  while (!walk->step(std::chrono::nanoseconds(0))) {
    if (bar.maximum() == 0) ++readingSteps;
    if (bar.maximum() > 0 && (progress.empty() || progress.back() != bar.value())) progress.push_back(bar.value());
    ASSERT_FALSE(fs::exists(path)) << "the file takes its place only once complete";
  }
  EXPECT_GT(readingSteps, 1) << "the result is read in parts";
  std::vector<std::int64_t> oneByOne(1001);  // the bar empty once counted, then a record a step
  std::iota(oneByOne.begin(), oneByOne.end(), 0);
  EXPECT_EQ(progress, oneByOne);
  EXPECT_EQ(bar.value(), 0);
  EXPECT_TRUE(walk->completed());
  EXPECT_EQ(asked, 1000);
  EXPECT_EQ(counter.delivered, 0);
  QCoreApplication::sendPostedEvents(&counter, QEvent::User);
  EXPECT_EQ(counter.delivered, 1000);
  const auto rows = readWithXlrd(path);
  ASSERT_EQ(rows.size(), 501u);
  EXPECT_EQ(show(rows[1][0]), show(2.0));
  EXPECT_EQ(show(rows[500][0]), show(1000.0));
}

// A cancel, in either format and whenever it comes, ends the walk without a file: an earlier
// file of the name stays as it was, nothing is left beside it, and the result's controls and
// the progress are back.
TEST_F(ExportTest, ACancelledExportKeepsTheOldFileAndLeavesNothingBeside) {
  enum class Moment { Reading, Writing, Completing };
  const std::vector<std::tuple<ExportFormat, Moment, const char*>> cases = {
      {ExportFormat::Xls, Moment::Reading, "old.xls"},         {ExportFormat::Xls, Moment::Writing, "old.xls"},
      {ExportFormat::Xls, Moment::Completing, "old.xls"},      {ExportFormat::Xlsx, Moment::Reading, "old.xlsx"},
      {ExportFormat::Xlsx, Moment::Writing, "old.xlsx"},       {ExportFormat::Xlsx, Moment::Completing, "old.xlsx"},
  };
  constexpr std::int64_t kRecords = 5000;
  for (const auto& [format, moment, name] : cases) {
    SCOPED_TRACE(std::string(name) + " cancelled while " +
                 (moment == Moment::Reading ? "reading" : moment == Moment::Writing ? "writing" : "completing"));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = file(name);
    spit(path, "the old sheet");
    open("select seq, sha2(seq, 256) from seq_1_to_" + std::to_string(kRecords));
    bar.maximumSeen = 0;
    const auto walk = exporting::exportWalk(query, bar.hooks, {path, format});
    auto stepUntil = [&](auto reached) {
      while (!reached()) ASSERT_FALSE(walk->step(std::chrono::nanoseconds(0))) << "ended before the moment";
    };
    switch (moment) {
      case Moment::Reading:
        ASSERT_FALSE(walk->step(std::chrono::nanoseconds(0)));
        ASSERT_EQ(bar.maximum(), 0) << "still reading";
        break;
      case Moment::Writing: stepUntil([&] { return bar.value() >= 10; }); break;
      // The step that writes the last record hands the file to its completion.
      case Moment::Completing: stepUntil([&] { return bar.value() == kRecords; }); break;
    }
    walk->cancel();
    while (!walk->step(std::chrono::nanoseconds(0))) {}
    EXPECT_TRUE(walk->cancelled());
    EXPECT_FALSE(walk->completed());
    const std::string kept = slurp(path);
    EXPECT_TRUE(kept == "the old sheet") << "the file has " << kept.size() << " bytes now";
    EXPECT_EQ(folderEntries(), std::vector<std::string>{name});
    EXPECT_FALSE(query.controlsDisabled());
    EXPECT_EQ(bar.value(), 0);
    query.close();
  }
}
