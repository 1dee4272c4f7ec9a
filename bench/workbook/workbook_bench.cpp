// Opening a 60,000 x 8 workbook and taking every cell's displayed text, against python3-xlrd
// opening the same file and reading every raw value. Prints both, the ratio and our peak
// memory next to its budget (three times the file's size plus 50 MB).

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "every_cell.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, which has xlwt and xlrd

}  // namespace

int main() {
  const std::string path = BENCH_WORKBOOK;
  if (!std::filesystem::exists(path)) {
    std::printf("Writing %s with python3-xlwt...\n", path.c_str());
    const std::string make = std::string(kPython) + " " BENCH_DIR "/make_bench_workbook.py '" + path + "'";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "Cannot write the benchmark workbook\n");
      return 1;
    }
  }
  const double fileMb = double(std::filesystem::file_size(path)) / 1e6;

  // Best of three, each a full open and read.
  double ours = 1e9;
  std::size_t cells = 0, bytes = 0;
  for (int i = 0; i < 3; ++i) ours = std::min(ours, vardelo::bench::readEveryCell(path, cells, bytes));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = double(usage.ru_maxrss) / 1024.0;

  const std::string peer = std::string(kPython) + " " BENCH_DIR "/xlrd_read.py '" + path + "'";
  FILE* pipe = popen(peer.c_str(), "r");
  double theirs = 0;
  std::size_t theirCells = 0;
  if (!pipe || std::fscanf(pipe, "%lf %zu", &theirs, &theirCells) != 2) {
    std::fprintf(stderr, "Cannot run python3-xlrd\n");
    if (pipe) pclose(pipe);
    return 1;
  }
  pclose(pipe);

  std::printf("workbook: %s (%.1f MB, %zu cells)\n", path.c_str(), fileMb, cells);
  std::printf("vardelo displayed texts: %8.3f s  %12.0f cells/s  (%zu bytes of text)\n", ours, double(cells) / ours,
              bytes);
  std::printf("xlrd raw values:         %8.3f s  %12.0f cells/s\n", theirs, double(theirCells) / theirs);
  std::printf("ratio (vardelo/xlrd throughput): %.1fx  (target at least 10x)\n",
              (double(cells) / ours) / (double(theirCells) / theirs));
  std::printf("peak memory: %.1f MB  (budget 3 x %.1f MB + 50 MB = %.1f MB)\n", peakMb, fileMb, 3 * fileMb + 50);
  return 0;
}
