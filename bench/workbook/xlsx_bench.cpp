// Opening a 60,000 x 8 .xlsx workbook (numbers, texts, dates) and taking every cell's
// displayed text, against python3-openpyxl in read-only mode reading every value of the same
// file. Prints both, the ratio and our peak memory next to its budget (twice the inflated
// sheet XML plus 50 MB).
//
// With --ods, the same for an .ods of the same data, written once by make_bench_ods.py:
// openpyxl cannot read it, so its figure for the .xlsx is the yardstick, and the budget is
// twice the inflated content.xml plus 50 MB. A process of its own, so that its peak memory
// is measured from a fresh start.
//
// With --ods-rows, a 1,000,000-row .ods of the same columns read with its rows in pieces
// against the same read with expat alone, as the reader read every .ods before: both times
// and their ratio, from one run on the same bytes.

#include <sys/resource.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "every_cell.h"
#include "workbook/odf/ods_parser.h"
#include "workbook/zip/zip_package.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has openpyxl
constexpr int kRows = 60000;

bool writeWorkbook(const std::string& path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
  if (!book) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
  lxw_format* money = workbook_add_format(book);
  format_set_num_format(money, "#,##0.00");
  lxw_format* day = workbook_add_format(book);
  format_set_num_format(day, "m/d/yyyy");
  const char* titles[] = {"Id", "Name", "Amount", "Ratio", "Day", "City", "Count", "Note"};
  for (int c = 0; c < 8; ++c) worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
  for (int r = 1; r <= kRows; ++r) {
    const std::string name = "Customer " + std::to_string(r), city = r % 3 ? "Köln" : "Zürich",
                      note = "note number " + std::to_string(r * 7);
    worksheet_write_number(sheet, lxw_row_t(r), 0, r, nullptr);
    worksheet_write_string(sheet, lxw_row_t(r), 1, name.c_str(), nullptr);
    worksheet_write_number(sheet, lxw_row_t(r), 2, r * 12.345, money);
    worksheet_write_number(sheet, lxw_row_t(r), 3, 1.0 / r, nullptr);
    worksheet_write_number(sheet, lxw_row_t(r), 4, 40000 + r % 3000, day);
    worksheet_write_string(sheet, lxw_row_t(r), 5, city.c_str(), nullptr);
    worksheet_write_number(sheet, lxw_row_t(r), 6, r % 97, nullptr);
    worksheet_write_string(sheet, lxw_row_t(r), 7, note.c_str(), nullptr);
  }
  return workbook_close(book) == LXW_NO_ERROR;
}

// Best of three full opens and reads, then the process's peak memory.
struct Ours {
  double seconds = 1e9, peakMb = 0;
  std::size_t cells = 0, bytes = 0;
};

Ours timeOurs(const std::string& path) {
  Ours o;
  for (int i = 0; i < 3; ++i) o.seconds = std::min(o.seconds, vardelo::bench::readEveryCell(path, o.cells, o.bytes));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  o.peakMb = double(usage.ru_maxrss) / 1024.0;
  return o;
}

struct Openpyxl {
  double seconds = 0, inflatedMb = 0;  // the sheet XML's inflated size
  std::size_t cells = 0;
};

bool runOpenpyxl(const std::string& xlsx, Openpyxl& out) {
  const std::string peer = std::string(kPython) + " " BENCH_DIR "/openpyxl_read.py '" + xlsx + "'";
  FILE* pipe = popen(peer.c_str(), "r");
  double inflated = 0;
  const bool ok = pipe && std::fscanf(pipe, "%lf %zu %lf", &out.seconds, &out.cells, &inflated) == 3;
  if (pipe) pclose(pipe);
  if (!ok) std::fprintf(stderr, "Cannot run python3-openpyxl\n");
  out.inflatedMb = inflated / 1e6;
  return ok;
}

void printOurs(const std::string& path, const char* part, double inflatedMb, const Ours& o) {
  std::printf("workbook: %s (%.1f MB, %s %.1f MB inflated, %zu cells)\n", path.c_str(),
              double(std::filesystem::file_size(path)) / 1e6, part, inflatedMb, o.cells);
  std::printf("vardelo displayed texts: %8.3f s  %12.0f cells/s  (%zu bytes of text)\n", o.seconds,
              double(o.cells) / o.seconds, o.bytes);
}

void printMemory(const Ours& o, double inflatedMb) {
  const double budget = 2 * inflatedMb + 50;
  std::printf("peak memory: %.1f MB  (budget 2 x %.1f MB + 50 MB = %.1f MB) %s\n", o.peakMb, inflatedMb, budget,
              o.peakMb <= budget ? "met" : "NOT MET");
}

// Cells whose displayed text is known from how make_bench_ods.py writes them; a reader that
// shows something else would make the timing meaningless.
bool odsLooksRight(const std::string& path) {
  struct Expected {
    std::uint32_t row, column;
    const char* text;
  };
  const Expected expected[] = {
      {1, 3, "Amount"},
      {2, 1, "1"},
      {2, 3, "12.35"},
      {2, 4, "1"},
      {2, 5, "7/7/2009"},
      {2, 6, "Köln"},
      {4, 4, "0.333333333333333"},
      {1001, 3, "12,345.00"},
      {60001, 2, "Customer 60000"},
      {60001, 3, "740,700.00"},
      {60001, 4, "1.66666666666667E-05"},
      {60001, 5, "7/6/2009"},
      {60001, 6, "Zürich"},
      {60001, 7, "54"},
      {60001, 8, "note number 420000"},
  };
  const auto book = vardelo::workbook::Workbook::open(path);
  const auto& sheet = book->sheet();
  bool ok = sheet.lastRow() == kRows + 1 && sheet.lastColumn() == 8;
  if (!ok)
    std::fprintf(stderr, "%s: %u rows by %u columns, not %d by 8\n", path.c_str(), sheet.lastRow(), sheet.lastColumn(),
                 kRows + 1);
  for (const Expected& e : expected) {
    const std::string got = sheet.displayedText(e.row, e.column);
    if (got == e.text) continue;
    std::fprintf(stderr, "%s: row %u column %u shows \"%s\", not \"%s\"\n", path.c_str(), e.row, e.column, got.c_str(),
                 e.text);
    ok = false;
  }
  return ok;
}

std::uint64_t inflatedSize(const std::string& path, const char* part) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return vardelo::workbook::ZipPackage(bytes).size(part).value_or(0);
}

int benchOds(const std::string& xlsx) {
  const std::string path = BENCH_ODS_WORKBOOK;
  if (!std::filesystem::exists(path)) {
    const std::string make = std::string(kPython) + " " BENCH_DIR "/make_bench_ods.py '" + path + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "Cannot write the benchmark .ods\n");
      return 1;
    }
  }
  if (!odsLooksRight(path)) return 1;
  const Ours ours = timeOurs(path);
  const double inflatedMb = double(inflatedSize(path, "content.xml")) / 1e6;
  Openpyxl theirs;
  if (!runOpenpyxl(xlsx, theirs)) return 1;

  printOurs(path, "content.xml", inflatedMb, ours);
  std::printf("openpyxl on the .xlsx:   %8.3f s  %12.0f cells/s\n", theirs.seconds,
              double(theirs.cells) / theirs.seconds);
  std::printf("ratio (vardelo on the .ods / openpyxl on the .xlsx of the same data, throughput): %.1fx\n",
              (double(ours.cells) / ours.seconds) / (double(theirs.cells) / theirs.seconds));
  printMemory(ours, inflatedMb);
  return 0;
}

// Best of two reads of the package's active table, its bytes in memory; gives the cells read.
double timeOdsRead(const std::vector<std::uint8_t>& bytes, vardelo::workbook::OdsRows rows, std::size_t& cells) {
  double best = 1e9;
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const vardelo::workbook::ZipPackage package(bytes);
    const auto parsed = vardelo::workbook::parseOdsPackage(package, std::nullopt, rows);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cells = std::size_t(parsed.sheet->lastRow()) * parsed.sheet->lastColumn();
  }
  return best;
}

int benchOdsRows() {
  constexpr int kManyRows = 1000000;
  const std::string path = BENCH_ODS_ROWS_WORKBOOK;
  if (!std::filesystem::exists(path)) {
    const std::string make =
        std::string(kPython) + " " BENCH_DIR "/make_bench_ods.py '" + path + "' " + std::to_string(kManyRows);
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "Cannot write the benchmark .ods\n");
      return 1;
    }
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t expatCells = 0, pieceCells = 0;
  const double expat = timeOdsRead(bytes, vardelo::workbook::OdsRows::ByExpat, expatCells);
  const double pieces = timeOdsRead(bytes, vardelo::workbook::OdsRows::InPieces, pieceCells);
  if (expatCells != pieceCells || pieceCells != std::size_t(kManyRows + 1) * 8) {
    std::fprintf(stderr, "%s: %zu cells by expat, %zu in pieces\n", path.c_str(), expatCells, pieceCells);
    return 1;
  }
  std::printf("workbook: %s (%.1f MB, content.xml %.1f MB inflated, %zu cells)\n", path.c_str(),
              double(bytes.size()) / 1e6, double(inflatedSize(path, "content.xml")) / 1e6, pieceCells);
  std::printf("rows by expat alone: %8.3f s\nrows in pieces:      %8.3f s\n", expat, pieces);
  std::printf("ratio (expat alone / in pieces, time): %.2fx  (target at least 2x) %s\n", expat / pieces,
              expat / pieces >= 2 ? "met" : "NOT MET");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--ods-rows") return benchOdsRows();
  const std::string path = BENCH_XLSX_WORKBOOK;
  if (!std::filesystem::exists(path) && !writeWorkbook(path)) {
    std::fprintf(stderr, "Cannot write the benchmark workbook\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--ods") return benchOds(path);

  const Ours ours = timeOurs(path);
  Openpyxl theirs;
  if (!runOpenpyxl(path, theirs)) return 1;
  const double ratio = (double(ours.cells) / ours.seconds) / (double(theirs.cells) / theirs.seconds);

  printOurs(path, "sheet XML", theirs.inflatedMb, ours);
  std::printf("openpyxl read-only:      %8.3f s  %12.0f cells/s\n", theirs.seconds,
              double(theirs.cells) / theirs.seconds);
  std::printf("ratio (vardelo/openpyxl throughput): %.1fx  (target at least 20x) %s\n", ratio,
              ratio >= 20 ? "met" : "NOT MET");
  printMemory(ours, theirs.inflatedMb);
  return 0;
}
