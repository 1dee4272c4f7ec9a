// Every corpus workbook that the reference spreadsheet rendered, cell by cell against that
// rendering: any difference must be listed, with its reason, in corpus_differences.txt, and
// a listed difference that is gone must be taken off the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corpus_files.h"
#include "reference_csv.h"
#include "workbook/workbook.h"

namespace vardelo::workbook {
namespace {

// readList turns the list file into one Listed per workbook name, with Areas read by parseCell.
// The test then opens each workbook that has a CSV, walks the cells of both tables and asks
// Listed::holds about each mismatch. Cells that no entry covers are gathered and printed by
// cellList in the list's own notation, so the message can serve as a new list line once its reason
// is filled in. A last pass, which needs the whole walk done, reports entries whose workbook
// showed no difference.
struct Area {
  std::uint32_t firstRow, firstColumn, lastRow, lastColumn;
  bool holds(std::uint32_t r, std::uint32_t c) const {
    return r >= firstRow && r <= lastRow && c >= firstColumn && c <= lastColumn;
  }
};

// A listed workbook: the cells whose shown texts differ, or all, or that we refuse it.
struct Listed {
  // refused plays no part in holds(): if a workbook listed only as refused opens after all, its
  // differing cells are reported.
  bool everyCell = false, refused = false;
  std::vector<Area> areas;
  std::string reason;
  bool holds(std::uint32_t r, std::uint32_t c) const {
    if (everyCell) return true;
    for (const Area& a : areas)
      if (a.holds(r, c)) return true;
    return false;
  }
};

std::string columnName(std::uint32_t column) {
  std::string name;
  // Column letters have no zero digit, hence n - 1 in both places: 28 gives 'B' (27 % 26 = 1) and
  // leaves 27 / 26 = 1, which puts 'A' in front: "AB".
  for (std::uint32_t n = column; n > 0; n = (n - 1) / 26) name.insert(name.begin(), char('A' + (n - 1) % 26));
  return name;
}

// "C12" to row 12, column 3; false for anything else.
bool parseCell(std::string_view text, std::uint32_t& row, std::uint32_t& column) {
  std::size_t i = 0;
  column = row = 0;
  for (; i < text.size() && text[i] >= 'A' && text[i] <= 'Z'; ++i) column = column * 26 + std::uint32_t(text[i] - 'A' + 1);
  // Letters must come first and something must follow them, so "12" and "C" both fail here.
  if (i == 0 || i == text.size()) return false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) row = row * 10 + std::uint32_t(text[i] - '0');
  return i == text.size() && row > 0;
}

// The list: a workbook a line, "format/path<TAB>cells<TAB>reason"; the cells are A1 cells and
// A1:B2 areas apart by blanks, "*" for every cell, or "refused". Lines from '#' are notes.
std::map<std::string, Listed> readList(const std::string& path) {
  std::map<std::string, Listed> list;
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, cells, reason;
    std::getline(fields, name, '\t');
    std::getline(fields, cells, '\t');
    std::getline(fields, reason);
    // A name on two lines keeps one entry: the areas add up, while the later reason replaces the
    // earlier.
    Listed& listed = list[name];
    listed.reason = reason;
    EXPECT_FALSE(reason.empty()) << path << ":" << number << ": a difference without its reason";
    std::istringstream words(cells);
    for (std::string word; words >> word;) {
      if (word == "*") {
        listed.everyCell = true;
        continue;
      }
      if (word == "refused") {
        listed.refused = true;
        continue;
      }
      const std::size_t colon = word.find(':');
      Area a{};
      // A word without a colon is parsed twice, so "C12" becomes an area whose two corners are the
      // same cell.
      const bool ok = parseCell(word.substr(0, colon), a.firstRow, a.firstColumn) &&
                      parseCell(colon == std::string::npos ? word : word.substr(colon + 1), a.lastRow, a.lastColumn);
      EXPECT_TRUE(ok) << path << ":" << number << ": not a cell or area: " << word;
      listed.areas.push_back(a);
    }
  }
  return list;
}

// The cells as the list writes them, each column's rows in runs.
std::string cellList(std::vector<std::pair<std::uint32_t, std::uint32_t>> cells) {
  // The caller gathers cells row by row; sorting by column first brings vertical neighbours
  // together for the runs below.
  std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
    return std::tie(a.second, a.first) < std::tie(b.second, b.first);
  });
  std::string out;
  for (std::size_t i = 0; i < cells.size();) {
    // k moves to the last cell of an unbroken run within the column: rows 1, 2 and 4 of column 2
    // come out as "B1:B2 B4".
    std::size_t k = i;
    while (k + 1 < cells.size() && cells[k + 1].second == cells[i].second && cells[k + 1].first == cells[k].first + 1) ++k;
    if (!out.empty()) out += ' ';
    out += columnName(cells[i].second) + std::to_string(cells[i].first);
    if (k > i) out += ':' + columnName(cells[k].second) + std::to_string(cells[k].first);
    i = k + 1;
  }
  return out;
}

TEST(CorpusTrust, EveryShownTextAgreesWithTheReferenceOrItsDifferenceIsListed) {
  VARDELO_REQUIRE_CORPUS();
  const std::string listPath = VARDELO_SOURCE_DIR "/tests/workbook/corpus_differences.txt";
  std::map<std::string, Listed> list = readList(listPath);
  // Kept per workbook, not per cell: a single mismatch, listed or not, or a refusal marks the
  // whole entry as still needed.
  std::map<std::string, bool> stillDiffers;
  std::size_t compared = 0;
  for (const std::string format : {"xls", "xlsx", "ods"}) {
    for (const auto& file : test::corpusWorkbooks(format)) {
      const std::string name = format + "/" + file, path = test::corpusDir(format) + "/" + file;
      std::ifstream reference(path + ".shown.csv", std::ios::binary);
      if (!reference) continue;
      ++compared;
      const auto listed = list.find(name);
      std::unique_ptr<Workbook> book;
      try {
        book = Workbook::open(path);
      } catch (const WorkbookError& e) {
        EXPECT_TRUE(listed != list.end() && listed->second.refused) << name << "\trefused\t(reason?) " << e.what();
        stillDiffers[name] = true;
        continue;
      }
      std::stringstream text;
      text << reference.rdbuf();
      const test::Table theirs = test::parseCsv(text.str());
      const Sheet& sheet = book->sheet();
      // The larger extent of the two tables is walked, so text that only one side has past the
      // other's edge is compared too.
      std::uint32_t rows = std::max<std::uint32_t>(sheet.lastRow(), std::uint32_t(theirs.size())), columns = sheet.lastColumn();
      for (const auto& row : theirs) columns = std::max<std::uint32_t>(columns, std::uint32_t(row.size()));
      std::vector<std::pair<std::uint32_t, std::uint32_t>> unlisted;
      std::string example;
      for (std::uint32_t r = 1; r <= rows; ++r) {
        for (std::uint32_t c = 1; c <= columns; ++c) {
          const std::string ref = r <= theirs.size() && c <= theirs[r - 1].size() ? theirs[r - 1][c - 1] : std::string();
          const std::string ours = sheet.displayedText(r, c);
          if (ours == ref) continue;
          // Set before the list is consulted, because a listed difference is what keeps its entry
          // from being reported at the end.
          stillDiffers[name] = true;
          if (listed != list.end() && listed->second.holds(r, c)) continue;
          if (unlisted.empty())
            example = columnName(c) + std::to_string(r) + ": ours \"" + ours.substr(0, 80) + "\", reference \"" +
                      ref.substr(0, 80) + "\"";
          unlisted.emplace_back(r, c);
        }
      }
      EXPECT_TRUE(unlisted.empty()) << name << "\t" << cellList(unlisted) << "\t(reason?) " << example;
    }
  }
  for (const auto& [name, listed] : list)
    EXPECT_TRUE(stillDiffers.count(name)) << name << " agrees with the reference now: take it off the list";
  // Keeps the test from passing when few renderings were found; refused workbooks count too, since
  // the counter goes up before opening.
  EXPECT_GT(compared, 1500u) << "corpus renderings missing from " << test::corpusDir();
}

}  // namespace
}  // namespace vardelo::workbook
