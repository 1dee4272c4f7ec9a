#include "tools/sheet_csv.h"

namespace vardelo::tools {

namespace {

void appendField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string sheetAsCsv(const vardelo::workbook::Sheet& sheet, CellText which) {
  std::string out;
  const std::uint32_t rows = sheet.lastRow(), columns = sheet.lastColumn();
  for (std::uint32_t r = 1; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= columns; ++c) {
      if (c > 1) out.push_back(',');
      appendField(out, which == CellText::Displayed ? sheet.displayedText(r, c) : sheet.valueText(r, c));
    }
    out.append("\r\n");
  }
  return out;
}

}  // namespace vardelo::tools
