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
#define VARDELO_REQUIRE_CORPUS()                                                                      \
  do {                                                                                                \
    if (!std::filesystem::is_directory(VARDELO_CORPUS_DIR)) {                                         \
      const char* ci = std::getenv("CI");                                                             \
      if (ci && std::string(ci) == "true") GTEST_FAIL() << "corpus not found at " VARDELO_CORPUS_DIR; \
      GTEST_SKIP() << "corpus not found at " VARDELO_CORPUS_DIR                                       \
                      " (the shared folder beside the project); the corpus tests are skipped";        \
    }                                                                                                 \
  } while (0)

namespace vardelo::workbook::test {

// The corpus folder of one format ("xls", "xlsx", "ods"), beside the .xls one.
inline std::string corpusDir(const std::string& format = "xls") {
  return format == "xls" ? std::string(VARDELO_CORPUS_DIR) : std::string(VARDELO_CORPUS_DIR) + "/../" + format;
}

// The workbooks of one format, relative to its folder, in order.
inline std::vector<std::string> corpusWorkbooks(const std::string& format = "xls") {
  std::vector<std::string> files;
  const std::filesystem::path root = corpusDir(format);
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == "." + format) {
      files.push_back(std::filesystem::relative(entry.path(), root).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace vardelo::workbook::test
