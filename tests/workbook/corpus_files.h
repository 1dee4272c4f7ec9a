#pragma once
// The workbooks of the shared corpus, found where they lie (never copied into the project).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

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
