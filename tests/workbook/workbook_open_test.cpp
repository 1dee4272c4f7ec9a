// Opening workbooks: the export's own bare streams, the fixtures, and everything that must
// be refused with a message naming the file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "biff_builder.h"
#include "compound_builder.h"
#include "workbook/workbook.h"
#include "workbook/workbook_keeper.h"

namespace vardelo::workbook {
namespace {

using test::Biff;
using test::Bytes;
using test::put16;
using test::put32;
using test::TempFile;

// Walks the sheet with row and column numbers that start at 1 and run up to and including
// lastRow() and lastColumn(), so each row comes out equally wide, gaps as empty strings. A sheet
// without rows gives an empty vector. The values flag picks valueText, the plain value, over
// displayedText, the value as its cell format shows it.
std::vector<std::vector<std::string>> shown(const Sheet& sheet, bool values = false) {
  std::vector<std::vector<std::string>> rows;
  for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
    rows.emplace_back();
    for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) {
      rows.back().push_back(values ? sheet.valueText(r, c) : sheet.displayedText(r, c));
    }
  }
  return rows;
}

std::vector<std::vector<std::string>> openAndShow(const Bytes& bytes, bool values = false) {
  // The pointer returned by open lives until the end of the full expression, so the Sheet
  // reference stays valid while shown runs; the strings returned are copies.
  TempFile file(bytes);
  return shown(Workbook::open(file.path())->sheet(), values);
}

TEST(WorkbookOpen, ReadsBackWhatTheExportWrites) {
  // "Grüße" and "€" in Windows-1252, a text with quotes and a line break, floats, and
  // integers at both ends of the RK range.
  for (bool withCodepage : {true, false}) {
    Biff b;
    b.bof();
    // Both rounds expect the same texts, so a stream without a CODEPAGE record has to be read as
    // Windows-1252.
    if (withCodepage) b.codepage(1252);
    // The literal is split because "e" is a hex digit and would otherwise be taken into the \xDF
    // escape.
    b.label(0, 0,
            "Gr\xFC\xDF"
            "e")
        .label(0, 1, "\x80 \"q\"\r\nx")
        .label(0, 2, "");
    b.number(1, 0, 3.5).number(1, 1, -0.1).rkInteger(1, 2, -1);
    // An RK integer has 30 bits with its sign, so its range is -2^29 to 2^29 - 1, which are the
    // two integers here.
    b.rkInteger(2, 0, 536870911).rkInteger(2, 1, -536870912).number(2, 2, 1e300);
    b.eof();
    const std::vector<std::vector<std::string>> expected = {
        {"Grüße", "€ \"q\"\r\nx", ""},
        {"3.5", "-0.1", "-1"},
        {"536870911", "-536870912", "1E+300"},
    };
    EXPECT_EQ(openAndShow(b.bytes()), expected) << "with CODEPAGE: " << withCodepage;
    // The plain value of the third cell in the third row has a small "e", unlike the displayed
    // text, so the two paths format numbers separately.
    EXPECT_EQ(openAndShow(b.bytes(), true)[2][2], "1e+300");
  }
}

TEST(WorkbookOpen, OutsideTheSheetCellsAreEmpty) {
  Biff b;
  // The builder counts from 0 and Sheet from 1: cell (4, 2) is read back as row 5, column 3.
  b.bof().number(4, 2, 7).eof();
  TempFile file(b.bytes());
  const auto book = Workbook::open(file.path());
  const Sheet& sheet = book->sheet();
  EXPECT_EQ(sheet.lastRow(), 5u);
  EXPECT_EQ(sheet.lastColumn(), 3u);
  EXPECT_EQ(sheet.displayedText(5, 3), "7");
  // In turn: row and column 0, which no cell has; an unwritten cell inside the used range; one
  // column too far; one row too far; and a row number that does not fit in 16 bits.
  for (auto [r, c] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {1, 1}, {5, 4}, {6, 3}, {70000, 1}}) {
    EXPECT_EQ(sheet.displayedText(r, c), "");
    EXPECT_EQ(sheet.valueText(r, c), "");
  }
}

TEST(WorkbookOpen, ReadsTheSelectedSheetOfAnExcel97Workbook) {
  const std::string dir = VARDELO_SOURCE_DIR "/tests/workbook/fixtures/";
  const auto book = Workbook::open(dir + "active_second.xls");
  const Sheet& sheet = book->sheet();
  EXPECT_EQ(sheet.displayedText(1, 1), "Name");
  EXPECT_EQ(sheet.displayedText(2, 1), "Zażółć gęślą jaźń");
  EXPECT_EQ(sheet.displayedText(2, 2), "2010-12-05 18:00");
  // The serial number counts days, and its fraction is the time of day: 0.75 of a day is the 18:00
  // displayed above.
  EXPECT_EQ(sheet.valueText(2, 2), "40517.75");
  EXPECT_EQ(sheet.displayedText(2, 3), "(1,234.50)");
  EXPECT_EQ(sheet.valueText(2, 3), "-1234.5");
  EXPECT_EQ(sheet.displayedText(3, 1), "TRUE");
  EXPECT_EQ(sheet.valueText(3, 1), "TRUE");
  EXPECT_EQ(sheet.displayedText(3, 3), "25%");
  // Long texts run over CONTINUE records, in UTF-16 and in compressed form.
  std::string longWide;
  // Each character takes two bytes in UTF-16, so the text needs 18000 bytes, while a BIFF8 record
  // holds at most 8224 bytes of data. The 9000 compressed bytes of the other text exceed one
  // record too.
  for (int i = 0; i < 9000; ++i) longWide += "ż";
  EXPECT_EQ(sheet.valueText(4, 1), longWide);
  EXPECT_EQ(sheet.valueText(4, 2), std::string(9000, 'x'));

  // Every worksheet is listed; another one is read when asked for by its place.
  EXPECT_EQ(book->sheets(), (std::vector<SheetEntry>{{"First"}, {"Active"}, {"Third"}}));
  EXPECT_EQ(book->activeSheetIndex(), 1u);
  // With no sheet asked for, the sheet read is the active one, so both indexes agree; they count
  // from 0.
  EXPECT_EQ(book->sheetIndex(), 1u);
  const auto third = Workbook::open(dir + "active_second.xls", 2);
  EXPECT_EQ(third->sheetIndex(), 2u);
  EXPECT_EQ(third->sheet().displayedText(6, 6), "also not active");
  try {
    // Index 3 is the fourth place. The message counts from 1 for the reader, hence "sheet number
    // 4".
    Workbook::open(dir + "active_second.xls", 3);
    ADD_FAILURE() << "a fourth sheet was read";
  } catch (const WorkbookError& e) {
    EXPECT_EQ(e.kind(), WorkbookErrorKind::NoSuchSheet);
    EXPECT_NE(std::string(e.what()).find("it has 3 worksheets, not a sheet number 4"), std::string::npos) << e.what();
  }

  const auto dates = Workbook::open(dir + "dates_1904.xls");
  EXPECT_EQ(dates->sheet().displayedText(1, 1), "1904-01-01");
  EXPECT_EQ(dates->sheet().displayedText(1, 2), "12/31/2011 12:00 PM");

  // Typed cells: numbers with whether their format shows a date or time, and the date system.
  using K = TypedCell::Kind;
  struct Typed {
    std::uint32_t row, column;
    K kind;
    double number;
    bool dateFormatted;
  };
  // The number is 1 for TRUE and 0 for texts and empty cells. Cell (9, 9) checks that a position
  // without a cell gives an Empty cell too.
  const std::vector<Typed> typed = {
      {1, 1, K::Text, 0, false},    {2, 2, K::Number, 40517.75, true}, {2, 3, K::Number, -1234.5, false},
      {3, 1, K::Boolean, 1, false}, {3, 2, K::Empty, 0, false},        {3, 3, K::Number, 0.25, false},
      {9, 9, K::Empty, 0, false},
  };
  for (const Typed& t : typed) {
    const TypedCell cell = sheet.typedCell(t.row, t.column);
    EXPECT_EQ(cell.kind, t.kind) << t.row << "," << t.column;
    // Exact comparison works because 40517.75, -1234.5 and 0.25 all have exact binary forms.
    EXPECT_EQ(cell.number, t.number) << t.row << "," << t.column;
    EXPECT_EQ(cell.dateFormatted, t.dateFormatted) << t.row << "," << t.column;
  }
  // The same serial number means a day 1462 days later in the 1904 system, so a caller that turns
  // typed numbers into dates needs this as well.
  EXPECT_EQ(sheet.dateSystem(), DateSystem::Epoch1900);
  EXPECT_EQ(dates->sheet().dateSystem(), DateSystem::Epoch1904);
  EXPECT_TRUE(dates->sheet().typedCell(1, 2).dateFormatted);
}

// Cells of every kind in a bare Excel 97 style worksheet.
TEST(WorkbookOpen, GivesEveryKindOfCellItsTexts) {
  Biff b;
  b.bof(0x0600);
  // A BOOLERR record ends in a value byte and a flag byte. Flag 0 makes the value a boolean, so
  // {1, 0} is TRUE; flag 1 makes it an error code, so {0x07, 1} is #DIV/0!.
  Bytes boolerr = Biff::cellHead(0, 0, 0);
  boolerr.insert(boolerr.end(), {1, 0});
  b.record(0x0205, boolerr);
  Bytes error = Biff::cellHead(0, 1, 0);
  error.insert(error.end(), {0x07, 1});
  b.record(0x0205, error);
  // The result must be exactly 8 bytes, since the fields after it are found by position. Records
  // are appended in call order, which matters for the STRING record that has to follow its
  // formula.
  auto formula = [&](std::uint16_t col, Bytes result) {
    Bytes d = Biff::cellHead(1, col, 0);
    d.insert(d.end(), result.begin(), result.end());
    d.insert(d.end(), {0, 0, 0, 0, 0, 0, 0, 0});  // flags, chain, empty expression
    b.record(0x0006, d);
  };
  Bytes cached;
  test::putDouble(cached, 2.5);
  formula(0, cached);
  // 0xFFFF in the last two bytes says that the result is no double. The first byte then gives its
  // kind: 0 for a text, 1 for a boolean, 2 for an error, 3 for an empty text. The third byte holds
  // the boolean or the error code, as in the calls below.
  formula(1, {0, 0, 0, 0, 0, 0, 0xFF, 0xFF});  // a text, in the STRING record after it
  Bytes str;
  put16(str, 3);
  str.push_back(0);
  str.insert(str.end(), {'a', 'b', 'c'});
  b.record(0x0207, str);
  formula(2, {1, 0, 1, 0, 0, 0, 0xFF, 0xFF});
  formula(3, {2, 0, 0x2A, 0, 0, 0, 0xFF, 0xFF});
  formula(4, {3, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  // MULRK: 1 and 0.5 (an integer, and a float divided by 100).
  Bytes mulrk;
  put16(mulrk, 2);
  put16(mulrk, 0);
  put16(mulrk, 0);
  // In an RK value bit 1 marks an integer, bit 0 a division by 100, and the upper 30 bits hold the
  // number. This one is the integer 1; the next is 5000 / 100 = 50.
  put32(mulrk, (1u << 2) | 2u);
  put16(mulrk, 0);
  put32(mulrk, (5000u << 2) | 3u);
  put16(mulrk, 1);
  b.record(0x00BD, mulrk);
  // Blanks hold nothing and do not widen the sheet.
  Bytes mulblank;
  // Row index 5 and last column 9 would stretch the sheet to 6 rows and 10 columns if blanks
  // counted; the expected texts have 3 rows and 5 columns.
  put16(mulblank, 5);
  put16(mulblank, 0);
  put16(mulblank, 0);
  put16(mulblank, 0);
  put16(mulblank, 9);
  b.record(0x00BE, mulblank);
  b.eof();
  // The fifth column exists only because of the formula with an empty text in column index 4:
  // unlike a blank, it widens the sheet although its cell counts as empty.
  const std::vector<std::vector<std::string>> expectedShown = {
      {"TRUE", "#DIV/0!", "", "", ""},
      {"2.5", "abc", "TRUE", "#N/A", ""},
      {"1", "50", "", "", ""},
  };
  EXPECT_EQ(openAndShow(b.bytes()), expectedShown);
  EXPECT_EQ(openAndShow(b.bytes(), true), expectedShown);

  // Formula results keep their kind; an empty text is an empty cell.
  TempFile file(b.bytes());
  const auto book = Workbook::open(file.path());
  using K = TypedCell::Kind;
  const std::vector<std::vector<K>> kinds = {
      {K::Boolean, K::Error, K::Empty, K::Empty, K::Empty},
      {K::Number, K::Text, K::Boolean, K::Error, K::Empty},
      {K::Number, K::Number, K::Empty, K::Empty, K::Empty},
  };
  for (std::uint32_t r = 1; r <= 3; ++r)
    for (std::uint32_t c = 1; c <= 5; ++c)
      EXPECT_EQ(book->sheet().typedCell(r, c).kind, kinds[r - 1][c - 1]) << r << "," << c;
  EXPECT_EQ(book->sheet().typedCell(3, 2).number, 50);
}

// What damaged or hostile files do that must neither crash nor lose the rest.
TEST(WorkbookOpen, SurvivesRecordsThatLie) {
  using Records = std::vector<std::pair<std::uint16_t, Bytes>>;
  struct Case {
    const char* what;
    Records records;
    std::vector<std::string> firstRow;
  };
  Bytes reversedMulrk;  // last column before the first: the record's size decides
  // The fields are row 0, first column 3, one pair of format index and RK value, and last column
  // 1. The 12 bytes less 6 for row and columns leave room for one 6-byte pair, so one cell is
  // read: 7 in column index 3.
  put16(reversedMulrk, 0);
  put16(reversedMulrk, 3);
  put16(reversedMulrk, 0);
  put32(reversedMulrk, (7u << 2) | 2u);
  put16(reversedMulrk, 1);
  Bytes orphanString;  // a STRING without its FORMULA
  put16(orphanString, 1);
  orphanString.insert(orphanString.end(), {0, 'z'});
  Bytes lyingSst;  // claims a billion strings, holds one
  // The total and the unique count both lie. Setting memory aside for either before reading would
  // ask for gigabytes, so the strings present have to decide.
  put32(lyingSst, 1000000000);
  put32(lyingSst, 1000000000);
  put16(lyingSst, 2);
  lyingSst.insert(lyingSst.end(), {0, 'h', 'i'});
  // The cell holds only an index into the SST. Index 7 lies past the single string there, so its
  // cell reads as empty, yet it still widens the row to four columns.
  auto labelSst = [](std::uint16_t col, std::uint32_t index) {
    Bytes d = Biff::cellHead(0, col, 0);
    put32(d, index);
    return d;
  };
  Bytes shortLabel = Biff::cellHead(0, 0, 0);  // a count of 50 characters, 2 present
  put16(shortLabel, 50);
  shortLabel.insert(shortLabel.end(), {0, 'o', 'k'});
  // Placed after a bad record, this cell shows that reading goes on. In the last case it is
  // written first and the MULRK puts 7 over its 4, so the later record wins.
  Bytes number = Biff::cellHead(0, 3, 0);
  test::putDouble(number, 4);
  const std::vector<Case> cases = {
      {"MULRK with its columns reversed", {{0x00BD, reversedMulrk}}, {"", "", "", "7"}},
      {"STRING without FORMULA", {{0x0207, orphanString}, {0x0203, number}}, {"", "", "", "4"}},
      {"SST whose count lies, and an index past its end",
       {{0x00FC, lyingSst}, {0x00FD, labelSst(0, 0)}, {0x00FD, labelSst(3, 7)}},
       {"hi", "", "", ""}},
      {"LABEL cut short", {{0x0204, shortLabel}, {0x0203, number}}, {"ok", "", "", "4"}},
      {"a cell written twice", {{0x0203, number}, {0x00BD, reversedMulrk}}, {"", "", "", "7"}},
  };
  for (const Case& c : cases) {
    Biff b;
    b.bof(0x0600);
    for (const auto& [type, data] : c.records) b.record(type, data);
    b.eof();
    const auto rows = openAndShow(b.bytes());
    // Has to be an ASSERT: rows[0] below would be out of bounds if no row were read.
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0], c.firstRow) << c.what;
  }
}

TEST(WorkbookOpen, RefusesWhatItCannotReadWithAMessageNamingTheFileAndTheKindOfFault) {
  using K = WorkbookErrorKind;
  struct Case {
    const char* what;
    Bytes bytes;
    K kind;
    const char* says;
  };
  Biff encrypted;
  encrypted.bof().record(0x002F, {0, 0}).label(0, 0, "secret").eof();
  Biff truncated;
  truncated.bof().label(0, 0, "abc");
  Bytes cut = truncated.bytes();
  // The LABEL header still claims the two bytes removed here. The record starts at offset 12,
  // after the BOF record with its 4-byte header and 8 bytes of data.
  cut.resize(cut.size() - 2);
  Biff continued;  // a CONTINUE record cut short
  // The LABEL takes 4 + 6 + 2 + 3 = 15 bytes, so this record starts at 12 + 15 = 27. The error
  // must name the CONTINUE record itself, not the one it extends.
  continued.bof().label(0, 0, "abc").record(0x003C, {1, 2, 3});
  Bytes cutContinue = continued.bytes();
  cutContinue.resize(cutContinue.size() - 1);
  Biff noSheet;  // workbook globals that list no sheet
  noSheet.bof(0x0600, 0x0005).eof();
  Biff noBof;  // whole records, but no BOF first
  noBof.codepage(1252).eof();
  // Only the compound file signature is right; the rest of the header is 0xFF. The signature is
  // what makes this Damaged instead of NotAWorkbook.
  Bytes ole2 = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  ole2.resize(1536, 0xFF);
  // A zip archive whose directory is there but points at nothing: damaged, not cut short.
  Bytes lyingDirectory = {'P', 'K', 3, 4, 20, 0, 0, 0, 'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0};
  // The end record claims one entry in a directory of 46 bytes at offset 4. That would reach byte
  // 50 in a file of 30 bytes.
  put32(lyingDirectory, 46);
  put32(lyingDirectory, 4);
  put16(lyingDirectory, 0);
  const Bytes text = {'a', ',', 'b', '\n', '1', ',', '2', '\n'};
  // A local file header with no end record behind it. The message is the same as for the lying
  // directory, so only the kind tells the two apart.
  const Bytes cutZip = {'P', 'K', 3, 4, 20, 0, 0, 0};
  const Bytes otherProgram = test::compoundFile({{"WordDocument", std::string(5000, 'x')}});
  const Bytes bofless = test::compoundFile({{"Workbook", std::string(noBof.bytes().begin(), noBof.bytes().end())}});
  const std::vector<Case> cases = {
      {"empty file", {}, K::NotAWorkbook, "the file is empty"},
      {"text named .xls", text, K::NotAWorkbook, "it is not an Excel workbook"},
      {"compound file of another program", otherProgram, K::NotAWorkbook, "the compound file holds no workbook stream"},
      {"cut zip named .xls", cutZip, K::Truncated, "the zip archive is damaged"},
      {"zip whose directory lies", lyingDirectory, K::Damaged, "the zip archive is damaged"},
      {"password", encrypted.bytes(), K::Encrypted, "the workbook is protected by a password"},
      {"truncated", cut, K::Truncated, "record 0x0204 at offset 12 runs past the end of the workbook stream"},
      {"truncated in a CONTINUE record", cutContinue, K::Truncated,
       "record 0x003C at offset 27 runs past the end of the workbook stream"},
      {"broken compound file", ole2, K::Damaged, "the compound file is damaged"},
      {"workbook stream without a BOF record", bofless, K::Damaged,
       "the workbook stream does not start with a BOF record"},
      {"globals without a sheet", noSheet.bytes(), K::Damaged, "the workbook holds no worksheet"},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes, "bad.xls");
    try {
      Workbook::open(file.path());
      ADD_FAILURE() << c.what << " was opened";
    } catch (const WorkbookError& e) {
      const std::string message = e.what();
      // rfind with position 0 can match only at the start, so this checks the prefix without
      // searching the rest of the message.
      EXPECT_EQ(message.rfind("Cannot read workbook \"" + file.path() + "\": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.says), std::string::npos) << c.what << ": " << message;
      EXPECT_EQ(e.kind(), c.kind) << c.what;
    }
  }
  // A loop in the sector chain of the workbook stream, a missing file, a folder, and what is
  // no file at all: a device without end and a pipe nobody writes to (neither may hang).
  TempFile dir(Bytes{});
  const std::string fifo = dir.dir() + "/pipe.xls";
  // Opening a pipe for reading normally blocks until a writer opens it, so the kind of file has to
  // be found out without such an open.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    K kind;
    std::string says;
  } paths[] = {
      {VARDELO_SOURCE_DIR "/tests/workbook/fixtures/sector_loop.xls", K::Damaged, "the workbook stream cannot be read"},
      {dir.dir() + "/missing.xls", K::Unreadable, "No such file or directory"},
      {dir.dir(), K::NotARegularFile, "Is a directory"},
      {"/dev/zero", K::NotARegularFile, "it is not a regular file"},
      {fifo, K::NotARegularFile, "it is not a regular file"},
  };
  for (const auto& [path, kind, says] : paths) {
    try {
      Workbook::open(path);
      ADD_FAILURE() << path << " was opened";
    } catch (const WorkbookError& e) {
      // These messages are compared whole, so nothing may follow the reason; the first two reasons
      // from the system are its own error texts.
      EXPECT_EQ(std::string(e.what()), "Cannot read workbook \"" + path + "\": " + says);
      EXPECT_EQ(e.kind(), kind) << path;
    }
  }
}

}  // namespace
}  // namespace vardelo::workbook

// A kept workbook serves the next reading only while it is the same file, unchanged.
TEST(WorkbookKeeper, ReadsTheFileAgainOnceItChanged) {
  namespace fs = std::filesystem;
  const fs::path fixtures = VARDELO_SOURCE_DIR "/tests/workbook/fixtures/";
  struct Case {
    const char* change;
    std::function<std::string(const fs::path& path)> apply;  // returns the path read next
    bool kept;
  };
  const std::vector<Case> cases = {
      {"none", [](const fs::path& p) { return p.string(); }, true},
      {"written over in place",
       [&](const fs::path& p) {
         fs::copy_file(fixtures / "dates_1904.xls", p, fs::copy_options::overwrite_existing);
         return p.string();
       },
       false},
      {"touched",
       [](const fs::path& p) {
         // The bytes stay the same and the time moves back, so a check for a newer time alone
         // would miss this; any difference has to count.
         fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(1));
         return p.string();
       },
       false},
      {"replaced by another file",
       [&](const fs::path& p) {
         // The new file has the same content as the old one and takes over its path through the
         // rename, so neither path nor content reveals the change.
         fs::copy_file(fixtures / "active_second.xls", p.string() + ".new");
         fs::rename(p.string() + ".new", p);
         return p.string();
       },
       false},
      {"read through another path",
       [](const fs::path& p) {
         // Both names lead to the same unchanged file, yet the workbook is not reused: the path
         // asked for has to match as well.
         fs::create_hard_link(p, p.string() + ".link");
         return p.string() + ".link";
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // The process id keeps test runs going on side by side apart, and remove_all clears what an
    // earlier run with the same id left behind.
    const fs::path dir = fs::temp_directory_path() / ("vardelo-keeper-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "book.xls";
    fs::copy_file(fixtures / "active_second.xls", path);
    // A new keeper for each case, so that nothing kept from the case before can be handed out.
    vardelo::workbook::WorkbookKeeper keeper;
    // Holding on to the first workbook keeps its address in use, so a second reading cannot land
    // there and pass for the kept one in the pointer comparison.
    const auto first = keeper.open(path.string());
    const auto second = keeper.open(c.apply(path));
    EXPECT_EQ(first == second, c.kept);
    fs::remove_all(dir);
  }
}

// Threads that ask for the same file together read it once and share what was read.
TEST(WorkbookKeeper, ThreadsAskingTogetherShareOneReading) {
  using namespace vardelo::workbook;
  // Large enough that a reading takes a while after every thread has asked.
  test::Biff b;
  b.bof();
  for (std::uint16_t row = 0; row < 20000; ++row) {
    for (std::uint16_t column = 0; column < 10; ++column) b.number(row, column, row + column / 10.0);
  }
  b.eof();
  test::TempFile file(b.bytes());
  WorkbookKeeper keeper;
  // Sized before the threads start and never resized, so the pointers to its elements stay valid.
  // Each thread writes only its own element, which needs no lock.
  std::vector<std::shared_ptr<const Workbook>> books(4);
  std::latch start(std::ptrdiff_t(books.size()));
  std::vector<std::thread> threads;
  for (auto& book : books) {
    threads.emplace_back([&keeper, &start, &file, slot = &book] {
      // The latch opens when all four threads have arrived, so none gets a head start from being
      // created earlier.
      start.arrive_and_wait();
      *slot = keeper.open(file.path());
    });
  }
  // Joining comes before the comparison: only then is every slot written and visible to this
  // thread.
  for (auto& thread : threads) thread.join();
  // This compares pointers, not contents: four separate readings of the same file would fail here.
  for (const auto& book : books) EXPECT_EQ(book, books.front());
}
