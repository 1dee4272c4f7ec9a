// vardelo-sheet FILE [--values]: prints the active sheet of a workbook as CSV.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/sheet_csv.h"

// Takes the arguments, opens the workbook and streams its sheet to standard output; errors go to
// standard error with status 1, so the output holds nothing but CSV.
int main(int argc, char** argv) {
  std::string path;
  bool values = false;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    // Matched anywhere among the arguments, so a file of this very name must be given as
    // ./--values.
    if (std::strcmp(argv[i], "--values") == 0) values = true;
    else if (path.empty()) path = argv[i];
    else usage = true;
  }
  if (path.empty() || usage) {
    std::fputs("Usage: vardelo-sheet FILE [--values]\n", stderr);
    return 1;
  }
  try {
    const auto workbook = vardelo::workbook::Workbook::open(path);
    // The write ends with a flush, so a full disk shows up here as false; chunks already written
    // stay in the output.
    if (!vardelo::tools::writeSheetCsv(workbook->sheet(),
                                       values ? vardelo::tools::CellText::Value : vardelo::tools::CellText::Displayed,
                                       stdout)) {
      std::fputs("Cannot write the CSV text\n", stderr);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
