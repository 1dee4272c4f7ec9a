#include "tools/sheet_csv.h"

namespace vardelo::tools {

namespace {

// Appends the cell's text to out, quoted when it holds a comma, a quote or a line break.
void appendField(const vardelo::workbook::Sheet& sheet, CellText which, std::uint32_t row, std::uint32_t column,
                 std::string& out, std::string& quoted) {
  const std::size_t start = out.size();
  if (which == CellText::Displayed) sheet.appendDisplayedText(row, column, out);
  else sheet.appendValueText(row, column, out);
  // A plain loop: find_first_of searches the set once for every character of the text.
  bool plain = true;
  for (std::size_t i = start; i < out.size() && plain; ++i)
    plain = out[i] != ',' && out[i] != '"' && out[i] != '\r' && out[i] != '\n';
  if (plain) return;
  quoted.assign(1, '"');
  for (std::size_t i = start; i < out.size(); ++i) {
    if (out[i] == '"') quoted.push_back('"');
    quoted.push_back(out[i]);
  }
  quoted.push_back('"');
  out.replace(start, std::string::npos, quoted);
}

// Calls flush whenever the text passes the chunk size, and once at the end.
template <typename Flush>
bool makeCsv(const vardelo::workbook::Sheet& sheet, CellText which, std::string& out, Flush flush) {
  constexpr std::size_t kChunk = 256 * 1024;
  std::string quoted;
  const std::uint32_t rows = sheet.lastRow(), columns = sheet.lastColumn();
  // Flushed field by field, not row by row: a row of a thousand long texts is never held whole.
  for (std::uint32_t r = 1; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= columns; ++c) {
      if (c > 1) out.push_back(',');
      appendField(sheet, which, r, c, out, quoted);
      if (out.size() >= kChunk && !flush()) return false;
    }
    out.append("\r\n");
  }
  return flush();
}

}  // namespace

std::string sheetAsCsv(const vardelo::workbook::Sheet& sheet, CellText which) {
  std::string out;
  makeCsv(sheet, which, out, [] { return true; });
  return out;
}

bool writeSheetCsv(const vardelo::workbook::Sheet& sheet, CellText which, std::FILE* file) {
  std::string out;
  out.reserve(512 * 1024);
  return makeCsv(sheet, which, out,
                 [&] {
                   const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
                   out.clear();
                   return written;
                 }) &&
         std::fflush(file) == 0;
}

}  // namespace vardelo::tools
