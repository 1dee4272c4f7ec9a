#include "workbook/ooxml/xlsx_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>

#include "workbook/core/format_error.h"
#include "workbook/core/sheet_bands.h"
#include "workbook/zip/sheet_context.h"
#include "workbook/zip/xml_reader.h"
#include "workbook/zip/zip_package.h"

namespace vardelo::workbook {

namespace {

// The last word of a relationship type, which is the same in the transitional and the
// strict namespaces ("worksheet", "sharedStrings", "officeDocument", ...).
std::string_view relationKind(std::string_view type) {
  const std::size_t slash = type.rfind('/');
  return slash == std::string_view::npos ? type : type.substr(slash + 1);
}

std::string relationshipsPart(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

struct Relationship {
  std::string id, kind, target;
};

class RelationshipsHandler final : public XmlHandler {
 public:
  explicit RelationshipsHandler(std::string source) : source_(std::move(source)) {}
  void startElement(std::string_view name, const char** attributes) override {
    if (name != "Relationship") return;
    const char* id = xmlAttribute(attributes, "Id");
    const char* type = xmlAttribute(attributes, "Type");
    const char* target = xmlAttribute(attributes, "Target");
    const char* mode = xmlAttribute(attributes, "TargetMode");
    if (!type || !target || (mode && std::strcmp(mode, "External") == 0)) return;
    list.push_back({id ? id : "", std::string(relationKind(type)), resolvePartName(source_, target)});
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

  std::vector<Relationship> list;

 private:
  std::string source_;
};

std::vector<Relationship> readRelationships(const ZipPackage& package, const std::string& part) {
  RelationshipsHandler handler(part);
  package.parse(relationshipsPart(part), handler);
  return std::move(handler.list);
}

bool parseUnsigned(std::string_view text, std::uint64_t& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

bool parseNumber(std::string_view text, double& out) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(out);
}

bool attributeIsTrue(const char* value) {
  return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0 || std::strcmp(value, "on") == 0);
}

void appendUtf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// Office Open XML writes the characters that XML cannot carry as _xHHHH_: control
// characters, halves of surrogate pairs, and "_" itself where it would start such a text.
// Those are decoded from `from` on, in place; any other _xHHHH_ is text the user typed and
// stays as it is, as the reference spreadsheet shows it.
void decodeEscapes(std::string& text, std::size_t from, bool rich) {
  std::size_t at = text.find("_x", from);
  if (at == std::string::npos) return;
  auto escapeAt = [&](std::size_t i, std::uint32_t& code) {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return false;
    code = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const char c = text[k];
      const int h = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (h < 0) return false;
      code = code * 16 + std::uint32_t(h);
    }
    // Only what XML cannot hold as it is: controls, the underscore, surrogates, U+FFFE, U+FFFF.
    return code < 0x20 || code == 0x5F || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF;
  };
  std::string out = text.substr(0, at);
  while (at < text.size()) {
    std::uint32_t code = 0;
    if (!escapeAt(at, code)) {
      out += text[at++];
      continue;
    }
    at += 7;
    std::uint32_t low = 0;
    if (code >= 0xD800 && code <= 0xDBFF && escapeAt(at, low) && low >= 0xDC00 && low <= 0xDFFF) {
      appendUtf8(0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00), out);
      at += 7;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      out += '?';  // half a pair stands for nothing
    } else if (code == 0x0D) {
      // A line break is the line feed alone; a carriage return on its own stays in plain
      // text and breaks the line in rich text, as the reference spreadsheet has it.
      if (at >= text.size() || text[at] != '\n') out += rich ? '\n' : '\r';
    } else {
      appendUtf8(code, out);
    }
  }
  text.swap(out);
}

// The ranges of the array formulas read so far, and whether one covers a cell. The cells come
// row by row: a range waits until the rows reach its first, is counted over its columns
// while they are inside it, and is dropped once they pass its last. Each range is thus
// taken in and let go once, and a cell asks one count over the columns, however many
// ranges there are. A cell of a row already passed (a sheet written out of row order) is
// asked of the ranges the rows are inside now.
class ArrayRanges {
 public:
  struct Range {
    std::uint32_t top, left, bottom, right;  // from 1
  };

  bool empty() const { return waiting_.empty() && ending_.empty(); }

  // A range within the sheet's limits.
  void add(const Range& range) {
    if (range.bottom < row_ || range.top > range.bottom || range.left > range.right) return;
    if (counts_.empty()) counts_.assign(std::size_t(kMaxColumns) + 2, 0);
    if (range.top <= row_) enter(range);
    else waiting_.push(range);
  }

  bool covers(std::uint32_t row, std::uint32_t column) {
    if (row > row_) {
      row_ = row;
      while (!waiting_.empty() && waiting_.top().top <= row_) {
        const Range next = waiting_.top();
        waiting_.pop();
        if (next.bottom >= row_) enter(next);
      }
      while (!ending_.empty() && ending_.top().bottom < row_) {
        count(ending_.top(), -1);
        ending_.pop();
      }
    }
    if (ending_.empty() || column == 0 || column + 1 >= counts_.size()) return false;
    // The sum of the changes up to the column: how many ranges span it.
    std::int64_t spanning = 0;
    for (std::size_t i = column; i > 0; i -= i & (~i + 1)) spanning += counts_[i];
    return spanning > 0;
  }

 private:
  struct LaterTop {
    bool operator()(const Range& a, const Range& b) const { return a.top > b.top; }
  };
  struct EarlierBottom {
    bool operator()(const Range& a, const Range& b) const { return a.bottom > b.bottom; }
  };

  void enter(const Range& range) {
    count(range, 1);
    ending_.push(range);
  }
  // A range's columns as a change at its first column and the opposite past its last, summed
  // over a Fenwick tree.
  void count(const Range& range, int by) {
    for (std::size_t i = range.left; i < counts_.size(); i += i & (~i + 1)) counts_[i] += by;
    for (std::size_t i = std::size_t(range.right) + 1; i < counts_.size(); i += i & (~i + 1)) counts_[i] -= by;
  }

  std::uint32_t row_ = 0;  // the furthest row asked of so far
  std::priority_queue<Range, std::vector<Range>, LaterTop> waiting_;
  std::priority_queue<Range, std::vector<Range>, EarlierBottom> ending_;
  std::vector<std::int32_t> counts_;
};

}  // namespace

namespace {

class WorkbookHandler final : public XmlHandler {
 public:
  void startElement(std::string_view name, const char** attributes) override {
    if (name == "sheet") {
      const char* id = xmlAttribute(attributes, "id");
      sheetIds.push_back(id ? id : "");
      const char* sheetName = xmlAttribute(attributes, "name");
      const char* state = xmlAttribute(attributes, "state");
      sheetEntries.push_back({sheetName ? sheetName : "", state && std::strcmp(state, "visible") != 0});
    } else if (name == "workbookPr") {
      if (attributeIsTrue(xmlAttribute(attributes, "date1904"))) dates = DateSystem::Epoch1904;
    } else if (name == "workbookView" && !viewSeen) {
      viewSeen = true;
      std::uint64_t tab = 0;
      const char* value = xmlAttribute(attributes, "activeTab");
      if (value && parseUnsigned(value, tab)) activeTab = tab;
    }
  }
  void endElement(std::string_view) override {}
  void characters(std::string_view) override {}

  std::vector<std::string> sheetIds;
  std::vector<SheetEntry> sheetEntries;  // in the same order
  DateSystem dates = DateSystem::Epoch1900;
  std::uint64_t activeTab = 0;
  bool viewSeen = false;
};

// Shared strings: the runs of each item joined, phonetic runs left out.
class SharedStringsHandler final : public XmlHandler {
 public:
  explicit SharedStringsHandler(StringPool& pool) : pool_(pool) {}
  RecordRun recordRun() const override { return {"sst", "si"}; }
  void startElement(std::string_view name, const char**) override {
    if (name == "si") {
      inItem_ = true;
      rich_ = false;
      start_ = pool_.buffer().size();
    } else if (name == "r") {
      rich_ = true;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && inItem_ && phonetic_ == 0) {
      inText_ = true;
    }
  }
  void endElement(std::string_view name) override {
    if (name == "si" && inItem_) {
      decodeEscapes(pool_.buffer(), start_, rich_);
      pool_.finish();
      inItem_ = false;
    } else if (name == "rPh") {
      if (phonetic_ > 0) --phonetic_;
    } else if (name == "t") {
      inText_ = false;
    }
  }
  void characters(std::string_view text) override {
    if (inText_) pool_.buffer().append(text);
  }

 private:
  StringPool& pool_;
  std::size_t start_ = 0;
  int phonetic_ = 0;
  bool inItem_ = false, inText_ = false, rich_ = false;
};

class StylesHandler final : public XmlHandler {
 public:
  void startElement(std::string_view name, const char** attributes) override {
    if (name == "numFmts") {
      inFormats_ = true;
    } else if (name == "cellXfs") {
      inCellXfs_ = true;
    } else if (name == "numFmt" && inFormats_) {
      std::uint64_t id = 0;
      const char* idText = xmlAttribute(attributes, "numFmtId");
      const char* code = xmlAttribute(attributes, "formatCode");
      if (idText && code && parseUnsigned(idText, id)) formats[id] = code;
    } else if (name == "xf" && inCellXfs_) {
      std::uint64_t id = 0;
      const char* idText = xmlAttribute(attributes, "numFmtId");
      if (!idText || !parseUnsigned(idText, id)) id = 0;
      if (xfFormats.size() < kMaxStyles) xfFormats.push_back(id);
    }
  }
  void endElement(std::string_view name) override {
    if (name == "numFmts") inFormats_ = false;
    else if (name == "cellXfs") inCellXfs_ = false;
  }
  void characters(std::string_view) override {}

  std::map<std::uint64_t, std::string> formats;
  std::vector<std::uint64_t> xfFormats;

 private:
  bool inFormats_ = false, inCellXfs_ = false;
};

class WorksheetHandler final : public XmlHandler {
 public:
  WorksheetHandler(SheetData* sheet, SheetBands* bands, const StringPool& shared, DateSystem dates,
                   std::vector<bool> generalStyles)
      : sheet_(sheet), bands_(bands), shared_(shared), dates_(dates), generalStyles_(std::move(generalStyles)) {}

  RecordRun recordRun() const override { return {"sheetData", "row"}; }

  void startElement(std::string_view name, const char** attributes) override {
    if (!inData_) {
      if (name == "sheetData") inData_ = true;
      else if (name == "dimension" && bands_) stateDimension(xmlAttribute(attributes, "ref"));
      return;
    }
    if (name == "c") {
      startCell(attributes);
    } else if (name == "v") {
      if (inCell_) {
        collecting_ = true;
        hasValue_ = true;
        value_.clear();
      }
    } else if (name == "f") {
      formula_ = true;
      const char* type = xmlAttribute(attributes, "t");
      const char* ref = xmlAttribute(attributes, "ref");
      if (type && ref && std::strcmp(type, "array") == 0) addArrayRange(ref);
    } else if (name == "row") {
      std::uint64_t r = 0;
      const char* rText = xmlAttribute(attributes, "r");
      row_ = rText && parseUnsigned(rText, r) ? (r > kMaxRows ? kMaxRows + 1 : std::uint32_t(r)) : row_ + 1;
      column_ = 0;
    } else if (name == "is") {
      if (inCell_) {
        inInline_ = true;
        hasInline_ = true;
        richInline_ = false;
        inlineText_.clear();
      }
    } else if (name == "r") {
      richInline_ = inInline_;
    } else if (name == "rPh") {
      ++phonetic_;
    } else if (name == "t" && inInline_ && phonetic_ == 0) {
      collecting_ = true;
    }
  }

  void endElement(std::string_view name) override {
    if (!inData_) return;
    if (name == "c") {
      if (inCell_) endCell();
    } else if (name == "v" || name == "t") {
      collecting_ = false;
    } else if (name == "is") {
      inInline_ = false;
    } else if (name == "rPh") {
      if (phonetic_ > 0) --phonetic_;
    } else if (name == "sheetData") {
      inData_ = false;
    }
  }

  void characters(std::string_view text) override {
    if (!collecting_) return;
    (inInline_ ? inlineText_ : value_).append(text);
  }

 private:
  void startCell(const char** attributes) {
    inCell_ = true;
    hasValue_ = hasInline_ = formula_ = false;
    type_ = 'n';
    xf_ = 0;
    std::uint32_t row = row_, column = column_ + 1;
    for (const char** a = attributes; a[0]; a += 2) {
      const std::string_view attribute = localName(a[0]);
      if (attribute == "r") {
        if (!parseReference(a[1], row, column)) row = 0;  // unreadable: the cell is left out
      } else if (attribute == "s") {
        std::uint64_t s = 0;
        xf_ = parseUnsigned(a[1], s) && s < 0xFFFF ? std::uint16_t(s) : std::uint16_t(0xFFFF);
      } else if (attribute == "t") {
        const std::string_view t = a[1];
        type_ = t == "s"           ? 's'
                : t == "str"       ? 'f'
                : t == "inlineStr" ? 'i'
                : t == "b"         ? 'b'
                : t == "e"         ? 'e'
                : t == "d"         ? 'd'
                                   : 'n';
      }
    }
    cellRow_ = row;
    cellColumn_ = column;
    if (column >= 1 && column <= kMaxColumns) column_ = column;
  }

  // "A1:H1000" says the sheet ends at row 1000: how many rows to expect while they are read.
  void stateDimension(const char* ref) {
    if (!ref) return;
    const std::string_view text(ref);
    const std::size_t colon = text.find(':');
    std::uint32_t row = 0, column = 0;
    if (parseReference(colon == std::string_view::npos ? text : text.substr(colon + 1), row, column))
      bands_->setStatedLastRow(row);
  }

  // An array formula's result fills its range; the cells after the first hold their part
  // of it without a formula of their own.
  void addArrayRange(std::string_view ref) {
    const std::size_t colon = ref.find(':');
    if (colon == std::string_view::npos) return;
    ArrayRanges::Range range{};
    if (!parseReference(ref.substr(0, colon), range.top, range.left) ||
        !parseReference(ref.substr(colon + 1), range.bottom, range.right)) {
      return;
    }
    arrays_.add(range);
  }

  // "AB12" to row 12, column 28; false when it is not a reference within the sheet's limits.
  static bool parseReference(std::string_view ref, std::uint32_t& row, std::uint32_t& column) {
    std::size_t i = 0;
    std::uint32_t c = 0, r = 0;
    for (; i < ref.size() && i < 4; ++i) {
      char ch = ref[i];
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
      if (ch < 'A' || ch > 'Z') break;
      c = c * 26 + std::uint32_t(ch - 'A' + 1);
    }
    if (i == 0 || i == ref.size()) return false;
    for (std::size_t k = i; k < ref.size(); ++k) {
      if (ref[k] < '0' || ref[k] > '9' || k - i >= 8) return false;
      r = r * 10 + std::uint32_t(ref[k] - '0');
    }
    if (r == 0 || r > kMaxRows || c > kMaxColumns) return false;
    row = r;
    column = c;
    return true;
  }

  void endCell() {
    inCell_ = false;
    collecting_ = false;
    if (cellRow_ == 0 || cellRow_ > kMaxRows || cellColumn_ == 0 || cellColumn_ > kMaxColumns) return;
    if (!hasValue_ && !hasInline_ && !formula_) return;  // a formatted blank
    SheetData& sheet = bands_ ? bands_->bandFor(cellRow_ - 1) : *sheet_;
    Cell c{};
    c.row = cellRow_ - 1;
    c.column = std::uint16_t(cellColumn_ - 1);
    c.xf = xf_;
    c.formula = formula_ || (!arrays_.empty() && arrays_.covers(cellRow_, cellColumn_));
    if (formula_ && !hasInline_ && value_.empty()) hasValue_ = false;  // <v/>: no result
    if (!hasValue_ && !hasInline_) {
      // A formula the writer left without its result: nothing to show, but it is one.
      c.kind = CellKind::OwnText;
      c.text = sheet.addText("");
      type_ = 0;
    }
    switch (type_) {
      case 0: break;
      case 's': {
        std::uint64_t index = 0;
        if (parseUnsigned(value_, index) && index < shared_.size()) {
          c.kind = CellKind::SharedText;
          c.text = std::uint32_t(index);
        } else {
          c.kind = CellKind::OwnText;  // past the table: shows nothing
          c.text = sheet.addText("");
        }
        break;
      }
      case 'i': {
        std::string& text = hasInline_ ? inlineText_ : value_;
        decodeEscapes(text, 0, richInline_);
        c.kind = CellKind::OwnText;
        c.text = sheet.addText(text);
        break;
      }
      case 'f':
        c.kind = CellKind::OwnText;
        c.text = sheet.addText(value_);
        break;
      case 'b': {
        double v = 0;
        const bool truth = value_ == "true" || (parseNumber(value_, v) && v != 0);
        // A boolean is the number 1 or 0 shown as TRUE or FALSE by General; any other
        // format shows the number.
        if (xf_ < generalStyles_.size() && !generalStyles_[xf_]) {
          c.kind = CellKind::Number;
          c.number = truth ? 1 : 0;
        } else {
          c.kind = CellKind::Boolean;
          c.code = truth;
        }
        break;
      }
      case 'e': {
        // Some writers put the error's text inline rather than in <v>.
        const std::string& text = hasValue_ ? value_ : inlineText_;
        c.kind = CellKind::Error;
        if (!errorCodeOf(text, c.code)) {
          // An error this store has no code for (#SPILL!, #CALC!, ...): its text.
          c.kind = CellKind::OwnText;
          c.text = sheet.addText(text);
        }
        break;
      }
      case 'd': {
        double serial = 0;
        // A time of day alone is shown as written, as the reference spreadsheet does.
        if (value_.size() >= 3 && value_[2] != ':' && parseIsoDateTime(value_, serial)) {
          if (dates_ == DateSystem::Epoch1904) serial -= 1462;
          c.kind = CellKind::Number;
          c.number = serial;
          // Shown in the cell's format (General shows the serial, as the reference has it),
          // but its value is a date whatever the format.
          c.date = true;
        } else {
          c.kind = CellKind::OwnText;  // a duration or the like: shown as written
          c.text = sheet.addText(value_);
        }
        break;
      }
      default:
        c.kind = CellKind::Number;
        if (!parseNumber(value_, c.number)) return;
        break;
    }
    if (++cells_ > kMaxCells)
      throw FormatError(WorkbookErrorKind::TooLarge, "the sheet holds more cells than can be read");
    sheet.add(c);
  }

  SheetData* sheet_;
  SheetBands* bands_;  // instead of sheet_: the rows handed over band by band
  const StringPool& shared_;
  DateSystem dates_;
  std::vector<bool> generalStyles_;  // by cell style: whether its format is General
  std::string value_, inlineText_;
  ArrayRanges arrays_;
  std::size_t cells_ = 0;
  std::uint32_t row_ = 0, column_ = 0;  // the last row and cell seen, from 1
  std::uint32_t cellRow_ = 0, cellColumn_ = 0;
  std::uint16_t xf_ = 0;
  int phonetic_ = 0;
  char type_ = 'n';
  bool inData_ = false, inCell_ = false, inInline_ = false, collecting_ = false;
  bool hasValue_ = false, hasInline_ = false, richInline_ = false, formula_ = false;
};

}  // namespace

std::string xlsxWorkbookPart(const ZipPackage& package) {
  for (const Relationship& r : readRelationships(package, "")) {
    if (r.kind == "officeDocument" && !r.target.empty() && package.has(r.target)) return r.target;
  }
  return package.has("xl/workbook.xml") ? "xl/workbook.xml" : "";
}

ParsedWorkbook parseXlsxPackage(const ZipPackage& package, const std::string& workbookPart,
                                std::optional<std::size_t> wanted, SheetBands* bands,
                                std::function<void()> handedOver) {
  WorkbookHandler book;
  package.parse(workbookPart, book);
  const std::vector<Relationship> relations = readRelationships(package, workbookPart);
  auto related = [&](std::string_view kind) -> std::string {
    for (const Relationship& r : relations) {
      if (r.kind == kind) return r.target;
    }
    return {};
  };

  // The sheet the workbook marks as active, counting every sheet; when that is not a
  // worksheet (a chart sheet), the first worksheet.
  std::vector<std::string> worksheetParts(book.sheetIds.size());
  for (std::size_t i = 0; i < book.sheetIds.size(); ++i) {
    for (const Relationship& r : relations) {
      if (r.id == book.sheetIds[i] && r.kind == "worksheet") worksheetParts[i] = r.target;
    }
  }
  ParsedWorkbook out;
  std::vector<std::string> listedParts;
  for (std::size_t i = 0; i < worksheetParts.size(); ++i) {
    if (worksheetParts[i].empty()) continue;
    if (i == book.activeTab) out.activeSheetIndex = listedParts.size();
    listedParts.push_back(worksheetParts[i]);
    SheetEntry entry = book.sheetEntries[i];
    if (entry.name.empty()) entry.name = "Sheet" + std::to_string(i + 1);
    out.sheets.push_back(std::move(entry));
  }
  if (listedParts.empty()) throw FormatError(WorkbookErrorKind::Damaged, "the workbook holds no worksheet");
  out.sheetIndex = chosenSheet(wanted, out.activeSheetIndex, listedParts.size());
  const std::string sheetPart = listedParts[out.sheetIndex];
  if (!package.has(sheetPart)) throw FormatError(WorkbookErrorKind::Damaged, "the workbook holds no worksheet");

  out.sharedStrings = std::make_unique<StringPool>();
  std::string sharedPart = related("sharedStrings");
  if (sharedPart.empty()) sharedPart = "xl/sharedStrings.xml";
  if (const auto size = package.size(sharedPart)) {
    out.sharedStrings->reserve(std::min<std::uint64_t>(*size / 16, 1u << 20));
    SharedStringsHandler strings(*out.sharedStrings);
    package.parse(sharedPart, strings);
  }

  StylesHandler styles;
  std::string stylesPart = related("styles");
  if (stylesPart.empty()) stylesPart = "xl/styles.xml";
  package.parse(stylesPart, styles);
  std::vector<std::string> codes;
  codes.reserve(styles.xfFormats.size());
  for (std::uint64_t id : styles.xfFormats) {
    const auto custom = styles.formats.find(id);
    if (custom != styles.formats.end()) codes.push_back(custom->second);
    else codes.emplace_back(id <= 0xFFFF ? builtInFormatCode(std::uint16_t(id)) : "General");
  }

  out.context = makeSheetContext(codes, book.dates);
  out.context->sharedStrings = out.sharedStrings.get();
  std::vector<bool> general(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) general[i] = NumberFormat(codes[i]).isGeneral();
  const std::size_t expectedCells = std::min<std::uint64_t>(package.size(sheetPart).value_or(0) / 48, 1u << 22);
  if (bands) {
    const StringPool& shared = *out.sharedStrings;
    bands->start(out.context, std::move(out.sharedStrings), std::move(handedOver), expectedCells);
    WorksheetHandler cells(nullptr, bands, shared, book.dates, std::move(general));
    package.parse(sheetPart, cells);
    bands->finish();
    return out;
  }
  out.sheet = std::make_unique<SheetData>();
  out.sheet->reserve(expectedCells);
  WorksheetHandler cells(out.sheet.get(), nullptr, *out.sharedStrings, book.dates, std::move(general));
  package.parse(sheetPart, cells);
  out.sheet->finish(out.context);
  return out;
}

}  // namespace vardelo::workbook
