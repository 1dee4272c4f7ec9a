// vardelo-sheet as users and scripts run it: CSV on stdout and status 0, or the error
// message on stderr and status 1.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "biff_builder.h"

namespace {

using vardelo::workbook::test::Biff;
using vardelo::workbook::test::Bytes;
using vardelo::workbook::test::TempFile;

// Runs the built tool through the shell and compares its exit status, stdout and stderr with
// literal texts. Each test writes one temporary workbook file and passes its path to runTool,
// which redirects both streams into that file's directory and reads them back. The cases of a test
// share these two output files, so they have to run one after another.
struct ToolRun {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ToolRun runTool(const std::vector<std::string>& args, const std::string& dir) {
  std::string command = VARDELO_SHEET_TOOL;
  for (const auto& a : args) command += " '" + a + "'";
  // The shell truncates both files on each run, so no case sees output left by the one before.
  command += " >" + dir + "/out 2>" + dir + "/err";
  const int raw = std::system(command.c_str());
  // A shell ended by a signal has no exit status; -1 then matches neither expected value.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir + "/out"), slurp(dir + "/err")};
}

TEST(VardeloSheet, PrintsTheActiveSheetAsCsv) {
  Biff b;
  b.bof().codepage(1252);
  b.label(0, 0, "plain").label(0, 1, "a,b").label(0, 2, "say \"hi\"").label(0, 3, "two\r\nlines");
  // Row 2 gets no cell at all, and the 42 lies in the last column used, so the expected text fills
  // the gaps with commas: ",,," for row 2 and ",0.00001,," for row 3.
  b.number(1, 0, 0.5).rkInteger(1, 3, 42).number(3, 1, 1e-5).eof();
  TempFile file(b.bytes());
  struct Case {
    std::vector<std::string> args;
    std::string csv;
  };
  const std::vector<Case> cases = {
      {{file.path()}, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n0.5,,,42\r\n,,,\r\n,0.00001,,\r\n"},
      {{file.path(), "--values"},
       "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n0.5,,,42\r\n,,,\r\n,1e-05,,\r\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args, file.dir());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.csv);
    EXPECT_EQ(run.err, "");
  }
}

TEST(VardeloSheet, FailsWithTheMessageOnStderr) {
  TempFile text(Bytes{'n', 'o', 't', '\n'}, "notes.xls");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{text.path()}, "Cannot read workbook \"" + text.path() + "\": it is not an Excel workbook\n"},
      {{text.dir() + "/none.xls"}, "Cannot read workbook \"" + text.dir() + "/none.xls\": No such file or directory\n"},
      {{}, "Usage: vardelo-sheet FILE [--values]\n"},
      {{text.path(), "extra"}, "Usage: vardelo-sheet FILE [--values]\n"},
  };
  for (const Case& c : cases) {
    const ToolRun run = runTool(c.args, text.dir());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
