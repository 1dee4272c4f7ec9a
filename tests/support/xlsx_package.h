#pragma once
// .xlsx packages made in memory from their parts, for the reader's tests and for runs of a
// sheet that no fixture holds (tens of thousands of rows, cells out of order, a broken part).

#include <cstdint>
#include <string>
#include <vector>

#include "zip_builder.h"

namespace vardelo::workbook::test {

inline const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

inline std::string sheetXml(const std::string& rows) {
  return std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMain + "\"><sheetData>" + rows +
         "</sheetData></worksheet>";
}

// A package with the given sheets (a null part name makes a chart sheet), active tab,
// shared strings and styles; parts left empty are left out, and extra parts replace
// the sheets of the same name.
struct Package {
  std::vector<std::string> sheets{sheetXml("")};
  int activeTab = 0;
  int hiddenSheet = -1;
  bool date1904 = false;
  std::string sharedStrings, styles;
  std::vector<ZipBuilder::Part> extra;

  std::vector<std::uint8_t> bytes() const {
    ZipBuilder zip;
    zip.add("_rels/.rels", std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + kRel +
                               "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
    std::string book = std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + kRel + "\">";
    if (date1904) book += "<workbookPr date1904=\"1\"/>";
    book += "<bookViews><workbookView activeTab=\"" + std::to_string(activeTab) + "\"/></bookViews><sheets>";
    std::string rels = "<Relationships>";
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      const std::string id = "rId" + std::to_string(i + 10);
      book +=
          "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"" +
          (int(i) == hiddenSheet ? " state=\"hidden\"" : "") + "/>";
      const bool chart = sheets[i] == "chart";
      rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRel + (chart ? "/chartsheet" : "/worksheet") +
              "\" Target=\"" + (chart ? "chartsheets/sheet" : "worksheets/sheet") + std::to_string(i) + ".xml\"/>";
      const std::string part =
          std::string(chart ? "xl/chartsheets/sheet" : "xl/worksheets/sheet") + std::to_string(i) + ".xml";
      bool replaced = false;
      for (const auto& e : extra) replaced = replaced || e.name == part;
      if (!replaced) zip.add(part, chart ? "<chartsheet/>" : sheets[i]);
    }
    book += "</sheets></workbook>";
    if (!sharedStrings.empty()) {
      rels +=
          std::string("<Relationship Id=\"rId1\" Type=\"") + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
      zip.add("xl/sharedStrings.xml", sharedStrings);
    }
    if (!styles.empty()) {
      rels += std::string("<Relationship Id=\"rId2\" Type=\"") + kRel + "/styles\" Target=\"/xl/styles.xml\"/>";
      zip.add("xl/styles.xml", styles);
    }
    zip.add("xl/workbook.xml", book).add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    for (const auto& part : extra) zip.add(part);
    return zip.bytes();
  }
};

// Rows from..to (inclusive) of a long sheet: column A the row's number, B an inline text, C
// a shared text (of two), D a date.
inline std::string numberedRows(std::uint32_t from, std::uint32_t to) {
  std::string xml;
  for (std::uint32_t r = from; r <= to; ++r) {
    const std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c><c r=\"B" + n +
           "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c><c r=\"C" + n + "\" t=\"s\"><v>" +
           std::to_string(r % 2) + "</v></c><c r=\"D" + n + "\" s=\"1\"><v>" + std::to_string(40000 + r % 5000) +
           "</v></c></row>";
  }
  return xml;
}

// A package of one sheet of those rows, under a title row, with its shared texts and the
// date style.
inline Package numberedPackage(const std::string& rows) {
  Package p;
  p.sharedStrings = std::string("<sst xmlns=\"") + kMain + "\"><si><t>even</t></si><si><t>odd</t></si></sst>";
  p.styles = std::string("<styleSheet xmlns=\"") + kMain +
             "\"><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  p.sheets = {std::string("<?xml version=\"1.0\"?><worksheet xmlns=\"") + kMain +
              "\"><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>Id</t></is></c><c t=\"inlineStr\"><is><t>Name</t>"
              "</is></c><c t=\"inlineStr\"><is><t>Kind</t></is></c><c t=\"inlineStr\"><is><t>Day</t></is></c></row>" +
              rows + "</sheetData></worksheet>"};
  return p;
}

// A package of one sheet of inline texts, one vector a row.
inline Package textPackage(const std::vector<std::vector<std::string>>& rows) {
  std::string xml;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    xml += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (const std::string& text : rows[r]) xml += "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    xml += "</row>";
  }
  Package package;
  package.sheets = {sheetXml(xml)};
  return package;
}

}  // namespace vardelo::workbook::test
