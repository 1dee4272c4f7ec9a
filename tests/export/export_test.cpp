// The export of real query results into sheet files, read back by python3-xlrd.

#include "db/query.h"
#include "export/export_command.h"
#include "export/sheet_writer.h"
#include "export/biff8_records.h"
#include "read_back.h"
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

using vardelo::testing::ReadBack, vardelo::testing::readWithGnumeric, vardelo::testing::readWithXlrd;
using vardelo::testing::readWithOpenpyxl;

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

// Every script, every kind of value, read back by xlrd, gnumeric and the project's own reader.
TEST_F(ExportTest, ResultOfEveryKindReadsBackWithTheSameValues) {
  connection.execute("drop table if exists export_kinds");
  connection.execute(
      "create table export_kinds (n int primary key, i int, v varchar(20), t text, m mediumtext, b blob, "
      "d double, dt date, at datetime, tm time, big bigint, ui int unsigned, ub bigint unsigned) "
      "character set utf8mb4");
  connection.execute(
      "insert into export_kinds values "
      "(1, 1, 'Grüße € Москва', repeat('whole text ', 500), repeat('é', 70000), x'00FF', 1.5, '2024-01-31', "
      "'2024-02-29 13:45:00', '06:30:15', 536870912, 4294967295, 18446744073709551615),"
      "(2, null, null, null, null, null, null, null, null, null, -9007199254740993, null, null),"
      "(3, -536870912, '李小龍 😀', 'short', '', 'blob', -0.25, '1999-12-31', '0000-00-00 00:00:00', "
      "'838:59:59', 9223372036854775807, 5, 9007199254740992)");
  open("select i, v as `名前`, t, m, b, d, dt, at, tm, big, ui, ub from export_kinds order by n");

  const std::string path = file("kinds.xls");
  const std::int64_t altered = exportSheet(path);

  std::string wholeText, cut;
  for (int k = 0; k < 500; ++k) wholeText += "whole text ";
  for (std::size_t k = 0; k < exporting::kMaxSheetCharacters; ++k) cut += "é";
  const std::vector<std::vector<std::string>> expected = {
      {"text i", "text 名前", "text t", "text m", "text b", "text d", "text dt", "text at", "text tm", "text big",
       "text ui", "text ub"},
      {"number 1", "text Grüße € Москва", "text " + wholeText, "text " + cut, "text (BLOB)", "number 1.5",
       "date 2024-01-31 00:00:00 [yyyy-mm-dd]", "date 2024-02-29 13:45:00 [yyyy-mm-dd hh:mm:ss]",
       "time 06:30:15 [hh:mm:ss]", "number 536870912", "number 4294967295", "text 18446744073709551615"},
      {"empty ", "empty ", "empty ", "empty ", "empty ", "empty ", "empty ", "empty ", "empty ",
       "text -9007199254740993", "empty ", "empty "},
      {"number -536870912", "text 李小龍 😀", "text short", "text ", "text (BLOB)", "number -0.25",
       "date 1999-12-31 00:00:00 [yyyy-mm-dd]", "text 0000-00-00 00:00:00", "text 838:59:59",
       "text 9223372036854775807", "number 5", "number 9007199254740992"},
  };
  const ReadBack byXlrd = readWithXlrd(path);
  EXPECT_EQ(byXlrd.title, "Result");
  ASSERT_EQ(byXlrd.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(byXlrd.rows[r], expected[r]) << "xlrd, row " << r;

  // gnumeric leaves out a row's trailing empty cells, and keeps the rest.
  const ReadBack byGnumeric = readWithGnumeric(path, file("kinds-by-gnumeric.xlsx"));
  ASSERT_EQ(byGnumeric.rows.size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t c = 0; c < expected[r].size(); ++c) {
      const std::string got = c < byGnumeric.rows[r].size() ? byGnumeric.rows[r][c] : "empty ";
      EXPECT_EQ(got, expected[r][c]) << "gnumeric, row " << r << ", column " << c;
    }
  }

  // The project's own reader shows the same texts, dates in their formats.
  const auto book = workbook::Workbook::open(path);
  const workbook::Sheet& sheet = book->sheet();
  EXPECT_EQ(sheet.lastRow(), expected.size());
  const std::vector<std::string> ownFirst = {"1",          "Grüße € Москва",      wholeText, cut,       "(BLOB)",
                                             "1.5",        "2024-01-31",           "2024-02-29 13:45:00",
                                             "06:30:15",   "536870912",            "4294967295",
                                             "18446744073709551615"};
  for (std::size_t c = 0; c < ownFirst.size(); ++c)
    EXPECT_EQ(sheet.displayedText(2, std::uint32_t(c + 1)), ownFirst[c]) << "workbook reader, column " << c + 1;
  EXPECT_EQ(sheet.displayedText(1, 2), "名前");
  EXPECT_EQ(sheet.displayedText(4, 2), "李小龍 😀");

  EXPECT_EQ(altered, 1) << "the cut text alone";
  EXPECT_NE(exporting::alteredCellsNotice(altered).find("1 cell was"), std::string::npos);

  // The walk leaves the query on its last row, the controls shown and the bar empty.
  EXPECT_EQ(query.currentRow(), 2);
  EXPECT_FALSE(query.controlsDisabled());
  EXPECT_EQ(bar.maximum(), 3);
  EXPECT_EQ(bar.value(), 0);
}

TEST_F(ExportTest, FieldsWithoutRowsGiveTheHeaderAlone) {
  open("select 1 as a, 'x' as b from dual where 1 = 0");
  const std::string path = file("empty.xls");
  EXPECT_EQ(saveSheet(&query, path), 0);
  EXPECT_EQ(readWithXlrd(path).rows, (std::vector<std::vector<std::string>>{{"text a", "text b"}}));
  EXPECT_EQ(bar.maximum(), 0);
}

// A row of NULLs is still a row, also the last one: read back by xlrd, gnumeric and the
// project's own reader (the .xls), and openpyxl (the .xlsx, whose blank cell the project's
// reader, like a spreadsheet's, takes for formatting, not data).
TEST_F(ExportTest, ARowOfNullsStaysARowInBothFormats) {
  for (const ExportFormat format : {ExportFormat::Xls, ExportFormat::Xlsx}) {
    const bool xls = format == ExportFormat::Xls;
    SCOPED_TRACE(xls ? "xls" : "xlsx");
    open("select 1 as a, 'x' as b union all select null, null union all select null, null");
    const std::string path = file(xls ? "nulls.xls" : "nulls.xlsx");
    exporting::exportWalk(query, bar.hooks, {path, format})->runToEnd();
    const ReadBack back = xls ? readWithXlrd(path) : readWithOpenpyxl(path);
    ASSERT_EQ(back.rows.size(), 4u);
    EXPECT_EQ(back.rows[3].at(0).substr(0, 6) == "text " || back.rows[3].at(0).substr(0, 5) == "empty", true)
        << back.rows[3].at(0);
    if (xls) EXPECT_EQ(readWithGnumeric(path, file("nulls-copy.xlsx")).rows.size(), 4u);
    if (!xls) continue;
    const auto book = vardelo::workbook::Workbook::open(path);
    EXPECT_EQ(book->sheet().lastRow(), 4u);
    EXPECT_EQ(book->sheet().displayedText(4, 1), "");
  }
}

// The shared strings go on in CONTINUE records wherever they pass a record's end: texts of
// one-byte and two-byte characters, empty ones, and each length around the boundary read back
// whole, by xlrd and by the project's own reader.
TEST(SheetStrings, EveryTextReadsBackWholeAcrossRecordBoundaries) {
  std::vector<std::u16string> texts;
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; i < 3000; ++i) {
    const std::size_t length = i % 7 == 0 ? 0 : next() % (i % 3 == 0 ? 9000 : 300);
    const char16_t base = i % 2 ? u'a' : u'\u0430';  // Latin or Cyrillic
    std::u16string t;
    for (std::size_t k = 0; k < length; ++k) t += char16_t(base + (k + i) % 26);
    t += std::u16string(u"#") + char16_t(u'0' + i % 10);  // no two alike
    if (i % 5 == 0) t = std::u16string(u"\U0001F600") + t;  // a character of two code units
    texts.push_back(t + std::u16string(std::to_string(i).begin(), std::to_string(i).end()));
  }
  exporting::biff8::SharedStrings strings;
  exporting::MemoryStream cells;
  for (std::size_t i = 0; i < texts.size(); ++i)
    exporting::biff8::writeTextCell(cells, std::uint16_t(i), 0, strings.add(texts[i]));
  exporting::MemoryStream stream;
  exporting::biff8::writeGlobals(stream, u"Strings", strings);
  exporting::biff8::writeSheetStart(stream, std::uint32_t(texts.size()), 1);
  stream.write(cells.bytes().data(), cells.bytes().size());
  exporting::biff8::writeSheetEnd(stream);
  const fs::path path = fs::temp_directory_path() / ("vardelo-strings-" + std::to_string(::getpid()) + ".xls");
  spit(path, stream.bytes());

  const auto book = workbook::Workbook::open(path.string());
  const ReadBack byXlrd = readWithXlrd(path.string());
  fs::remove(path);
  ASSERT_EQ(byXlrd.rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string utf8 = QString::fromUtf16(texts[i].data(), qsizetype(texts[i].size())).toStdString();
    ASSERT_EQ(byXlrd.rows[i], std::vector<std::string>{"text " + utf8}) << "xlrd, text " << i;
    ASSERT_EQ(book->sheet().displayedText(std::uint32_t(i + 1), 1), utf8) << "workbook reader, text " << i;
  }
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

TEST_F(ExportTest, ResultsBeyondTheSheetAreRefusedBeforeAFileExists) {
  auto expectRefusal = [&](const std::string& path, const char* saying) {
    try {
      saveSheet(&query, path);
      ADD_FAILURE() << "no error";
    } catch (const exporting::ExportError& e) {
      EXPECT_NE(std::string(e.what()).find(saying), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(path));
  };
  open("select seq from seq_1_to_65536");
  const std::string path = file("long.xls");
  expectRefusal(path, "65536 rows");

  // With a callback the accepted rows count: 65535 of them fill the sheet to its last row.
  auto skipFirst = [](db::Dataset& d) { return *d.value(0) != "1"; };
  EXPECT_EQ(saveSheet(&query, path, skipFirst), 0);
  const ReadBack back = readWithXlrd(path);
  ASSERT_EQ(back.rows.size(), 65536u);
  EXPECT_EQ(back.rows.back(), std::vector<std::string>{"number 65536"});

  std::string columns = "select 1";
  for (int c = 2; c <= 257; ++c) columns += ", " + std::to_string(c);
  open(columns);
  expectRefusal(file("wide.xls"), "257 columns");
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
  const auto rows = readWithXlrd(path).rows;
  ASSERT_EQ(rows.size(), 501u);
  EXPECT_EQ(rows[1][0], "number 2");
  EXPECT_EQ(rows[500][0], "number 1000");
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
