// Opening a 60,000 x 8 .xlsx workbook (numbers, texts, dates) and taking every cell's
// displayed text, against python3-openpyxl in read-only mode reading every value of the same
// file. Prints both, the ratio and our peak memory next to its budget (twice the inflated
// sheet XML plus 50 MB).

#include <sys/resource.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "every_cell.h"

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

}  // namespace

int main() {
  const std::string path = BENCH_XLSX_WORKBOOK;
  if (!std::filesystem::exists(path) && !writeWorkbook(path)) {
    std::fprintf(stderr, "Cannot write the benchmark workbook\n");
    return 1;
  }
  const double fileMb = double(std::filesystem::file_size(path)) / 1e6;

  double ours = 1e9;
  std::size_t cells = 0, bytes = 0;
  for (int i = 0; i < 3; ++i) ours = std::min(ours, vardelo::bench::readEveryCell(path, cells, bytes));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = double(usage.ru_maxrss) / 1024.0;

  const std::string peer = std::string(kPython) + " " BENCH_DIR "/openpyxl_read.py '" + path + "'";
  FILE* pipe = popen(peer.c_str(), "r");
  double theirs = 0, inflated = 0;
  std::size_t theirCells = 0;
  if (!pipe || std::fscanf(pipe, "%lf %zu %lf", &theirs, &theirCells, &inflated) != 3) {
    std::fprintf(stderr, "Cannot run python3-openpyxl\n");
    if (pipe) pclose(pipe);
    return 1;
  }
  pclose(pipe);
  const double inflatedMb = inflated / 1e6;
  const double ratio = (double(cells) / ours) / (double(theirCells) / theirs);
  const double budget = 2 * inflatedMb + 50;

  std::printf("workbook: %s (%.1f MB, sheet XML %.1f MB inflated, %zu cells)\n", path.c_str(), fileMb, inflatedMb,
              cells);
  std::printf("vardelo displayed texts: %8.3f s  %12.0f cells/s  (%zu bytes of text)\n", ours, double(cells) / ours,
              bytes);
  std::printf("openpyxl read-only:      %8.3f s  %12.0f cells/s\n", theirs, double(theirCells) / theirs);
  std::printf("ratio (vardelo/openpyxl throughput): %.1fx  (target at least 20x) %s\n", ratio,
              ratio >= 20 ? "met" : "NOT MET");
  std::printf("peak memory: %.1f MB  (budget 2 x %.1f MB + 50 MB = %.1f MB) %s\n", peakMb, inflatedMb, budget,
              peakMb <= budget ? "met" : "NOT MET");
  return 0;
}
