// libFuzzer target for the XML of zip workbooks: the input, after a first byte that picks
// the part, becomes that part of a package stored without compression, so that mutations
// reach the XML reader and the sheet parsers directly. Built and run by scripts/fuzz-workbook.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "workbook/workbook.h"
#include "zip_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vardelo::workbook;
  if (size < 1) return 0;
  const std::string xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  test::ZipBuilder zip;
  auto stored = [&](std::string name, std::string content) {
    zip.add(test::ZipBuilder::Part{std::move(name), std::move(content), false, {}});
  };
  const std::string sheet =
      "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>1</v></c></row></sheetData></worksheet>";
  switch (data[0] % 4) {
    case 0: stored("xl/worksheets/sheet1.xml", xml); break;
    case 1:
      stored("xl/sharedStrings.xml", xml);
      stored("xl/worksheets/sheet1.xml", sheet);
      break;
    case 2:
      stored("xl/styles.xml", xml);
      stored("xl/worksheets/sheet1.xml", sheet);
      break;
    default:
      stored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
      stored("content.xml", xml);
      break;
  }
  if (data[0] % 4 != 3) {
    stored("xl/workbook.xml", "<workbook><sheets><sheet r:id=\"r1\"/></sheets></workbook>");
    stored("xl/_rels/workbook.xml.rels",
           "<Relationships><Relationship Id=\"r1\" Type=\"/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"r2\" Type=\"/sharedStrings\" Target=\"sharedStrings.xml\"/>"
           "<Relationship Id=\"r3\" Type=\"/styles\" Target=\"styles.xml\"/></Relationships>");
  }
  const auto bytes = zip.bytes();
  try {
    const auto book = openWorkbookBytes(bytes, "fuzz.xlsx");
    const Sheet& sheet = book->sheet();
    std::size_t total = 0;
    for (std::uint32_t r = 1; r <= std::min<std::uint32_t>(sheet.lastRow(), 300); ++r) {
      for (std::uint32_t c = 1; c <= std::min<std::uint32_t>(sheet.lastColumn(), 60); ++c) {
        total += sheet.displayedText(r, c).size() + sheet.valueText(r, c).size();
      }
    }
    (void)total;
  } catch (const WorkbookError&) {}
  return 0;
}
