// Opening .ods packages made in memory: the active table, repeats, value types, paragraphs
// and number styles, and repeat counts that must stay within bounds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ods_package.h"
#include "workbook/workbook.h"
#include "zip_builder.h"

namespace vardelo::workbook {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Shortens the calls below to test::odsPackage. The arguments are raw XML pasted by the tests, so
// special characters in them must already be escaped, as in "value()&gt;=0". The third names the
// table to be marked active; the tests also leave it out, or give a name no table has.
std::vector<std::uint8_t> ods(const std::string& styles, const std::string& tables, const std::string& active = "") {
  return test::odsPackage(styles, tables, active);
}

// Gives the sheet as a grid of displayed texts, so that a test can compare its size and contents
// in one go. Rows and columns count from 1 in the sheet and from 0 in the result: cell B1 is
// rows[0][1]. A sheet without values gives no rows at all. A WorkbookError is not caught here, and
// the tests of faults depend on it reaching them.
Rows shown(const std::vector<std::uint8_t>& bytes) {
  const auto book = openWorkbookBytes(bytes, "test.ods");
  const Sheet& sheet = book->sheet();
  Rows rows;
  for (std::uint32_t r = 1; r <= sheet.lastRow(); ++r) {
    rows.emplace_back();
    // The width is the sheet's, not the row's, so a short row is filled up with the texts of its
    // empty cells and all rows have the same length.
    for (std::uint32_t c = 1; c <= sheet.lastColumn(); ++c) rows.back().push_back(sheet.displayedText(r, c));
  }
  return rows;
}

// One sheet holds a cell of each value type between large repeats of empty cells, so the texts and
// the positions are checked together: a repeat counted wrongly moves the last row away from where
// it is looked for.
TEST(OdsOpen, GivesEveryKindOfCellItsTexts) {
  // Style N has two forms joined by its map: a value of 0 or more takes P0, and others take N's
  // own body with the parentheses. So -1234.5 shows "(1,234.50)" without a minus, and 7 shows
  // "7.00". The cell styles cN, cPct, cD and cT are the link between a cell and its number style,
  // as a cell names only a cell style.
  const std::string styles =
      "<number:number-style style:name=\"P0\"><number:number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" "
      "number:grouping=\"true\"/></number:number-style>"
      "<number:number-style style:name=\"N\"><number:text>(</number:text><number:number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\"/><number:text>)</number:text>"
      "<style:map style:condition=\"value()&gt;=0\" style:apply-style-name=\"P0\"/></number:number-style>"
      "<number:percentage-style style:name=\"Pct\"><number:number number:decimal-places=\"1\" "
      "number:min-integer-digits=\"1\"/>"
      "<number:text>%</number:text></number:percentage-style>"
      "<number:date-style style:name=\"D\"><number:year number:style=\"long\"/><number:text>-</number:text>"
      "<number:month number:style=\"long\"/><number:text>-</number:text><number:day "
      "number:style=\"long\"/></number:date-style>"
      "<number:time-style style:name=\"T\" "
      "number:truncate-on-overflow=\"false\"><number:hours/><number:text>:</number:text>"
      "<number:minutes number:style=\"long\"/></number:time-style>"
      "<style:style style:name=\"cN\" style:family=\"table-cell\" style:data-style-name=\"N\"/>"
      "<style:style style:name=\"cPct\" style:family=\"table-cell\" style:data-style-name=\"Pct\"/>"
      "<style:style style:name=\"cD\" style:family=\"table-cell\" style:data-style-name=\"D\"/>"
      "<style:style style:name=\"cT\" style:family=\"table-cell\" style:data-style-name=\"T\"/>";
  // The table "Data" is 2 + 1,048,000 + 1 rows long. Its first row reaches past column 1,000 and
  // its blank rows span 16,384 columns, but both only with empty cells, which must not widen the
  // sheet. The last row has six cells, and so the expected width is six.
  const std::string table =
      "<table:table table:name=\"Other\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"9\"/>"
      "</table:table-row></table:table>"
      "<table:table table:name=\"Data\"><table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell office:value-type=\"string\"><text:p>one<text:s text:c=\"2\"/>two</text:p>"
      "<text:p><text:span>three</text:span><text:tab/>x</text:p>"
      "<office:annotation><text:p>a comment</text:p></office:annotation></table:table-cell>"
      "<table:table-cell table:number-columns-repeated=\"2\" table:style-name=\"cN\" office:value-type=\"float\" "
      "office:value=\"-1234.5\"/>"
      "<table:covered-table-cell/><table:table-cell table:number-columns-repeated=\"1000\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
      "table:number-columns-repeated=\"16384\"/></table:table-row>"
      "<table:table-row><table:table-cell table:style-name=\"cPct\" office:value-type=\"percentage\" "
      "office:value=\"0.125\"/>"
      "<table:table-cell table:style-name=\"cD\" office:value-type=\"date\" office:date-value=\"2024-02-29T10:00:00\"/>"
      "<table:table-cell table:style-name=\"cT\" office:value-type=\"time\" office:time-value=\"PT27H05M00S\"/>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
      "<table:table-cell office:value-type=\"string\" calcext:value-type=\"error\" "
      "table:formula=\"of:=1/0\"><text:p>#DIV/0!</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"cN\" office:value-type=\"float\" "
      "office:value=\"7\"/></table:table-row></table:table>";
  // "Data" is the second table of the document, so this reading succeeds only if the active
  // table's name is followed.
  const Rows rows = shown(ods(styles, table, "Data"));
  // The blank rows in the middle count because a row with values follows them. The check must stop
  // the test when it fails, since index 1048002 is read below.
  ASSERT_EQ(rows.size(), 1048003u);
  // In A1 the text:s element gives two blanks, the tab element a tab, and the second paragraph
  // starts after a line break; the comment's paragraph is left out. B1 and C1 come from one
  // repeated cell, D1 is a covered cell, and E1 and F1 are filled up to the sheet's width.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"one  two\nthree\tx", "(1,234.50)", "(1,234.50)", "", "", ""}));
  EXPECT_EQ(rows[1], rows[0]);
  EXPECT_EQ(rows[2], (std::vector<std::string>(6, "")));
  // 0.125 shows as 12.5%, the date loses its 10:00 because style D writes no time, and 27 hours 5
  // minutes stay 27:05 since style T does not cut hours at a day. The error cell shows its
  // paragraph, and 7 takes the form for values from 0 up.
  EXPECT_EQ(rows[1048002], (std::vector<std::string>{"12.5%", "2024-02-29", "27:05", "TRUE", "#DIV/0!", "7.00"}));
  // Without a known active table: the first.
  EXPECT_EQ(shown(ods(styles, table, "Nowhere"))[0][0], "9");
  // With no active table named the choice must be the same as with an unknown name: table "Other",
  // whose only cell is 9.
  EXPECT_EQ(shown(ods(styles, table))[0][0], "9");
}

// Every table is listed, with tables of a style that hides them marked; the one asked for by
// its place is read, and only that one.
TEST(OdsOpen, ListsItsTablesAndReadsTheOneAskedFor) {
  // Hiding is not written on the table itself but in a style of the family "table", so the reader
  // has to look up the table's style to mark it in the list.
  const std::string styles =
      "<style:style style:name=\"ta2\" style:family=\"table\"><style:table-properties table:display=\"false\"/>"
      "</style:style>";
  // Builds a table of one text cell. The value differs from table to table, so the text of A1
  // tells which one was read. Without a style the attribute is left out altogether.
  auto table = [](const std::string& name, const std::string& value, const std::string& style = "") {
    return "<table:table table:name=\"" + name + "\"" + (style.empty() ? "" : " table:style-name=\"" + style + "\"") +
           "><table:table-row><table:table-cell office:value-type=\"string\"><text:p>" + value +
           "</text:p></table:table-cell></table:table-row></table:table>";
  };
  const auto bytes = ods(styles, table("One", "1") + table("Orders", "2") + table("Secret", "3", "ta2"), "Orders");
  const auto book = openWorkbookBytes(bytes, "test.ods");
  // The hidden table keeps its place in the list. Were it left out, the indexes after it would no
  // longer match the tables' places in the document.
  EXPECT_EQ(book->sheets(), (std::vector<SheetEntry>{{"One"}, {"Orders"}, {"Secret", true}}));
  // Sheet indexes count from 0, unlike rows and columns: "Orders" is the second table and has
  // index 1.
  EXPECT_EQ(book->activeSheetIndex(), 1u);
  EXPECT_EQ(book->sheet().displayedText(1, 1), "2");
  // An index passed by the caller wins over the active table "Orders", and it may name a hidden
  // table.
  const auto secret = openWorkbookBytes(bytes, "test.ods", 2);
  EXPECT_EQ(secret->sheetIndex(), 2u);
  EXPECT_EQ(secret->sheet().displayedText(1, 1), "3");
  try {
    // Indexes 0 to 2 exist, so 3 is the first one out of range. It must be refused with its own
    // kind of error and not fall back to the active or the first table.
    openWorkbookBytes(bytes, "test.ods", 3);
    ADD_FAILURE() << "a fourth table was read";
  } catch (const WorkbookError& e) { EXPECT_EQ(e.kind(), WorkbookErrorKind::NoSuchSheet); }
}

// Number styles as LibreOffice writes them, each a set of styles joined by conditions where
// the code has several sections, and error results.
TEST(OdsOpen, ShowsNumberStylesAndErrorsAsTheReferenceDoes) {
  // Two decimals and at least one integer digit, without grouping: the number part that the
  // sections of Z and C, and the styles CH and EUR, have in common.
  const std::string number2 = "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\"/>";
  // A style with maps shows its own body only when no condition holds. In Z the maps take values
  // above and below 0, so its body "zero" is left for 0. In C they take values above 0 and 0
  // itself, so its body is the negative form and writes its own "-": -3.14 must show one minus,
  // not two. E sends all three signs to styles without content, and so it shows nothing.
  const std::string styles =
      "<number:number-style style:name=\"K\"><number:number number:decimal-places=\"0\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\" number:display-factor=\"1000\"/>"
      "<number:text>K</number:text></number:number-style>"
      "<number:number-style style:name=\"M\"><number:number number:decimal-places=\"1\" "
      "number:min-integer-digits=\"1\" number:display-factor=\"1000000\"/><number:text>M</number:text>"
      "</number:number-style>"
      "<number:time-style style:name=\"H\" number:truncate-on-overflow=\"false\"><number:hours "
      "number:style=\"long\"/><number:text>:</number:text><number:minutes number:style=\"long\"/></number:time-style>"
      "<number:time-style style:name=\"MS\" number:truncate-on-overflow=\"false\"><number:minutes "
      "number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/></number:time-style>"
      // ";;;": every section empty.
      "<number:number-style style:name=\"E0\" style:volatile=\"true\"/><number:number-style style:name=\"E1\" "
      "style:volatile=\"true\"/><number:number-style style:name=\"E2\" style:volatile=\"true\"/>"
      "<number:text-style style:name=\"E\"><style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"E0\"/>"
      "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"E1\"/>"
      "<style:map style:condition=\"value()=0\" style:apply-style-name=\"E2\"/></number:text-style>"
      // 0.00;-0.00;"zero"
      "<number:number-style style:name=\"Z0\" style:volatile=\"true\">" +
      number2 +
      "</number:number-style>"
      "<number:number-style style:name=\"Z1\" style:volatile=\"true\"><number:text>-</number:text>" +
      number2 +
      "</number:number-style><number:number-style style:name=\"Z\"><number:text>zero</number:text>"
      "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"Z0\"/>"
      "<style:map style:condition=\"value()&lt;0\" style:apply-style-name=\"Z1\"/></number:number-style>"
      // [>0]0.00;[=0]0.00;\-0.00
      "<number:number-style style:name=\"C\"><number:text>-</number:text>" +
      number2 +
      "<style:map style:condition=\"value()&gt;0\" style:apply-style-name=\"Z0\"/>"
      "<style:map style:condition=\"value()=0\" style:apply-style-name=\"Z0\"/></number:number-style>"
      // Languages that write a decimal comma; a currency's language does not change the number's.
      "<number:number-style style:name=\"DE\" number:language=\"de\" number:country=\"AT\">"
      "<number:number number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
      "</number:number-style>"
      "<number:number-style style:name=\"FR\" number:language=\"fr\" number:country=\"FR\">"
      "<number:number number:decimal-places=\"1\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
      "<number:text> %</number:text></number:number-style>"
      "<number:number-style style:name=\"SV\" number:language=\"sv\"><number:number/></number:number-style>"
      "<number:number-style style:name=\"CH\" number:language=\"de\" number:country=\"CH\">" +
      number2 +
      "</number:number-style>"
      "<number:number-style style:name=\"S\" number:language=\"it\" number:country=\"IT\">"
      "<number:scientific-number number:decimal-places=\"2\" number:min-integer-digits=\"1\" "
      "number:min-exponent-digits=\"2\"/></number:number-style>"
      "<number:number-style style:name=\"ENG\"><number:scientific-number number:decimal-places=\"2\" "
      "number:min-integer-digits=\"1\" number:min-exponent-digits=\"2\" number:exponent-interval=\"3\"/>"
      "</number:number-style>"
      "<number:number-style style:name=\"R\"><number:number number:decimal-places=\"2\" "
      "number:min-decimal-places=\"0\" number:decimal-replacement=\"--\" number:min-integer-digits=\"1\"/>"
      "</number:number-style>"
      // Texts among the integer digits, by the number of digits to their right.
      "<number:number-style style:name=\"T\"><number:number number:decimal-places=\"0\" "
      "number:min-integer-digits=\"1\" number:grouping=\"true\"><number:embedded-text number:position=\"0\"> "
      "</number:embedded-text></number:number></number:number-style>"
      "<number:number-style style:name=\"T2\"><number:number number:decimal-places=\"1\" "
      "number:min-integer-digits=\"4\"><number:embedded-text number:position=\"2\">-</number:embedded-text>"
      "<number:embedded-text number:position=\"6\">#</number:embedded-text></number:number></number:number-style>"
      "<number:currency-style style:name=\"EUR\">" +
      number2 +
      "<number:text> </number:text><number:currency-symbol number:language=\"fr\" number:country=\"FR\">"
      "\xe2\x82\xac</number:currency-symbol></number:currency-style>";
  // Some results traced: K divides 999 by 1000 and rounds 0.999 to 1, giving "1K". MS counts
  // 0.0625 of a day as 90 whole minutes. FR is a number style, so its "%" is plain text and
  // 12345.67 is not multiplied by 100. T2 rounds 1234.56 to 1234.6, puts "-" before the last two
  // integer digits, and puts "#", meant for six digits from the right, in front of the four there
  // are.
  const struct {
    // The number style to show the cell with. When it is empty the cell gets no style, and the
    // expected text is that of the default format, such as 12/31/99 for a date.
    const char* style;
    // What follows "<table:table-cell" up to, but without, a final ">", which the loop adds. With
    // attributes alone that ">" ends the cell's opening tag. The error cases close the opening tag
    // themselves and stop at "</text:p", so there it ends the paragraph's closing tag. A new case
    // must end in one of these two ways, or the XML is broken.
    const char* cell;
    const char* shown;
  } cases[] = {
      {"K", "office:value-type=\"float\" office:value=\"999\"", "1K"},
      {"M", "office:value-type=\"float\" office:value=\"1234567\"", "1.2M"},
      {"H", "office:value-type=\"time\" office:time-value=\"PT720H00M00S\"", "720:00"},
      {"MS", "office:value-type=\"float\" office:value=\"0.0625\"", "90:00"},
      {"E", "office:value-type=\"float\" office:value=\"1\"", ""},
      {"E", "office:value-type=\"float\" office:value=\"-1\"", ""},
      {"Z", "office:value-type=\"float\" office:value=\"0\"", "zero"},
      {"Z", "office:value-type=\"float\" office:value=\"-2\"", "-2.00"},
      {"C", "office:value-type=\"float\" office:value=\"-3.14\"", "-3.14"},
      {"DE", "office:value-type=\"float\" office:value=\"-1234567.891\"", "-1.234.567,89"},
      {"FR", "office:value-type=\"float\" office:value=\"12345.67\"", "12\u202F345,7 %"},
      {"SV", "office:value-type=\"float\" office:value=\"0.125\"", "0,125"},
      {"CH", "office:value-type=\"float\" office:value=\"2.5\"", "2.50"},
      {"S", "office:value-type=\"float\" office:value=\"12345\"", "1,23E+04"},
      {"ENG", "office:value-type=\"float\" office:value=\"12034.56789\"", "12.03E+03"},
      {"R", "office:value-type=\"float\" office:value=\"1.2\"", "1.20"},
      {"T", "office:value-type=\"float\" office:value=\"12345.6789\"", "12,346 "},
      {"T2", "office:value-type=\"float\" office:value=\"1234.56\"", "#12-34.6"},
      {"EUR", "office:value-type=\"currency\" office:value=\"9.99\"", "9.99 \xe2\x82\xac"},
      {"", "office:value-type=\"date\" office:date-value=\"9999-12-31\"", "12/31/99"},
      // LibreOffice writes an error result as an empty text, with the error in the paragraph.
      {"",
       "table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p",
       "#DIV/0!"},
      {"",
       "table:formula=\"of:=NA()\" office:value-type=\"float\" office:value=\"0\" "
       "calcext:value-type=\"error\"><text:p>#N/A</text:p",
       "#N/A"},
      {"",
       "table:formula=\"of:=X()\" office:value-type=\"string\" office:string-value=\"\" "
       "calcext:value-type=\"error\"><text:p>Err:508</text:p",
       "Err:508"},
  };
  for (const auto& c : cases) {
    // The cell style is named after the number style with a "c" in front, as in "cK" for K. This
    // name must match the one in cellStyles below, or the cell would not find its format.
    const std::string cellStyle = *c.style ? std::string(" table:style-name=\"c") + c.style + "\"" : "";
    const std::string table = std::string("<table:table><table:table-row><table:table-cell") + cellStyle + " " +
                              c.cell + "></table:table-cell></table:table-row></table:table>";
    // Only the link for the style under test is added. The number styles themselves are in every
    // package, so each case also reads all the others.
    const std::string cellStyles = *c.style ? std::string("<style:style style:name=\"c") + c.style +
                                                  "\" style:family=\"table-cell\" " + "style:data-style-name=\"" +
                                                  c.style + "\"/>"
                                            : "";
    // Comparing the whole grid also checks its size. For the cases of style E the text is empty,
    // but the cell has a value, so one row with one empty text is expected and not an empty sheet.
    EXPECT_EQ(shown(ods(styles + cellStyles, table)), (Rows{{c.shown}})) << c.style << " " << c.cell;
  }
}

TEST(OdsOpen, DateStylesShowTheirLanguagesNamesOrTheLocalesOwnFormat) {
  // These pieces differ by their style attribute. For the date used here the short day is "4" and
  // the long one "04"; the month is "3" or "03" and the year "24" or "2024". For names, long means
  // the full name and short the abbreviation, as in "Monday" and "Mon".
  const std::string day = "<number:day/>", longDay = "<number:day number:style=\"long\"/>";
  const std::string month = "<number:month/>", longMonth = "<number:month number:style=\"long\"/>";
  const std::string monthName = "<number:month number:style=\"long\" number:textual=\"true\"/>";
  const std::string shortMonthName = "<number:month number:textual=\"true\"/>";
  const std::string year = "<number:year/>", longYear = "<number:year number:style=\"long\"/>";
  const std::string weekday = "<number:day-of-week/>", longWeekday = "<number:day-of-week number:style=\"long\"/>";
  // The text goes into the XML as it is, so it must not hold characters that need escaping.
  const auto text = [](const char* t) { return std::string("<number:text>") + t + "</number:text>"; };
  // The attributes decide how far the parts count. With a language, the parts keep their order and
  // only the names change. With format-source "language" the parts do not set the look:
  // day.month.year written with dots comes out as "3/4/24". With automatic-order alone the parts
  // keep their long or short forms but are put in the en-US order, so 04/03/2024 becomes
  // 03/04/2024.
  const struct {
    std::string attributes;
    std::string parts;
    const char* shown;
  } cases[] = {
      // Another language's style keeps its order and shows that language's names.
      {"number:language=\"de\" number:country=\"DE\"", day + text(". ") + monthName + text(" ") + longYear,
       "4. M\u00e4rz 2024"},
      {"number:language=\"fr\" number:country=\"FR\" number:automatic-order=\"true\"",
       weekday + text(" ") + day + text(" ") + shortMonthName + text(" ") + year, "lun. 4 mars 24"},
      {"number:language=\"en\" number:country=\"GB\" number:automatic-order=\"true\"",
       longDay + text("/") + longMonth + text("/") + longYear, "04/03/2024"},
      // The system's long and short date (Excel's long date, saved by LibreOffice), whatever
      // order and forms the style writes: en-US's.
      {"number:automatic-order=\"true\" number:format-source=\"language\"",
       longWeekday + text(", ") + monthName + text(" ") + longDay + text(", ") + longYear, "Monday, March 4, 2024"},
      {"number:format-source=\"language\"", longDay + text(".") + longMonth + text(".") + longYear, "3/4/24"},
      {"number:automatic-order=\"true\" number:format-source=\"language\"",
       day + text("/") + month + text("/") + year + text(" ") + "<number:hours number:style=\"long\"/>" + text(":") +
           "<number:minutes number:style=\"long\"/>",
       "03/04/24 12:00 AM"},
      // The locale's order of the same parts.
      {"number:automatic-order=\"true\"", longDay + text("/") + longMonth + text("/") + longYear, "03/04/2024"},
      {"number:automatic-order=\"true\"", weekday + text(" ") + day + text(" ") + shortMonthName + text(" ") + year,
       "Mon, Mar 4, 24"},
      // Without either mark, the style as written.
      {"", day + text(". ") + shortMonthName + text(". ") + longYear, "4. Mar. 2024"},
  };
  for (const auto& c : cases) {
    const std::string styles = "<number:date-style style:name=\"D\" " + c.attributes + ">" + c.parts +
                               "</number:date-style><style:style style:name=\"cD\" style:family=\"table-cell\" "
                               "style:data-style-name=\"D\"/>";
    // 4 March 2024 is a Monday. Day 4 and month 3 differ and both could be a month, so a wrong
    // order shows in the text and not as an error.
    const std::string table =
        "<table:table><table:table-row><table:table-cell table:style-name=\"cD\" office:value-type=\"date\" "
        "office:date-value=\"2024-03-04\"/></table:table-row></table:table>";
    EXPECT_EQ(shown(ods(styles, table)), (Rows{{c.shown}})) << c.attributes << " " << c.parts;
  }
}

// Three things must come together before a stored number is taken as a truth value: the cell has a
// formula, the number is 1 or 0, and the paragraph reads TRUE or FALSE. The last two cases each
// lack one of them and stay numbers.
TEST(OdsOpen, AFormulasTruthValueIsATruthValueHoweverItIsStored) {
  const struct {
    // Each text opens the cell, gives its paragraph and stops before the final ">" of "</text:p>",
    // which the loop below adds.
    const char* cell;
    const char* shown;
    TypedCell::Kind kind;
  } cases[] = {
      {"office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p", "TRUE",
       TypedCell::Kind::Boolean},
      {"office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE</text:p", "FALSE",
       TypedCell::Kind::Boolean},
      // LibreOffice's number 1 or 0 of a formula, shown TRUE or FALSE as it showed it.
      {"table:formula=\"of:=TRUE()\" office:value-type=\"float\" office:value=\"1\"><text:p>TRUE</text:p", "TRUE",
       TypedCell::Kind::Boolean},
      {"table:formula=\"of:=[.B1]&gt;[.B2]\" office:value-type=\"float\" office:value=\"0\"><text:p>FALSE</text:p",
       "FALSE", TypedCell::Kind::Boolean},
      // A formula whose writer showed the number, and a number that is no formula's, stay numbers.
      {"table:formula=\"of:=TRUE()\" office:value-type=\"float\" office:value=\"1\"><text:p>1</text:p", "1",
       TypedCell::Kind::Number},
      {"office:value-type=\"float\" office:value=\"1\"><text:p>TRUE</text:p", "1", TypedCell::Kind::Number},
  };
  for (const auto& c : cases) {
    const std::string table = std::string("<table:table><table:table-row><table:table-cell ") + c.cell +
                              "></table:table-cell></table:table-row></table:table>";
    // The package's bytes are a temporary that is gone after this statement, so the book must not
    // go back to them when its cells are read on the next lines.
    const auto book = openWorkbookBytes(ods("", table), "test.ods");
    EXPECT_EQ(book->sheet().displayedText(1, 1), c.shown) << c.cell;
    // The text alone is not enough: a cell holding the word TRUE as text would show the same, so
    // the kind is checked as well.
    EXPECT_EQ(book->sheet().typedCell(1, 1).kind, c.kind) << c.cell;
  }
}

// Rows of every kind of content a table's rows hold, one a line; every 50th repeated.
std::string variedOdsRows(int first, int last) {
  // The rows run from first to last, both included. The paragraph of column A holds the plain row
  // number while its value is that number plus a half, so the shown text tells whether the value
  // or the paragraph was used. Together the cells hold an entity, a character reference, bytes
  // beyond ASCII, a comment, a covered cell and a repeated cell.
  std::string xml;
  for (int r = first; r <= last; ++r) {
    const std::string n = std::to_string(r);
    // Rows 50, 100, 150 and so on stand for two rows each. Rows 1 to 3000 therefore make 3,060
    // rows of the sheet, and from row 51 on the numbers in column A lag behind the sheet's own.
    xml += std::string("<table:table-row") + (r % 50 ? "" : " table:number-rows-repeated=\"2\"") +
           "><table:table-cell office:value-type=\"float\" office:value=\"" + n +
           ".5\" table:style-name=\"P\"><text:p>" + n +
           "</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2\" "
           "office:value-type=\"string\"><text:p>K\xc3\xb6ln &amp;<text:s text:c=\"2\"/><text:span>" +
           n +
           "</text:span><text:line-break/>&#x1F600;</text:p><text:p>second</text:p></table:table-cell>"
           "<table:covered-table-cell/><table:table-cell office:value-type=\"date\" office:date-value=\"2020-01-02\">"
           "<office:annotation><text:p>note</text:p></office:annotation><text:p>x</text:p></table:table-cell>"
           "</table:table-row>\n";
  }
  return xml;
}

// A table's rows are read a piece of whole rows at a time by a faster parser, also inside
// header rows and groups of rows, and by expat from a piece that parser does not take on:
// each form gives the sheet, or the fault, that expat alone gives, which a comment at the
// start of each table makes it read.
TEST(OdsOpen, ReadsRowsInPiecesAsExpatReadsThem) {
  const std::string styles =
      "<number:number-style style:name=\"N\"><number:number number:decimal-places=\"2\"/></number:number-style>"
      "<style:style style:name=\"P\" style:family=\"table-cell\" style:data-style-name=\"N\"/>";
  // The "{}" right after the opening tag is a mark that the loop below replaces with nothing or
  // with a comment. The text in inner lands inside the second level of row groups, after row 1800,
  // and middle lands after both groups are closed, so each case can place its content at two
  // depths.
  const auto table = [](const std::string& name, const std::string& inner, const std::string& middle) {
    return "<table:table table:name=\"" + name + "\">{}<table:table-column table:number-columns-repeated=\"5\"/>" +
           "<table:table-header-rows>" + variedOdsRows(1, 2) + "</table:table-header-rows>" + variedOdsRows(3, 1000) +
           "<table:table-row-group>" + variedOdsRows(1001, 1500) + "<table:table-row-group>" +
           variedOdsRows(1501, 1800) + inner + variedOdsRows(1801, 2000) + "</table:table-row-group>" +
           variedOdsRows(2001, 2500) + "</table:table-row-group>" + middle + variedOdsRows(2501, 3000) +
           "</table:table>";
  };
  // The inner table's closing tags for cell, row and table have the same names as the outer ones,
  // so a search for the next closing tag alone would end the outer row too early.
  const std::string nested =
      "<table:table-row><table:table-cell><table:table><table:table-row><table:table-cell><text:p>in</text:p>"
      "</table:table-cell></table:table-row></table:table></table:table-cell></table:table-row>";
  // The comment, the nested table and the CDATA section each hold something that reads like the
  // end of a group, row or table but does not end the one around it. The CDATA case also makes the
  // second table active, so a whole first table has to be passed over before it.
  const struct {
    const char* what;
    std::string tables;
    std::string active = "A";
  } cases[] = {
      {"groups", table("A", "", "")},
      {"a comment inside a group", table("A", "<!-- </table:table-row-group> -->", "")},
      {"a table inside a cell", table("A", nested, nested)},
      {"the second table, holding a CDATA section",
       table("A", "", "") +
           table("B", "", "<table:table-row><table:table-cell><text:p><![CDATA[</table:table>]]></text:p>"
                          "</table:table-cell></table:table-row>"),
       "B"},
      {"a fault inside a group", table("A", "<table:table-row><bad</table:table-row>", "")},
  };
  for (const auto& c : cases) {
    // A fault is turned into its message, so the two readings of a faulty table can be compared in
    // the same way as those of a good one.
    const auto read = [&](const std::string& comment) {
      std::string tables = c.tables;
      // The search goes on from the place of the last replacement. This ends because neither
      // replacement text contains "{}" itself; with two tables the loop runs twice.
      for (std::size_t at = tables.find("{}"); at != std::string::npos; at = tables.find("{}", at))
        tables.replace(at, 2, comment);
      try {
        return testing::PrintToString(shown(ods(styles, tables, c.active)));
      } catch (const WorkbookError& e) { return std::string(e.what()); }
    };
    const std::string inPieces = read("");
    // "<!---->" is an empty comment: it adds nothing to the sheet and only changes which parser
    // reads the rows, so both results must be equal.
    EXPECT_EQ(inPieces, read("<!---->")) << c.what;
    if (std::string(c.what) == "a fault inside a group") {
      // Equal results would not be enough here, as both readings could fail for some other reason.
      // The message has to name the broken XML.
      EXPECT_NE(inPieces.find("not well-formed XML"), std::string::npos) << inPieces;
      // This case has no sheet to look at, and opening it again below would throw out of the test.
      continue;
    }
    const Rows rows = shown(ods(styles, [&] {
      std::string t = c.tables;
      for (std::size_t at = t.find("{}"); at != std::string::npos; at = t.find("{}", at)) t.erase(at, 2);
      return t;
    }(), c.active));
    // 3,000 written rows and 60 repeated ones make 3,060. It is a lower limit because the cases
    // with extra rows have more. It also keeps rows[2] below within range.
    ASSERT_GE(rows.size(), 3060u) << c.what;
    // Row 3 shows its value 3.5 in style P, not the 3 of its paragraph. In B and C the text:s
    // element adds two blanks, the line-break element and the second paragraph each start a new
    // line, and the character reference becomes four bytes of UTF-8. D is covered, and E shows the
    // date without its comment.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3.50", "K\xc3\xb6ln &  3\n\xf0\x9f\x98\x80\nsecond",
                                                 "K\xc3\xb6ln &  3\n\xf0\x9f\x98\x80\nsecond", "", "01/02/20"}))
        << c.what;
  }
}

TEST(OdsOpen, KeepsRepeatCountsWithinBounds) {
  // Empty cells and rows repeated past the limits cost nothing; a value repeated past them
  // stops at the sheet's edge, and one repeated into billions of cells is refused.
  const std::string empty =
      "<table:table><table:table-row table:number-rows-repeated=\"2147483648\">"
      "<table:table-cell table:number-columns-repeated=\"2147483648\"/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row></table:table>";
  // The value 1 stands in row 2,147,483,649, far below the last row a sheet can have, so it is
  // dropped. What is left has no values, and the result has no rows.
  EXPECT_TRUE(shown(ods("", empty)).empty());
  const std::string wide =
      "<table:table><table:table-row><table:table-cell table:number-columns-repeated=\"2147483648\" "
      "office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>";
  // The cell asks for 2,147,483,648 columns and is cut at 16,384, the width of a sheet, without an
  // error.
  EXPECT_EQ(shown(ods("", wide))[0].size(), 16384u);
  // Blanks that a few bytes stand for count as what they stand for: in one cell, and in all.
  std::string blanks;
  // 600 × 65,536 are 39,321,600 blanks, above the 33,554,432 bytes of 32 MB, written in less than
  // 20 KB of XML.
  for (int i = 0; i < 600; ++i) blanks += "<text:s text:c=\"65536\"/>";
  // The empty first cell puts the long text into column B, so the message must name B1; a reader
  // that lost count of the cells would name another.
  const std::string oneCell =
      "<table:table><table:table-row><table:table-cell/><table:table-cell "
      "office:value-type=\"string\"><text:p>" +
      blanks +
      "</text:p></table:table-cell>"
      "</table:table-row></table:table>";
  std::string someBlanks;
  // 300 × 65,536 are 19,660,800 blanks, below the limit for one cell, so only the limit for the
  // whole document can stop this case.
  for (int i = 0; i < 300; ++i) someBlanks += "<text:s text:c=\"65536\"/>";
  std::string manyCells = "<table:table><table:table-row>";
  // Three of these cells hold 58,982,400 blanks and four hold 78,643,200, so the total passes 64
  // MB (67,108,864) in the fourth cell, and the fifth goes further beyond.
  for (int i = 0; i < 5; ++i) manyCells += "<table:table-cell><text:p>" + someBlanks + "</text:p></table:table-cell>";
  manyCells += "</table:table-row></table:table>";
  // Here the rows repeat as well as the columns. Cutting at the sheet's edges, which is enough for
  // the single row above, would still leave far too many filled cells.
  const std::string many =
      "<table:table><table:table-row table:number-rows-repeated=\"2147483648\"><table:table-cell "
      "table:number-columns-repeated=\"2147483648\" office:value-type=\"string\"><text:p>X</text:p></table:table-cell>"
      "</table:table-row></table:table>";
  const std::pair<std::string, std::string> refused[] = {
      {many, "the sheet holds more cells than can be read"},
      {oneCell, "the text of cell B1 is longer than 32 MB, more than a cell can hold"},
      {manyCells, "the spreadsheet's texts repeat more than 64 MB of blanks, far more than such a file holds"},
  };
  for (const auto& [table, message] : refused) {
    try {
      openWorkbookBytes(ods("", table), "test.ods");
      ADD_FAILURE() << "opened: " << message;
    } catch (const WorkbookError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read workbook \"test.ods\": " + message);
      // All three are faults of size and not of damage: the XML is well formed, but what it stands
      // for is too much.
      EXPECT_EQ(e.kind(), WorkbookErrorKind::TooLarge);
    }
  }
}

// Column declarations are looked up by halving, and none past the sheet's last column is kept:
// this sheet once took half a minute to read (the test's timeout is the guard).
TEST(OdsOpen, ColumnDeclarationsCostTheirBytesNotTheirProduct) {
  using test::odsNumber;
  // The style shows only the year, so it is plain to see whether a cell found it: 45000 is a day
  // in March 2023 and shows "2023" with the style, "45000" without.
  const std::string yearStyle =
      "<number:date-style style:name=\"Y\"><number:year number:style=\"long\"/></number:date-style>"
      "<style:style style:name=\"cY\" style:family=\"table-cell\" style:data-style-name=\"Y\"/>";

  // A million declarations past the sheet's last column, and a hundred thousand cells past it
  // too, each of which looked for its column's style among all of them.
  std::string declared = "<table:table-column table:default-cell-style-name=\"cY\"/>";
  // Only the first declaration, for column A, names a default style. The million after it have
  // none, so column B must not take over the style of A.
  for (int i = 0; i < 1000000; ++i) declared += "<table:table-column/>";
  // One empty cell repeated 16,384 times fills the whole width, so each cell added after it lies
  // outside the sheet.
  std::string pastTheEdge = "<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>";
  for (int i = 0; i < 100000; ++i) pastTheEdge += "<table:table-cell/>";
  // This row has no values, yet it counts as row 1 of the result, because the row with the two
  // numbers comes after it.
  pastTheEdge += "</table:table-row>";
  // Column A has the year's style; B, declared without one, shows its number as it is.
  EXPECT_EQ(shown(ods(yearStyle, "<table:table>" + declared + pastTheEdge + "<table:table-row>" + odsNumber("45000") +
                                     odsNumber("45000") + "</table:table-row></table:table>")),
            (Rows{{"", ""}, {"2023", "45000"}}));
}

// A style's code is worked out once, and no longer than a format reads: conditions within
// conditions, and a long format used by every date, once multiplied their bytes into minutes
// from a kilobyte (the test's timeout is the guard).
TEST(OdsOpen, NumberStylesCostTheirBytesNotTheirProduct) {
  using test::odsNumber;
  // Six styles, each with 36 conditions that apply the next: their codes once multiplied.
  std::string nested;
  // Written out in full, each level would hold the next one 36 times, so L5 would appear 36 to the
  // fifth power, or 60,466,176 times, in the code of L0.
  for (int level = 0; level < 6; ++level) {
    nested += "<number:number-style style:name=\"L" + std::to_string(level) + "\"><number:number/>";
    // The last level gets no conditions, as the style they would apply, L6, does not exist.
    for (int k = 0; level < 5 && k < 36; ++k)
      nested += "<style:map style:condition=\"value()&gt;" + std::to_string(k) + "\" style:apply-style-name=\"L" +
                std::to_string(level + 1) + "\"/>";
    nested += "</number:number-style>";
  }
  nested += "<style:style style:name=\"cL\" style:family=\"table-cell\" style:data-style-name=\"L0\"/>";
  // Of the conditions "above 0" to "above 35", the value 1 meets only the first at each level, and
  // each style's own body is a plain number, so the text stays "1".
  EXPECT_EQ(shown(ods(nested, "<table:table><table:table-row>" + odsNumber("1", " table:style-name=\"cL\"") +
                                  "</table:table-row></table:table>")),
            (Rows{{"1"}}));

  // A date format of a million characters, shown by 50,000 dates: a format is read up to its
  // 4,096th byte, which its year and the first 1,364 quoted letters fill.
  const std::string longStyle =
      "<number:date-style style:name=\"T\"><number:year number:style=\"long\"/><number:text>" +
      std::string(1000000, 'y') +
      "</number:text></number:date-style>"
      "<style:style style:name=\"cT\" style:family=\"table-cell\" style:data-style-name=\"T\"/>";
  std::string dates = "<table:table>";
  // All the rows share the one style, so work that grows with the length of its text must not be
  // done again for each cell.
  for (int i = 0; i < 50000; ++i)
    dates +=
        "<table:table-row><table:table-cell table:style-name=\"cT\" office:value-type=\"date\" "
        "office:date-value=\"2020-01-01\"/></table:table-row>";
  const Rows shownDates = shown(ods(longStyle, dates + "</table:table>"));
  // The test has to stop here if rows are missing, since back() must not be called on an empty
  // result.
  ASSERT_EQ(shownDates.size(), 50000u);
  // The year code takes 4 bytes and each quoted letter 3: 4 + 3 × 1,364 = 4,096. The rest of the
  // million letters is not shown, and the cell still opens without an error.
  EXPECT_EQ(shownDates.back(), (std::vector<std::string>{"2020" + std::string(1364, 'y')}));
}

// Each case must give both its exact message and its kind, since a caller can tell a protected, a
// damaged and a cut-off file apart by the kind alone.
TEST(OdsOpen, RefusesWhatItCannotReadWithTheKindOfFault) {
  using K = WorkbookErrorKind;
  const std::string mime = "application/vnd.oasis.opendocument.spreadsheet";
  test::ZipBuilder encrypted;
  // The manifest says that content.xml is encrypted, and the part itself is 300 bytes that are no
  // XML. The password must therefore be reported before the content is parsed, or the file would
  // look damaged.
  encrypted.add(test::ZipBuilder::Part{"mimetype", mime, false, {}})
      .add("META-INF/manifest.xml",
           "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
           "<manifest:file-entry manifest:full-path=\"content.xml\"><manifest:encryption-data/>"
           "</manifest:file-entry></manifest:manifest>")
      .add("content.xml", std::string(300, '\x9C'));
  test::ZipBuilder noContent;
  // The package is a proper zip with the right type and nothing else, so the fault found is the
  // absent content part and not an unknown format.
  noContent.add(test::ZipBuilder::Part{"mimetype", mime, false, {}});
  const std::string flat = "<?xml version=\"1.0\"?><office:document office:mimetype=\"" + mime +
                           "\"><office:body><office:spreadsheet><table:table>";
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    K kind;
    const char* says;
  } cases[] = {
      {"encrypted", encrypted.bytes(), K::Encrypted, "the workbook is protected by a password"},
      {"no content part", noContent.bytes(), K::Damaged, "the spreadsheet has no content part"},
      {"no table", ods("", ""), K::Damaged, "the spreadsheet holds no table"},
      {"flat document cut short", std::vector<std::uint8_t>(flat.begin(), flat.end()), K::Truncated,
       "the part of the flat document is not well-formed XML (no element found at line 1)"},
  };
  for (const auto& c : cases) {
    try {
      openWorkbookBytes(c.bytes, "test.ods");
      ADD_FAILURE() << c.what << " was opened";
    } catch (const WorkbookError& e) {
      // The message starts with the name given to openWorkbookBytes, so the same name has to stand
      // in both places.
      EXPECT_EQ(std::string(e.what()), std::string("Cannot read workbook \"test.ods\": ") + c.says) << c.what;
      EXPECT_EQ(e.kind(), c.kind) << c.what;
    }
  }
}

}  // namespace
}  // namespace vardelo::workbook
