#pragma once
// The workbooks of the shared corpus, found where they lie (never copied into the project).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// A clone without the shared folder beside it has no corpus: its tests then skip with a
// word about it, except under CI, which always has the corpus.
#define VARDELO_REQUIRE_CORPUS()                                                                   \
  do {                                                                                             \
    if (!std::filesystem::is_directory(VARDELO_CORPUS_DIR)) {                                      \
      const char* ci = std::getenv("CI");                                                          \
      if (ci && std::string(ci) == "true") GTEST_FAIL() << "corpus not found at " VARDELO_CORPUS_DIR; \
      GTEST_SKIP() << "corpus not found at " VARDELO_CORPUS_DIR                                    \
                   " (the shared folder beside the project); the corpus tests are skipped";        \
    }                                                                                              \
  } while (0)

namespace vardelo::workbook::test {

inline std::vector<std::string> corpusWorkbooks() {
  std::vector<std::string> files;
  const std::filesystem::path root = VARDELO_CORPUS_DIR;
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".xls") {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vardelo::workbook::test
