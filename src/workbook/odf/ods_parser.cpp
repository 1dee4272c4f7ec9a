#include "workbook/odf/ods_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <map>
#include <optional>

#include "workbook/core/format_error.h"
#include "workbook/odf/ods_number_styles.h"
#include "workbook/zip/sheet_context.h"
#include "workbook/zip/xml_reader.h"
#include "workbook/zip/zip_package.h"

namespace vardelo::workbook {

namespace {

constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

std::uint64_t repeatValue(const char* v) {
  std::uint64_t n = 1;
  if (!v || std::from_chars(v, v + std::strlen(v), n).ec != std::errc() || n == 0) return 1;
  return n;
}

std::uint64_t repeatCount(const char** attributes, std::string_view name) {
  return repeatValue(xmlAttribute(attributes, name));
}

bool parseDouble(const char* text, double& out) {
  if (!text) return false;
  const char* end = text + std::strlen(text);
  while (text < end && *text == ' ') ++text;
  if (text < end && *text == '+') ++text;
  const auto r = std::from_chars(text, end, out);
  return r.ec == std::errc() && std::isfinite(out);
}

// "PT12H30M15.5S" (or "-PT...", with days as "P1DT...") to a fraction of a day.
bool parseDuration(std::string_view text, double& days) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() != 'P') return false;
  text.remove_prefix(1);
  double seconds = 0, number = 0;
  bool inTime = false;
  while (!text.empty()) {
    if (text.front() == 'T') {
      inTime = true;
      text.remove_prefix(1);
      continue;
    }
    const auto r = std::from_chars(text.data(), text.data() + text.size(), number);
    if (r.ec != std::errc() || r.ptr == text.data() + text.size()) return false;
    const char unit = *r.ptr;
    text.remove_prefix(std::size_t(r.ptr - text.data()) + 1);
    if (unit == 'D' && !inTime) seconds += number * 86400;
    else if (unit == 'H') seconds += number * 3600;
    else if (unit == 'M' && inTime) seconds += number * 60;
    else if (unit == 'S') seconds += number;
    else return false;
  }
  days = (negative ? -seconds : seconds) / 86400;
  return std::isfinite(days);
}

class OdsHandler final : public XmlHandler {
 public:
  explicit OdsHandler(std::optional<std::size_t> wanted, OdsRows rows = OdsRows::InPieces)
      : wanted_(wanted), rows_(rows) {}

  RecordRun recordRun() const override {
    return rows_ == OdsRows::InPieces ? RecordRun{"table", "table-row"} : RecordRun{};
  }

  void startElement(std::string_view name, const char** attributes) override {
    ++depth_;
    if (skipDepth_) return;
    if (inStyles_) {
      noteHiddenTableStyle(name, attributes);
      styles_.startElement(name, attributes);
      return;
    }
    if (name == "styles" || name == "automatic-styles") {
      inStyles_ = true;
      stylesDepth_ = depth_;
      formatted_.clear();  // what the styles said may change
    } else if (name == "config-item") {
      const char* n = xmlAttribute(attributes, "name");
      inActiveTable_ = n && std::strcmp(n, "ActiveTable") == 0 && !activeSeen_;
      if (inActiveTable_) activeTable_.clear();
    } else if (name == "null-date") {
      const char* date = xmlAttribute(attributes, "date-value");
      if (date && std::strncmp(date, "1904-01-01", 10) == 0) dates_ = DateSystem::Epoch1904;
    } else if (name == "table" && openTables_ > 0) {
      // A table inside a cell is part of its sheet, not a sheet of its own, nor rows of it.
      skipDepth_ = depth_;
    } else if (name == "table") {
      startTable(attributes);
    } else if (!sheet_) {
      return;
    } else if (name == "table-column") {
      const std::uint64_t n = std::min<std::uint64_t>(repeatCount(attributes, "number-columns-repeated"), kMaxColumns);
      const char* style = xmlAttribute(attributes, "default-cell-style-name");
      // Columns declared past the last a sheet has style no cell.
      if (columnsDeclared_ < kMaxColumns) {
        columnsDeclared_ = std::min<std::uint64_t>(columnsDeclared_ + n, kMaxColumns);
        columnStyles_.emplace_back(std::uint32_t(columnsDeclared_), style ? styleIndex(style) : kNoStyle);
      }
    } else if (name == "table-row") {
      rowRepeat_ = repeatCount(attributes, "number-rows-repeated");
      const char* style = xmlAttribute(attributes, "default-cell-style-name");
      rowStyle_ = style ? styleIndex(style) : kNoStyle;
      column_ = 0;
      rowCells_.clear();
    } else if (name == "table-cell" || name == "covered-table-cell") {
      startCell(attributes);
    } else if (inCell_) {
      if (name == "annotation" || name == "note" || depth_ != cellDepth_ + 1 + paragraphNesting_) {
        if (name != "span" && name != "a" && name != "s" && name != "tab" && name != "line-break") {
          skipDepth_ = depth_;
          return;
        }
      }
      if (name == "p" && depth_ == cellDepth_ + 1) {
        if (paragraphs_++ > 0) appendText(1, '\n');
        paragraphNesting_ = 1;
      } else if (name == "s") {
        const std::uint64_t blanks = std::min<std::uint64_t>(repeatCount(attributes, "c"), 1u << 16);
        // A few bytes stand for thousands of blanks: what they stand for is counted, so that a
        // small file never grows into gigabytes of text.
        blanks_ += blanks;
        if (blanks_ > kMaxBlanks)
          throw FormatError(WorkbookErrorKind::TooLarge, "the spreadsheet's texts repeat more than " +
                                                             std::to_string(kMaxBlanks >> 20) +
                                                             " MB of blanks, far more than such a file holds");
        appendText(std::size_t(blanks), ' ');
      } else if (name == "tab") {
        appendText(1, '\t');
      } else if (name == "line-break") {
        appendText(1, '\n');
      }
    }
  }

  void endElement(std::string_view name) override {
    const int depth = depth_--;
    if (skipDepth_) {
      if (depth == skipDepth_) skipDepth_ = 0;
      return;
    }
    if (inStyles_) {
      if (depth == stylesDepth_) inStyles_ = false;
      else styles_.endElement(name);
      return;
    }
    if (name == "table" && openTables_ > 0) --openTables_;
    if (name == "config-item" && inActiveTable_) {
      inActiveTable_ = false;
      activeSeen_ = true;
    } else if (!sheet_) {
      return;
    } else if (name == "table") {
      sheet_ = nullptr;
    } else if (name == "table-cell" || name == "covered-table-cell") {
      endCell();
    } else if (name == "p" && depth == cellDepth_ + 1) {
      paragraphNesting_ = 0;
    } else if (name == "table-row") {
      endRow();
    }
  }

  void characters(std::string_view text) override {
    if (skipDepth_) return;
    if (inStyles_) styles_.characters(text);
    else if (inActiveTable_) activeTable_.append(text);
    else if (inCell_ && paragraphNesting_) {
      checkTextLength(text.size());
      text_.append(text);
    }
  }

  ParsedWorkbook finish() {
    if (tables_.empty()) throw FormatError(WorkbookErrorKind::Damaged, "the spreadsheet holds no table");
    std::vector<std::string> codes;
    std::vector<NumberSeparators> separators;
    codes.reserve(styleNames_.size());
    for (const std::string& name : styleNames_) {
      if (name == kDefaultDate) codes.emplace_back("MM/DD/YY");
      else if (name == kDefaultTime) codes.emplace_back("HH:MM:SS");
      else codes.push_back(styles_.cellFormatCode(name));
      separators.push_back(styles_.cellSeparators(name));
    }
    ParsedWorkbook out;
    out.sheets = tables_;
    out.activeSheetIndex = activeIndex_.value_or(0);
    if (wanted_) {
      out.sheetIndex = chosenSheet(wanted_, out.activeSheetIndex, tables_.size());
      out.sheet = std::move(chosen_);
    } else {
      // The active table when its name was found, else the first.
      out.sheetIndex = chosen_ ? out.activeSheetIndex : 0;
      out.sheet = std::move(chosen_ ? chosen_ : first_);
    }
    out.context = makeSheetContext(codes, dates_, separators);
    out.sheet->finish(out.context);
    return out;
  }

 private:
  static constexpr std::uint16_t kNoStyle = 0xFFFF;
  // The longest text a cell may hold, every blank and repeat counted; far beyond what a
  // database column takes in one statement.
  static constexpr std::size_t kMaxCellText = std::size_t(32) << 20;
  // The most blanks the text:s elements of a document may stand for.
  static constexpr std::uint64_t kMaxBlanks = std::uint64_t(64) << 20;

  void checkTextLength(std::size_t more) const {
    if (text_.size() + more <= kMaxCellText) return;
    std::string column;
    for (std::uint64_t n = column_ + 1; n > 0; n = (n - 1) / 26)
      column.insert(column.begin(), char('A' + (n - 1) % 26));
    throw FormatError(WorkbookErrorKind::TooLarge, "the text of cell " + column + std::to_string(row_ + 1) +
                                                       " is longer than " + std::to_string(kMaxCellText >> 20) +
                                                       " MB, more than a cell can hold");
  }
  void appendText(std::size_t count, char c) {
    checkTextLength(count);
    text_.append(count, c);
  }
  static constexpr const char* kDefaultDate =
      "\x01"
      "date";
  static constexpr const char* kDefaultTime =
      "\x01"
      "time";

  std::uint16_t styleIndex(std::string_view name) {
    const auto it = styleIndexes_.find(name);
    if (it != styleIndexes_.end()) return it->second;
    if (styleNames_.size() >= kMaxStyles) return kNoStyle;
    styleNames_.emplace_back(name);
    return styleIndexes_[std::string(name)] = std::uint16_t(styleNames_.size() - 1);
  }

  // Table styles that hide their tables (table:display="false"), to mark hidden sheets.
  void noteHiddenTableStyle(std::string_view name, const char** attributes) {
    if (name == "style") {
      const char* styleName = xmlAttribute(attributes, "name");
      const char* family = xmlAttribute(attributes, "family");
      tableStyle_ = styleName && family && std::strcmp(family, "table") == 0 ? styleName : "";
    } else if (name == "table-properties" && !tableStyle_.empty()) {
      const char* display = xmlAttribute(attributes, "display");
      if (display && std::strcmp(display, "false") == 0) hiddenTableStyles_.insert(tableStyle_);
    }
  }

  void startTable(const char** attributes) {
    ++openTables_;
    const char* n = xmlAttribute(attributes, "name");
    const char* style = xmlAttribute(attributes, "style-name");
    const std::size_t index = tables_.size();
    tables_.push_back({n ? n : "Sheet" + std::to_string(index + 1), style && hiddenTableStyles_.count(style) > 0});
    const bool active = activeSeen_ && n && activeTable_ == n;
    if (active && !activeIndex_) activeIndex_ = index;
    if (wanted_) {
      // Only the table asked for is read.
      if (index != *wanted_) return;
      chosen_ = std::make_unique<SheetData>();
      sheet_ = chosen_.get();
    } else if (!first_) {
      // The first table is read as well, for a missing or unknown active name.
      first_ = std::make_unique<SheetData>();
      sheet_ = first_.get();
      if (active) chosenIsFirst_ = true;
    } else if (active && !chosen_) {
      chosen_ = std::make_unique<SheetData>();
      sheet_ = chosen_.get();
    } else {
      return;
    }
    row_ = 0;
    cells_ = 0;
    columnsDeclared_ = 0;
    columnStyles_.clear();
  }

  // What a cell's start tag says, found in one pass over its attributes (a long sheet has
  // millions of cells). The office: value attributes are preferred to others of the same
  // name; LibreOffice's calcext:value-type stands apart, as it says "error" where the cell
  // shows its text.
  struct CellAttributes {
    const char *repeat = nullptr, *style = nullptr, *type = nullptr, *extendedType = nullptr, *value = nullptr,
               *date = nullptr, *time = nullptr, *truth = nullptr, *text = nullptr;
    bool formula = false;
  };
  static CellAttributes cellAttributes(const char** attributes) {
    CellAttributes a;
    for (const char** at = attributes; at[0]; at += 2) {
      const std::string_view qualified = at[0];
      const std::string_view name = localName(qualified);
      const std::string_view prefix = qualified.substr(0, qualified.size() - name.size());
      if (prefix == "calcext:" || prefix == "loext:") {
        if (qualified == "calcext:value-type") a.extendedType = at[1];
        continue;
      }
      // The office: attribute wins over another's of the same name, wherever it stands.
      const bool office = prefix == "office:";
      auto take = [&](const char*& slot) {
        if (office || !slot) slot = at[1];
      };
      if (name == "number-columns-repeated") a.repeat = at[1];
      else if (name == "style-name") a.style = at[1];
      else if (name == "value-type") take(a.type);
      else if (name == "value") take(a.value);
      else if (name == "date-value") take(a.date);
      else if (name == "time-value") take(a.time);
      else if (name == "boolean-value") take(a.truth);
      else if (name == "string-value") take(a.text);
      else if (name == "formula") a.formula = true;
    }
    return a;
  }

  void startCell(const char** attributes) {
    inCell_ = true;
    cellDepth_ = depth_;
    paragraphs_ = 0;
    paragraphNesting_ = 0;
    text_.clear();
    const CellAttributes a = cellAttributes(attributes);
    cellRepeat_ = repeatValue(a.repeat);
    style_ = a.style ? styleIndex(a.style) : rowStyle_ != kNoStyle ? rowStyle_ : columnStyle(column_);
    kind_ = a.type ? std::string_view(a.type) : std::string_view();
    hasValue_ = false;
    formula_ = a.formula;
    stringValue_.reset();
    // An error result: the office value is an empty text (or a zero), the paragraph says
    // which error it is.
    error_ = a.extendedType && std::strcmp(a.extendedType, "error") == 0;
    if (error_) return;
    if (kind_ == "float" || kind_ == "percentage" || kind_ == "currency") {
      hasValue_ = parseDouble(a.value, value_);
    } else if (kind_ == "date") {
      hasValue_ = a.date && parseIsoDateTime(a.date, value_);
      if (dates_ == DateSystem::Epoch1904) value_ -= 1462;
      if (hasValue_ && !hasFormat(style_)) style_ = styleIndex(kDefaultDate);
    } else if (kind_ == "time") {
      hasValue_ = a.time && parseDuration(a.time, value_);
      if (hasValue_ && !hasFormat(style_)) style_ = styleIndex(kDefaultTime);
    } else if (kind_ == "boolean") {
      hasValue_ = a.truth != nullptr;
      value_ = a.truth && (std::strcmp(a.truth, "true") == 0 || std::strcmp(a.truth, "1") == 0);
    } else if (kind_ == "string") {
      if (a.text) stringValue_ = a.text;
    }
  }

  // Whether the cell style has a format of its own; worked out once a style, not again for
  // every date of a long column (a style's code may be long).
  bool hasFormat(std::uint16_t style) {
    if (style >= styleNames_.size()) return false;
    if (formatted_.size() <= style) formatted_.resize(styleNames_.size(), -1);
    if (formatted_[style] < 0) formatted_[style] = styles_.cellFormatCode(styleNames_[style]) != "General";
    return formatted_[style] > 0;
  }

  // The declared columns end at rising columns: the first that ends past this one is found by
  // halving, as a row may have thousands of cells and the table thousands of declarations.
  std::uint16_t columnStyle(std::uint64_t column) const {
    const auto it = std::upper_bound(columnStyles_.begin(), columnStyles_.end(), column,
                                     [](std::uint64_t c, const auto& declared) { return c < declared.first; });
    return it != columnStyles_.end() ? it->second : kNoStyle;
  }

  void endCell() {
    inCell_ = false;
    const std::uint64_t repeat = cellRepeat_;
    const std::uint64_t first = column_;
    column_ = std::min<std::uint64_t>(column_ + repeat, kMaxColumns);
    Cell c{};
    c.xf = style_;
    c.formula = formula_;
    if (error_) {
      c.kind = CellKind::Error;
      if (!errorCodeOf(text_, c.code)) {
        // The spreadsheet's own codes (Err:502, ...) have no code here: their text.
        c.kind = CellKind::OwnText;
        c.text = sheet_->addText(text_);
      }
    } else if (hasValue_ && (kind_ == "boolean" || shownAsTruth())) {
      c.kind = CellKind::Boolean;
      c.code = value_ != 0;
    } else if (hasValue_) {
      c.kind = CellKind::Number;
      c.number = value_;
    } else if (kind_ == "string" || (kind_.empty() && paragraphs_ > 0) || (!kind_.empty() && paragraphs_ > 0)) {
      c.kind = CellKind::OwnText;
      c.text = sheet_->addText(stringValue_ ? *stringValue_ : text_);
    } else {
      return;  // empty, however often repeated: nothing is made
    }
    for (std::uint64_t k = first; k < column_; ++k) {
      c.column = std::uint16_t(k);
      rowCells_.push_back(c);
      if (rowCells_.size() > kMaxCells)
        throw FormatError(WorkbookErrorKind::TooLarge, "the sheet holds more cells than can be read");
    }
  }

  // A formula's truth value that its writer stored as the number 1 or 0, with TRUE or FALSE as
  // the text it showed (LibreOffice does so for =TRUE(), =A1>A2 and the like): a truth value,
  // as an .xlsx holds it, so that a text column gets what the sheet shows.
  bool shownAsTruth() {
    if (!formula_ || kind_ != "float" || (value_ != 0 && value_ != 1) || hasFormat(style_)) return false;
    return text_ == (value_ != 0 ? "TRUE" : "FALSE");
  }

  void endRow() {
    const std::uint64_t repeat = rowRepeat_;
    if (!rowCells_.empty()) {
      // Known before a single copy is made: a row of values repeated a million times.
      const std::uint64_t copies = std::min<std::uint64_t>(repeat, kMaxRows - std::min<std::uint64_t>(row_, kMaxRows));
      if (cells_ + copies * rowCells_.size() > kMaxCells)
        throw FormatError(WorkbookErrorKind::TooLarge, "the sheet holds more cells than can be read");
      cells_ += std::size_t(copies * rowCells_.size());
      for (std::uint64_t k = 0; k < copies; ++k) {
        for (Cell c : rowCells_) {
          c.row = std::uint32_t(row_ + k);
          sheet_->add(c);
        }
      }
    }
    row_ = std::min<std::uint64_t>(row_ + repeat, kMaxRows);
    rowCells_.clear();
  }

  OdsNumberStyles styles_;
  std::optional<std::size_t> wanted_;
  OdsRows rows_;
  std::vector<SheetEntry> tables_;
  std::optional<std::size_t> activeIndex_;
  std::size_t openTables_ = 0;
  std::string tableStyle_;
  std::set<std::string> hiddenTableStyles_;
  std::unique_ptr<SheetData> first_, chosen_;
  SheetData* sheet_ = nullptr;
  std::map<std::string, std::uint16_t, std::less<>> styleIndexes_;
  std::vector<std::string> styleNames_;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> columnStyles_;  // end column, style
  std::vector<std::int8_t> formatted_;                                 // by style: hasFormat(), -1 not yet known
  std::vector<Cell> rowCells_;
  std::string activeTable_, text_;
  std::optional<std::string> stringValue_;
  std::string_view kind_;
  std::uint64_t row_ = 0, column_ = 0, rowRepeat_ = 1, cellRepeat_ = 1, columnsDeclared_ = 0;
  std::size_t cells_ = 0;
  std::uint64_t blanks_ = 0;
  double value_ = 0;
  DateSystem dates_ = DateSystem::Epoch1900;
  int depth_ = 0, skipDepth_ = 0, stylesDepth_ = 0, cellDepth_ = 0, paragraphs_ = 0, paragraphNesting_ = 0;
  std::uint16_t style_ = kNoStyle, rowStyle_ = kNoStyle;
  bool inStyles_ = false, inActiveTable_ = false, activeSeen_ = false, inCell_ = false;
  bool hasValue_ = false, formula_ = false, chosenIsFirst_ = false, error_ = false;
};

// The manifest marks encrypted parts; their bytes are not XML.
class ManifestHandler final : public XmlHandler {
 public:
  void startElement(std::string_view name, const char**) override {
    if (name == "encryption-data") encrypted = true;
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}
  bool encrypted = false;
};

}  // namespace

bool isOdsPackage(const ZipPackage& package) {
  const auto mime = package.readSmall("mimetype", 256);
  if (mime) return *mime == kMimeType;
  return package.has("content.xml");
}

ParsedWorkbook parseOdsPackage(const ZipPackage& package, std::optional<std::size_t> sheet, OdsRows rows) {
  ManifestHandler manifest;
  try {
    package.parse("META-INF/manifest.xml", manifest);
  } catch (const FormatError&) {
    // A damaged manifest says nothing about encryption; the content tells.
  }
  if (manifest.encrypted) throw FormatError(WorkbookErrorKind::Encrypted, "the workbook is protected by a password");
  OdsHandler handler(sheet, rows);
  package.parse("settings.xml", handler);
  package.parse("styles.xml", handler);
  if (!package.parse("content.xml", handler))
    throw FormatError(WorkbookErrorKind::Damaged, "the spreadsheet has no content part");
  return handler.finish();
}

bool looksLikeFlatOds(std::span<const std::uint8_t> file) {
  const std::string_view head(reinterpret_cast<const char*>(file.data()), std::min<std::size_t>(file.size(), 4096));
  std::size_t i = head.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  while (i < head.size() && std::strchr(" \t\r\n", head[i])) ++i;
  return i < head.size() && head[i] == '<' && head.find("office:document") != std::string_view::npos &&
         head.find(kMimeType) != std::string_view::npos;
}

ParsedWorkbook parseFlatOds(std::span<const std::uint8_t> file, std::optional<std::size_t> sheet) {
  OdsHandler handler(sheet);
  XmlReader reader(handler, "of the flat document");
  reader.feed(reinterpret_cast<const char*>(file.data()), file.size(), true);
  return handler.finish();
}

}  // namespace vardelo::workbook
