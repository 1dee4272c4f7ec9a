#pragma once
// .ods packages made in memory from their automatic styles and tables, for the reader's tests
// and for checks of sheets that no fixture holds.

#include <cstdint>
#include <string>
#include <vector>

#include "zip_builder.h"

namespace vardelo::workbook::test {

// The package of one content part: the styles go into office:automatic-styles, the tables
// (table:table elements) into the spreadsheet; `active` names the table the settings select.
inline std::vector<std::uint8_t> odsPackage(const std::string& styles, const std::string& tables,
                                            const std::string& active = "") {
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
      " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
      " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";
  ZipBuilder zip;
  zip.add(ZipBuilder::Part{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false, {}});
  if (!active.empty()) {
    zip.add("settings.xml", "<office:document-settings" + ns + "><config:config-item config:name=\"ActiveTable\">" +
                                active + "</config:config-item></office:document-settings>");
  }
  zip.add("content.xml", "<office:document-content" + ns + "><office:automatic-styles>" + styles +
                             "</office:automatic-styles><office:body><office:spreadsheet>" + tables +
                             "</office:spreadsheet></office:body></office:document-content>");
  return zip.bytes();
}

// A cell of a number, and one of a text.
inline std::string odsNumber(const std::string& value, const std::string& attributes = "") {
  return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"" + attributes + "/>";
}
inline std::string odsText(const std::string& text, const std::string& attributes = "") {
  return "<table:table-cell office:value-type=\"string\"" + attributes + "><text:p>" + text +
         "</text:p></table:table-cell>";
}

}  // namespace vardelo::workbook::test
