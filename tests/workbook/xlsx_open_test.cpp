// Opening .xlsx packages made in memory: every cell kind and style, the active sheet, and
// input that must be refused or read within bounds.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "compound_builder.h"
#include "workbook/core/sheet_bands.h"
#include "workbook/core/sheet_data.h"
#include "workbook/sheet_feed.h"
#include "workbook/workbook.h"
#include "workbook/zip/record_pieces.h"
#include "xlsx_package.h"
#include "zip_builder.h"

namespace vardelo::workbook {
namespace {

using test::kMain;
using test::Package;
using test::sheetXml;
using test::ZipBuilder;
using Rows = std::vector<std::vector<std::string>>;

Rows shown(const std::vector<std::uint8_t>& bytes, bool values = false) {
  const auto book = openWorkbookBytes(bytes, "test.xlsx");
  const Sheet& sheet = book->sheet();
  Rows rows;
  for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
    rows.emplace_back();
    for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) {
      rows.back().push_back(values ? sheet.valueText(r, c) : sheet.displayedText(r, c));
    }
  }
  return rows;
}

// The message and kind of fault a package is refused with.
struct Refusal {
  std::string message = "(opened)";
  std::optional<WorkbookErrorKind> kind;
};
Refusal refusal(const std::vector<std::uint8_t>& bytes) {
  try {
    openWorkbookBytes(bytes, "test.xlsx");
  } catch (const WorkbookError& e) { return {e.what(), e.kind()}; }
  return {};
}

TEST(XlsxOpen, GivesEveryKindOfCellItsTexts) {
  Package p;
  p.sharedStrings = std::string("<sst xmlns=\"") + kMain +
                    "\"><si><t>plain</t></si>"
                    "<si><r><t>ri</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">ch </t></r>"
                    "<rPh><t>PHONETIC</t></rPh></si>"
                    "<si><t>a_x000D_\nb_x005F_x0031_c_x0031_</t></si></sst>";
  p.styles = std::string("<styleSheet xmlns=\"") + kMain +
             "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.000\"/></numFmts>"
             "<dxfs><dxf><numFmt numFmtId=\"165\" formatCode=\"@\"/></dxf></dxfs>"
             "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf numFmtId=\"10\"/></cellXfs>"
             "</styleSheet>";
  // Rows out of order, cells without a reference, every type, formulas with their results.
  p.sheets = {
      sheetXml("<row r=\"3\"><c r=\"A3\" s=\"2\" t=\"d\"><v>2021-03-04T12:00:00</v></c><c s=\"1\"><v>2.5</v></c>"
               "<c t=\"e\"><v>#DIV/0!</v></c><c><f>1/0</f></c><c t=\"d\"><v>2024-02-29T13:45:00</v></c>"
               "<c t=\"e\"><is><t>#N/A</t></is></c></row>"
               "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
               "<c t=\"s\"><v>99</v></c></row>"
               "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
               "<c r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\" t=\"str\"><f>\"x\"</f><v>text result</v></c>"
               "<c r=\"D2\" s=\"3\" t=\"b\"><v>1</v></c><c r=\"E2\" s=\"2\"><v>45000</v></c><c r=\"F2\" "
               "s=\"77\"><v>0.5</v></c></row>")};
  EXPECT_EQ(shown(p.bytes()), (Rows{{"plain", "rich ", "a\nb_x0031_c_x0031_", "", "", ""},
                                    {"inline", "TRUE", "text result", "100.00%", "3/15/2023", "0.5"},
                                    {"3/4/2021", "2.500", "#DIV/0!", "", "45351.5729166667", "#N/A"}}));
  EXPECT_EQ(shown(p.bytes(), true)[2][0], "44259.5");
  // A date cell is a date to the typed values, in any format.
  const auto book = openWorkbookBytes(p.bytes(), "test.xlsx");
  for (std::uint32_t column : {1u, 5u}) {
    const TypedCell typed = book->sheet().typedCell(3, column);
    EXPECT_EQ(typed.kind, TypedCell::Kind::Number) << column;
    EXPECT_TRUE(typed.dateFormatted) << column;
  }
  EXPECT_FALSE(book->sheet().typedCell(3, 2).dateFormatted);

  // The 1904 date system.
  p.date1904 = true;
  EXPECT_EQ(shown(p.bytes())[1][4], "3/16/2027");
}

// A text cell's own text is whole however long; a text that a format builds around it stops
// at the length a cell shows.
TEST(XlsxOpen, ATextCellKeepsItsWholeText) {
  const std::string longText(70000, 'x');
  Package p;
  p.styles = std::string("<styleSheet xmlns=\"") + kMain +
             "\"><numFmts><numFmt numFmtId=\"164\" formatCode=\"&quot;&lt;&quot;@\"/></numFmts>"
             "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"49\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  p.sheets = {sheetXml("<row r=\"1\"><c t=\"inlineStr\"><is><t>" + longText +
                       "</t></is></c><c s=\"1\" t=\"inlineStr\"><is><t>" + longText +
                       "</t></is></c><c s=\"2\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c></row>")};
  const Rows rows = shown(p.bytes());
  EXPECT_EQ(rows[0][0], longText);
  EXPECT_EQ(rows[0][1], longText);
  EXPECT_EQ(rows[0][2], "<" + longText.substr(0, 32766));
}

TEST(XlsxOpen, ReadsTheActiveWorksheetOrTheFirstWhenAChartIsActive) {
  Package p;
  p.sheets = {"chart", sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
              sheetXml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")};
  for (const auto& [tab, expected] : std::map<int, std::string>{{0, "1"}, {1, "1"}, {2, "2"}, {9, "1"}}) {
    p.activeTab = tab;
    EXPECT_EQ(shown(p.bytes())[0][0], expected) << "active tab " << tab;
  }
}

// The worksheets are listed (chart sheets are not) with whether they are hidden; the one
// asked for by its place in that list is read.
TEST(XlsxOpen, ListsItsWorksheetsAndReadsTheOneAskedFor) {
  Package p;
  p.sheets = {"chart", sheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"),
              sheetXml("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>")};
  p.activeTab = 2;
  p.hiddenSheet = 1;
  const auto book = openWorkbookBytes(p.bytes(), "test.xlsx");
  EXPECT_EQ(book->sheets(), (std::vector<SheetEntry>{{"S1", true}, {"S2", false}}));
  EXPECT_EQ(book->activeSheetIndex(), 1u);
  EXPECT_EQ(book->sheet().displayedText(1, 1), "2");
  EXPECT_EQ(openWorkbookBytes(p.bytes(), "test.xlsx", 0)->sheet().displayedText(1, 1), "1");
  try {
    openWorkbookBytes(p.bytes(), "test.xlsx", 2);
    ADD_FAILURE() << "a third worksheet was read";
  } catch (const WorkbookError& e) { EXPECT_EQ(e.kind(), WorkbookErrorKind::NoSuchSheet); }
}

// Rows from..to as a writer may give them: references, UTF-8, preserved spaces and line
// breaks, either quote, a space in an end tag, every name with the prefix p.
std::string variedRows(int from, int to, const std::string& p = "") {
  std::string xml;
  for (int r = from; r <= to; ++r) {
    const std::string n = std::to_string(r);
    xml += "<" + p + "row r='" + n + "'>\r\n <" + p + "c r=\"A" + n + "\"><" + p + "v>" + n + "</" + p + "v></" + p +
           "c><" + p + "c r=\"B" + n + "\" t=\"inlineStr\"><" + p + "is><" + p +
           "t xml:space=\"preserve\"> Z&#252;rich &amp; K\xc3\xb6ln &#x1F600;\r\nline " + n + " </" + p + "t></" + p +
           "is></" + p + "c></" + p + "row >\n";
  }
  return xml;
}

// A sheet's rows are read a piece of whole rows at a time by a faster parser, and by expat
// from a piece that parser does not take (a comment, a CDATA section) on: each form gives
// the sheet expat alone gives, which a comment before the first row makes it read.
TEST(XlsxOpen, ReadsRowsInPiecesAsExpatReadsThem) {
  std::string longRow = "<row r=\"101\">";
  for (int c = 0; c < 300; ++c) longRow += "<c t=\"inlineStr\"><is><t>" + std::string(400, char('a' + c % 26)) + "</t></is></c>";
  longRow += "</row>";
  const struct {
    const char* what;
    std::string rows;
    std::string prefix = "";
  } cases[] = {
      {"plain", variedRows(1, 3000)},
      {"prefixed", variedRows(1, 3000, "x:"), "x:"},
      {"a comment holding end tags", variedRows(1, 1500) + "<!-- </row></sheetData> -->" + variedRows(1501, 3000)},
      {"a CDATA section holding an end tag",
       variedRows(1, 1999) + "<row r=\"2000\"><c r=\"A2000\" t=\"inlineStr\"><is><t><![CDATA[</row> & <]]></t></is></c></row>" +
           variedRows(2001, 3000)},
      {"a row longer than a piece", variedRows(1, 100) + longRow + variedRows(102, 3000)},
  };
  for (const auto& c : cases) {
    const auto read = [&](const std::string& rows) {
      Package p;
      const std::string& x = c.prefix;
      p.sheets = {"<" + x + "worksheet xmlns" + (x.empty() ? "" : ":x") + "=\"" + kMain + "\"><" + x + "sheetData>" +
                  rows + "</" + x + "sheetData></" + x + "worksheet>"};
      return shown(p.bytes());
    };
    const Rows inPieces = read(c.rows);
    ASSERT_EQ(inPieces.size(), 3000u) << c.what;
    EXPECT_EQ(inPieces[1][1], " Z\xc3\xbcrich & K\xc3\xb6ln \xf0\x9f\x98\x80\nline 2 ") << c.what;
    EXPECT_EQ(inPieces, read("<!---->" + c.rows)) << c.what;
  }

  // The shared strings are read in pieces of whole items the same way.
  std::string items, rows;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    items += i % 2 ? "<si><t>K\xc3\xb6ln &amp; " + n + "</t></si>\n"
                   : "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">rich </t></r><r><t>" + n +
                         "</t></r><rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>\n";
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c t=\"s\"><v>" + n + "</v></c></row>";
  }
  const auto readStrings = [&](const std::string& before) {
    Package p;
    p.sharedStrings = std::string("<sst xmlns=\"") + kMain + "\">" + before + items + "</sst>";
    p.sheets = {sheetXml(rows)};
    return shown(p.bytes());
  };
  const Rows strings = readStrings("");
  ASSERT_EQ(strings.size(), 3000u);
  EXPECT_EQ(strings[0][0], "rich 0");
  EXPECT_EQ(strings[2999][0], "K\xc3\xb6ln & 2999");
  EXPECT_EQ(strings, readStrings("<!---->"));
}

// What the pieces deliver, and where expat is to read on.
TEST(RecordPieces, DeliversWholeRowsUpToTheEndTagOrAPieceOnlyExpatReads) {
  struct Counter final : XmlHandler {
    int rows = 0;
    void startElement(std::string_view name, const char**) override { rows += name == "row"; }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}
  };
  const std::string rows = variedRows(1, 3000);
  const struct {
    const char* what;
    std::string content;
    int fewest, most;  // rows delivered
    std::string rest;  // how the bytes for expat begin
  } cases[] = {
      {"plain", rows + "</sheetData >", 3000, 3000, "</sheetData >"},
      {"a comment", variedRows(1, 1500) + "<!-- -->" + variedRows(1501, 3000) + "</sheetData>", 1000, 1499, "\n<row"},
      {"no end tag", rows, 2500, 2999, "\n<row"},
      {"an end tag of another prefix", rows + "</x:sheetData>", 2500, 2999, "\n<row"},
  };
  for (const auto& c : cases) {
    Counter handler;
    RecordPieces pieces(handler, "sheet", "sheetData", "row", 2, 0);
    std::optional<std::string> rest;
    constexpr std::size_t kChunk = 100000;
    std::size_t fed = 0;
    while (fed < c.content.size() && !rest) {
      const std::size_t n = std::min(kChunk, c.content.size() - fed);
      rest = pieces.feed(c.content.data() + fed, n, fed + n == c.content.size());
      fed += n;
    }
    ASSERT_TRUE(rest) << c.what;
    EXPECT_GE(handler.rows, c.fewest) << c.what;
    EXPECT_LE(handler.rows, c.most) << c.what;
    EXPECT_EQ(rest->substr(0, c.rest.size()), c.rest) << c.what;
    EXPECT_TRUE(rest->size() <= fed && c.content.compare(fed - rest->size(), rest->size(), *rest) == 0)
        << c.what << ": the bytes not delivered, as they came";
  }
}

TEST(XlsxOpen, KeepsBadInputWithinBounds) {
  // Cells past the sheet's last row or column, and style indexes past the table, cost
  // nothing and show nothing or General.
  Package p;
  p.sheets = {
      sheetXml("<row r=\"1\"><c r=\"A1\" s=\"70000\"><v>1.5</v></c><c r=\"XFE1\"><v>2</v></c></row>"
               "<row r=\"1048577\"><c><v>3</v></c><c r=\"A1048577\"><v>4</v></c></row>"
               "<row r=\"99999999999999999999\"><c><v>5</v></c></row>")};
  EXPECT_EQ(shown(p.bytes()), (Rows{{"1.5"}}));

  // Entities are never expanded, however many times they nest, and never fetched.
  std::string laughs = "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'k'; ++c) {
    std::string body;
    for (int i = 0; i < 10; ++i) body += std::string("&") + char(c - 1) + ";";
    laughs += std::string("<!ENTITY ") + c + " \"" + body + "\">";
  }
  laughs += "<!ENTITY file SYSTEM \"file:///etc/passwd\">]>";
  p.sharedStrings = laughs + "<sst><si><t>x&k;y&file;z</t></si></sst>";
  p.sheets = {sheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>")};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(p.bytes()), (Rows{{"xyz"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // A comment that spans a hundred of the reader's chunks is read in time proportional to
  // its length, not to its square.
  p.sheets = {sheetXml("<!--" + std::string(30u << 20, 'c') + "--><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")};
  const auto comment = p.bytes();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(shown(comment), (Rows{{"1"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // Refused with a message that says why, and the kind of fault.
  using K = WorkbookErrorKind;
  std::string nesting;
  for (int i = 0; i < 10000; ++i) nesting += "<x>";
  const std::string deep = sheetXml(nesting);
  std::string bomb(100u << 20, '0');
  const auto sheetWith = [](const std::string& rows) {
    Package q;
    q.sheets = {sheetXml(rows)};
    return q.bytes();
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    K kind;
    std::string message;
  } refused[] = {
      {"nested",
       [&] {
         Package q;
         q.sheets = {deep};
         return q.bytes();
       }(),
       K::TooLarge, "the part xl/worksheets/sheet0.xml is nested too deeply"},
      {"bomb",
       [&] {
         Package q;
         q.extra = {{"xl/worksheets/sheet0.xml", bomb, true, {}}};
         return q.bytes();
       }(),
       K::TooLarge, "the part xl/worksheets/sheet0.xml would inflate to more than 64 MB"},
      {"size larger than the data",
       [&] {
         Package q;
         q.extra = {{"xl/worksheets/sheet0.xml", sheetXml(""), false, 1u << 20}};
         return q.bytes();
       }(),
       K::Damaged, "the part xl/worksheets/sheet0.xml is damaged in the zip archive"},
      {"size smaller than the data",
       [&] {
         Package q;
         q.extra = {{"xl/worksheets/sheet0.xml", sheetXml(""), true, 20}};
         return q.bytes();
       }(),
       K::Truncated, "the part xl/worksheets/sheet0.xml is not well-formed XML"},
      {"impossible zip64 size",
       [&] {
         Package q;
         q.extra = {{"xl/worksheets/sheet0.xml", sheetXml(""), true, {}, ~std::uint64_t(0)}};
         return q.bytes();
       }(),
       K::Damaged, "the zip archive is damaged (the entry xl/worksheets/sheet0.xml at offset"},
      {"attribute longer than any workbook's",
       [&] {
         Package q;
         q.sheets = {sheetXml("<row r=\"1\" x=\"" + std::string(40u << 20, 'a') + "\"/>")};
         return q.bytes();
       }(),
       K::TooLarge, "the part xl/worksheets/sheet0.xml holds a tag, attribute or comment longer than 32 MB"},
      {"no sheet part",
       ZipBuilder().add("xl/workbook.xml", "<workbook><sheets><sheet r:id=\"x\"/></sheets></workbook>").bytes(),
       K::Damaged, "the workbook holds no worksheet"},
      {"no workbook", ZipBuilder().add("mimetype", "text/plain").bytes(), K::NotAWorkbook,
       "it is a zip archive that holds no workbook"},
      {"XML that ends early", ZipBuilder().add("xl/workbook.xml", "<workbook><sheets>").bytes(), K::Truncated,
       "the part xl/workbook.xml is not well-formed XML (no element found at line 1)"},
      {"XML whose tags do not match", ZipBuilder().add("xl/workbook.xml", "<workbook><sheets></workbook>").bytes(),
       K::Damaged, "the part xl/workbook.xml is not well-formed XML (mismatched tag at line 1)"},
      // The same faults among a sheet's rows, which are read in pieces.
      {"a repeated attribute", sheetWith("<row r=\"1\" r=\"2\"/>"), K::Damaged,
       "the part xl/worksheets/sheet0.xml is not well-formed XML (duplicate attribute at byte 109)"},
      {"well-formed nesting deeper than any workbook's",
       sheetWith("<row>" + [] {
         std::string x;
         for (int i = 0; i < 300; ++i) x = "<x>" + x + "</x>";
         return x;
       }() + "</row>"),
       K::TooLarge, "the part xl/worksheets/sheet0.xml is nested too deeply"},
      {"bytes that are not UTF-8", sheetWith("<row>\n<c t=\"inlineStr\"><is><t>\xff</t></is></c></row>"), K::Damaged,
       "the part xl/worksheets/sheet0.xml is not well-formed XML (not well-formed (invalid token) at line 2)"},
      {"an entity no part declares", sheetWith("<row><c t=\"inlineStr\"><is><t>&nbsp;</t></is></c></row>"),
       K::Damaged, "the part xl/worksheets/sheet0.xml is not well-formed XML (undefined entity at line 1)"},
      {"a part that ends among the rows",
       [&] {
         Package q;
         q.extra = {{"xl/worksheets/sheet0.xml", "<worksheet><sheetData><row r=\"1\"><c>", true, {}}};
         return q.bytes();
       }(),
       K::Truncated, "the part xl/worksheets/sheet0.xml is not well-formed XML (no element found at line 1)"},
  };
  for (const auto& c : refused) {
    const Refusal r = refusal(c.bytes);
    EXPECT_EQ(r.message.rfind("Cannot read workbook \"test.xlsx\": " + c.message, 0), 0u)
        << c.what << ": " << r.message;
    EXPECT_EQ(r.kind, c.kind) << c.what << ": " << r.message;
  }
}

// The attributes of one element are looked at a few times each, however many there are: two
// hundred thousand once took minutes (the test's timeout is the guard).
TEST(XlsxOpen, ManyAttributesOfOneElementCostTheirNumberNotItsSquare) {
  std::string attributes;
  for (int i = 0; i < 200000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  Package p;
  p.sheets = {sheetXml("<row r=\"1\"" + attributes + "><c r=\"A1\"><v>7</v></c></row>")};
  EXPECT_EQ(shown(p.bytes()), (Rows{{"7"}}));
  // The first repeated at the end is still found, and named where the row starts.
  p.sheets = {sheetXml("<row r=\"1\"" + attributes + " a0=\"2\"><c r=\"A1\"><v>7</v></c></row>")};
  const Refusal repeated = refusal(p.bytes());
  EXPECT_EQ(repeated.message,
            "Cannot read workbook \"test.xlsx\": the part xl/worksheets/sheet0.xml is not well-formed XML (duplicate "
            "attribute at byte 109)");
  EXPECT_EQ(repeated.kind, WorkbookErrorKind::Damaged);
}

// A cell under many array formulas asks one count over the columns, not each formula in turn:
// half a million cells under a hundred thousand formulas took half a minute (the test's
// timeout is the guard).
TEST(XlsxOpen, ManyArrayFormulasCostTheirNumberNotItsSquare) {
  Package p;
  // Rows 1 to 100,000 each start an array formula over column C from that row to the sheet's
  // end; then 5,000 rows of 100 plain cells each, and a small range over F:G of rows 105,002
  // and 105,003, whose formula sits in E105001.
  std::string rows;
  for (int r = 1; r <= 100000; ++r) {
    const std::string n = std::to_string(r);
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><f t=\"array\" ref=\"C" + n + ":C1048576\"/><v>1</v></c></row>";
  }
  std::string plain;
  for (int c = 0; c < 100; ++c) plain += "<c><v>2</v></c>";
  for (int r = 100001; r <= 105000; ++r) rows += "<row r=\"" + std::to_string(r) + "\">" + plain + "</row>";
  rows +=
      "<row r=\"105001\"><c r=\"E105001\"><f t=\"array\" ref=\"F105002:G105003\"/><v>3</v></c><c "
      "r=\"F105001\"><v>3</v></c>"
      "</row><row r=\"105002\"><c r=\"F105002\"><v>3</v></c></row>"
      "<row r=\"105003\"><c r=\"B105003\"><v>3</v></c><c r=\"G105003\"><v>3</v></c><c r=\"H105003\"><v>3</v></c>"
      "</row><row r=\"105004\"><c r=\"F105004\"><v>3</v></c></row>";
  p.sheets = {sheetXml(rows)};
  const auto book = openWorkbookBytes(p.bytes(), "test.xlsx");
  const auto& sheet = dynamic_cast<const SheetData&>(book->sheet());
  const struct {
    std::uint32_t row, column;
    bool formula;
  } cells[] = {
      {1, 1, true},      {100001, 2, false}, {100001, 3, true}, {105000, 100, false}, {105001, 6, false},
      {105002, 6, true}, {105003, 2, false}, {105003, 7, true}, {105003, 8, false},   {105004, 6, false},
  };
  for (const auto& c : cells) EXPECT_EQ(sheet.isFormula(c.row, c.column), c.formula) << c.row << ", " << c.column;
}

TEST(XlsxOpen, RefusesAnEncryptedPackageAsAnEncryptedWorkbook) {
  const std::string data(5000, 'x');
  const Refusal r = refusal(test::compoundFile({{"EncryptionInfo", data}, {"EncryptedPackage", data}}));
  EXPECT_EQ(r.message, "Cannot read workbook \"test.xlsx\": the workbook is protected by a password");
  EXPECT_EQ(r.kind, WorkbookErrorKind::Encrypted);
}

}  // namespace
}  // namespace vardelo::workbook

namespace vardelo::workbook {
namespace {

// A band is handed over once the reader moves past it, and stays as it was; a cell for a row
// of a band handed over means that the rows were not in order.
TEST(SheetBandsTest, HandsOverEachBandOnceTheReaderMovesPastIt) {
  auto context = std::make_shared<SheetContext>();
  SheetBands bands;
  int handed = 0;
  bands.start(context, nullptr, [&] { ++handed; }, 0);
  auto add = [&](std::uint32_t row, double value) {
    Cell c{};
    c.row = row;
    c.kind = CellKind::Number;
    c.number = value;
    bands.bandFor(row).add(c);
  };
  add(0, 1);
  add(SheetBands::kBandRows - 1, 2);
  EXPECT_EQ(bands.readyRows(), 0u);
  EXPECT_EQ(bands.displayedText(1, 1), "") << "a band being filled is not read";
  add(3 * SheetBands::kBandRows + 5, 3);  // the bands between hold nothing
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(bands.readyRows(), 3 * SheetBands::kBandRows);
  EXPECT_EQ(bands.displayedText(1, 1), "1");
  EXPECT_EQ(bands.displayedText(SheetBands::kBandRows, 1), "2");
  EXPECT_EQ(bands.displayedText(SheetBands::kBandRows + 1, 1), "");
  EXPECT_EQ(bands.lastRow(), SheetBands::kBandRows);
  EXPECT_THROW(add(SheetBands::kBandRows, 4), CellsOutOfOrder);
  bands.finish();
  EXPECT_TRUE(bands.complete());
  EXPECT_EQ(bands.displayedText(3 * SheetBands::kBandRows + 6, 1), "3");
  EXPECT_EQ(bands.lastRow(), 3 * SheetBands::kBandRows + 6);
}

// A workbook file that a test writes and removes.
struct FileOf {
  explicit FileOf(const std::vector<std::uint8_t>& bytes)
      : path((std::filesystem::temp_directory_path() /
              ("vardelo-feed-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".xlsx"))
                 .string()) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~FileOf() { std::filesystem::remove(path); }
  std::string path;
  static inline int count = 0;
};

// Waits for the row as a run does, a little at a time.
SheetFeed::Rows waitFor(SheetFeed& feed, std::uint32_t row) {
  for (;;) {
    const SheetFeed::Rows rows = feed.waitForRow(row, std::chrono::milliseconds(100));
    if (rows != SheetFeed::Rows::NotYet) return rows;
  }
}

// A sheet read while its rows are used gives the rows of the sheet read whole, in any format;
// cells out of order are told and the sheet then read whole; a part broken further on fails
// the rows past what was read.
TEST(SheetFeedTest, GivesTheRowsOfTheSheetReadWhole) {
  constexpr std::uint32_t kRows = 2 * SheetBands::kBandRows + 100;
  const std::string rows = test::numberedRows(2, kRows);
  const std::string moved = test::numberedRows(2, 9);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool reordered;
  };
  const std::vector<Case> cases = {
      {"in order", test::numberedPackage(rows).bytes(), false},
      // Rows 2 to 9 come last, after two bands were handed over.
      {"out of order", test::numberedPackage(rows.substr(moved.size()) + moved).bytes(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileOf file(c.bytes);
    const auto whole = Workbook::open(file.path);
    SheetFeed feed(file.path, std::nullopt);
    ASSERT_EQ(waitFor(feed, kRows), c.reordered ? SheetFeed::Rows::Reordered : SheetFeed::Rows::Ready);
    if (c.reordered) {
      EXPECT_EQ(waitFor(feed, kRows), SheetFeed::Rows::Reordered) << "a reordering is told again";
    }
    const auto book = feed.workbook();
    const Sheet& sheet = c.reordered ? book->sheet() : feed.sheet();
    ASSERT_EQ(sheet.lastRow(), kRows);
    ASSERT_EQ(sheet.lastColumn(), 4u);
    for (std::uint32_t r = 1; r <= kRows; ++r)
      for (std::uint32_t k = 1; k <= 4; ++k)
        ASSERT_EQ(sheet.displayedText(r, k), whole->sheet().displayedText(r, k)) << "row " << r << " column " << k;
    EXPECT_EQ(sheet.displayedText(5, 4), "7/11/2009");
  }

  // Broken past its second band: the rows before it are read, the rest fail with the part's fault.
  std::vector<std::uint8_t> broken = test::numberedPackage(rows + "<row r=\"").bytes();
  const FileOf file(broken);
  SheetFeed feed(file.path, std::nullopt);
  EXPECT_EQ(waitFor(feed, 2 * SheetBands::kBandRows), SheetFeed::Rows::Ready);
  const std::uint32_t lastReady = 2 * SheetBands::kBandRows;
  EXPECT_EQ(feed.sheet().displayedText(lastReady, 2), "row " + std::to_string(lastReady));
  try {
    waitFor(feed, kRows);
    ADD_FAILURE() << "a broken part was read";
  } catch (const WorkbookError& e) {
    EXPECT_EQ(e.kind(), WorkbookErrorKind::Damaged);
    EXPECT_NE(std::string(e.what()).find("xl/worksheets/sheet0.xml is not well-formed XML"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(feed.workbook(), WorkbookError);
  EXPECT_EQ(feed.sheet().displayedText(2, 3), "even") << "the rows read stay readable, shared texts and all";
}

}  // namespace
}  // namespace vardelo::workbook
