#include "workbook/biff/workbook_parser.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "workbook/biff/biff_strings.h"
#include "workbook/biff/record_stream.h"

namespace vardelo::workbook {

namespace {

double rkValue(std::uint32_t rk) {
  double v;
  if (rk & 0x02) {
    v = double(std::int32_t(rk) >> 2);
  } else {
    const std::uint64_t bits = std::uint64_t(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 0x01) ? v / 100 : v;
}

struct Bof {
  int biff = 8;
  std::uint16_t substream = 0;
};

Bof readBof(const Record& r) {
  ByteReader in = r.reader();
  Bof b;
  switch (r.type) {
    case biff::kBof2: b.biff = 2; break;
    case biff::kBof3: b.biff = 3; break;
    case biff::kBof4: b.biff = 4; break;
    default: b.biff = 8; break;
  }
  const std::uint16_t version = in.remaining() >= 2 ? in.u16() : 0;
  b.substream = in.remaining() >= 2 ? in.u16() : biff::kSubstreamWorksheet;
  if (r.type == biff::kBof) {
    // Excel 97 writes version 0x0600; Excel 5 and 7 write 0x0500. Other writers put other
    // values there (0 for a minimal sheet), always with the 8-bit strings of Excel 5.
    b.biff = version == 0x0600 ? 8 : 5;
  }
  return b;
}

// Everything the globals records say.
struct Globals {
  int biff = 8;
  std::uint16_t codepage = 1252;
  bool codepageSeen = false;
  DateSystem dates = DateSystem::Epoch1900;
  struct SheetEntry {
    std::uint32_t offset;
    std::uint8_t type;
    bool hidden;
    std::string name;
  };
  std::vector<SheetEntry> sheets;
  std::uint16_t activeTab = 0;
  std::map<std::uint16_t, std::string> formats;
  std::uint16_t nextFormatIndex = 0;  // Excel 4 and older number their formats in order
  std::vector<std::uint16_t> xfFormat;
};

class Parser {
 public:
  Parser(std::span<const std::uint8_t> stream, std::optional<std::size_t> wanted) : stream_(stream), wanted_(wanted) {}

  ParsedWorkbook run();

 private:
  // Reads one substream from its BOF at start; cells go to sheet when it is not null.
  void readSubstream(std::size_t start, SheetData* sheet);
  void globalRecord(const Record& r);
  void cellRecord(const Record& r, SheetData& sheet);
  // Where the sheet to read starts; lists the worksheets in `out`.
  std::size_t sheetStart(std::size_t globalsEnd, ParsedWorkbook& out);
  void addText(SheetData& sheet, std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
    Cell c = cellAt(row, col, xf, CellKind::OwnText);
    c.text = sheet.ownStrings().finish();
    sheet.add(c);
  }
  Cell cellAt(std::uint16_t row, std::uint16_t col, std::uint16_t xf, CellKind kind) const {
    Cell c{};
    c.row = row;
    c.column = col;
    c.xf = foreignXf_ ? kNoXf : xf;
    c.formula = formula_;
    c.kind = kind;
    return c;
  }
  // The XF of an Excel 2 cell, from its attribute bytes; 63 means "see the IXFE record
  // before this cell". The format bits of the attributes are not used, as spreadsheet
  // programs take the format from the XF.
  std::uint16_t attributesFormat(ByteReader& in) {
    const std::uint16_t xf = in.u8() & 0x3F;
    in.skip(2);
    return xf == 63 && ixfe_ <= 0xFFFF ? std::uint16_t(ixfe_) : xf;
  }

  std::span<const std::uint8_t> stream_;
  Globals g_;
  TextDecoder decoder_{1252};
  std::unique_ptr<StringPool> sst_ = std::make_unique<StringPool>();
  bool pendingFormula_ = false;
  Cell pending_{};
  std::size_t globalsEnd_ = 0;
  std::vector<std::uint16_t> xf2Format_;  // Excel 2 XF records: their number format
  std::size_t ixfe_ = SIZE_MAX;
  // A later version's cell record in an Excel 2 sheet: its XF number means nothing there.
  bool foreignXf_ = false;
  bool formula_ = false;  // the cells being made are formula results
  static constexpr std::uint16_t kNoXf = 0xFFFF;
  std::optional<std::size_t> wanted_;
};

void Parser::globalRecord(const Record& r) {
  ByteReader in = r.reader();
  switch (r.type) {
    case biff::kFilepass: throw FormatError(WorkbookErrorKind::Encrypted, "the workbook is protected by a password");
    case biff::kCodePage:
      g_.codepage = in.u16();
      if (g_.codepage != 1200) decoder_ = TextDecoder(g_.codepage);
      break;
    case biff::kDateMode:
      // Excel 2 sheets are read in the 1900 system whatever they say, as the reference
      // spreadsheet does.
      if (g_.biff > 2) g_.dates = in.u16() == 1 ? DateSystem::Epoch1904 : DateSystem::Epoch1900;
      break;
    case biff::kWindow1:
      if (g_.biff >= 5 && in.remaining() >= 12) {
        in.skip(10);
        g_.activeTab = in.u16();
      }
      break;
    case biff::kBoundSheet:
      if (g_.biff >= 5) {
        Globals::SheetEntry e{};
        e.offset = in.u32();
        e.hidden = in.u8() != 0;  // 1 hidden, 2 hidden from the user interface too
        e.type = in.u8();
        // The name is only shown; a record cut short keeps the sheet, named by its place.
        try {
          if (g_.biff >= 8) readUnicodeChars(in, {}, in.u8(), e.name);
          else read8Bit(in, false, decoder_, e.name);
        } catch (const FormatError&) {}
        g_.sheets.push_back(std::move(e));
      }
      break;
    case biff::kSst: {
      if (g_.biff < 8) break;
      in.u32();
      const std::uint32_t unique = in.u32();
      // The count may lie: never reserve more than the bytes could hold.
      sst_->reserve(std::min<std::size_t>(unique, in.remaining() / 3));
      try {
        for (std::uint32_t i = 0; i < unique && !in.atEnd(); ++i) {
          readUnicode16(in, r.continueStarts, sst_->buffer());
          sst_->finish();
        }
      } catch (const FormatError&) {
        // A damaged tail of the table: the strings read so far still serve their cells,
        // and a cell whose string is missing shows nothing.
        sst_->finish();
      }
      break;
    }
    case biff::kFormat:
    case biff::kFormat2: {
      // Each version has its own FORMAT and XF records; the others' are not read, as the
      // reference spreadsheet does with the odd streams that mix them.
      if ((r.type == biff::kFormat2) != (g_.biff <= 3)) break;
      std::string code;
      std::uint16_t index;
      if (r.type == biff::kFormat2) {
        // The Excel 2 and 3 form: numbered in order of appearance.
        index = g_.nextFormatIndex++;
        read8Bit(in, false, decoder_, code);
      } else if (g_.biff >= 8) {
        index = in.u16();
        readUnicode16(in, r.continueStarts, code);
      } else if (g_.biff == 5) {
        index = in.u16();
        read8Bit(in, false, decoder_, code);
      } else {
        in.skip(2);  // the Excel 4 form: two unused bytes
        index = g_.nextFormatIndex++;
        read8Bit(in, false, decoder_, code);
      }
      g_.formats[index] = std::move(code);
      break;
    }
    case biff::kXf:
      if (g_.biff >= 5) {
        in.u16();
        g_.xfFormat.push_back(in.u16());
      }
      break;
    case biff::kXf2:
      if (g_.biff != 2) break;
      in.skip(2);
      xf2Format_.push_back(in.u8() & 0x3F);
      break;
    case biff::kIxfe: ixfe_ = in.u16(); break;
    case biff::kXf3:
    case biff::kXf4:
      if (g_.biff != (r.type == biff::kXf3 ? 3 : 4)) break;
      in.u8();
      g_.xfFormat.push_back(in.u8());
      break;
    default: break;
  }
}

void Parser::cellRecord(const Record& r, SheetData& sheet) {
  ByteReader in = r.reader();
  const bool biff2 = g_.biff == 2;
  foreignXf_ = biff2 && r.type > biff::kString2;
  switch (r.type) {
    case biff::kNumber: {
      const std::uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
      Cell c = cellAt(row, col, xf, CellKind::Number);
      c.number = in.f64();
      sheet.add(c);
      break;
    }
    case biff::kRk: {
      const std::uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
      Cell c = cellAt(row, col, xf, CellKind::Number);
      c.number = rkValue(in.u32());
      sheet.add(c);
      break;
    }
    case biff::kMulRk: {
      const std::uint16_t row = in.u16(), first = in.u16();
      // The count comes from the record's size, not from its last-column field.
      const std::size_t count = in.remaining() >= 2 ? (in.remaining() - 2) / 6 : 0;
      for (std::size_t i = 0; i < count && first + i <= 0xFFFF; ++i) {
        const std::uint16_t xf = in.u16();
        Cell c = cellAt(row, std::uint16_t(first + i), xf, CellKind::Number);
        c.number = rkValue(in.u32());
        sheet.add(c);
      }
      break;
    }
    case biff::kLabelSst: {
      const std::uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
      const std::uint32_t index = in.u32();
      Cell c = cellAt(row, col, xf, CellKind::SharedText);
      c.text = index < sst_->size() ? index : std::uint32_t(sst_->size());  // past the end: ""
      if (index >= sst_->size()) {
        c.kind = CellKind::OwnText;
        c.text = sheet.addText("");
      }
      sheet.add(c);
      break;
    }
    case biff::kLabel:
    case biff::kRString: {
      const std::uint16_t row = in.u16(), col = in.u16(), xf = in.u16();
      if (g_.biff >= 8) readUnicode16(in, r.continueStarts, sheet.ownStrings().buffer());
      else read8Bit(in, true, decoder_, sheet.ownStrings().buffer());
      addText(sheet, row, col, xf);
      break;
    }
    case biff::kLabel2: {
      const std::uint16_t row = in.u16(), col = in.u16(), format = attributesFormat(in);
      read8Bit(in, false, decoder_, sheet.ownStrings().buffer());
      addText(sheet, row, col, format);
      break;
    }
    case biff::kInteger2: {
      const std::uint16_t row = in.u16(), col = in.u16(), format = attributesFormat(in);
      Cell c = cellAt(row, col, format, CellKind::Number);
      c.number = in.u16();
      sheet.add(c);
      break;
    }
    case biff::kNumber2: {
      const std::uint16_t row = in.u16(), col = in.u16(), format = attributesFormat(in);
      Cell c = cellAt(row, col, format, CellKind::Number);
      c.number = in.f64();
      sheet.add(c);
      break;
    }
    case biff::kBoolErr:
    case biff::kBoolErr2: {
      const std::uint16_t row = in.u16(), col = in.u16();
      const std::uint16_t xf = r.type == biff::kBoolErr2 ? attributesFormat(in) : in.u16();
      const std::uint8_t value = in.u8(), isError = in.u8();
      Cell c = cellAt(row, col, xf, isError ? CellKind::Error : CellKind::Boolean);
      c.code = isError ? value : (value != 0);
      sheet.add(c);
      break;
    }
    case biff::kFormula:
    case biff::kFormula3:
    case biff::kFormula4: {
      const std::uint16_t row = in.u16(), col = in.u16();
      const std::uint16_t xf = biff2 ? attributesFormat(in) : in.u16();
      const std::uint8_t* result = in.bytes(8);
      pendingFormula_ = false;
      formula_ = true;
      if (result[6] == 0xFF && result[7] == 0xFF) {
        switch (result[0]) {
          case 0:  // the text follows in a STRING record
            pending_ = cellAt(row, col, xf, CellKind::OwnText);
            pendingFormula_ = true;
            break;
          case 1: {
            Cell c = cellAt(row, col, xf, CellKind::Boolean);
            c.code = result[2] != 0;
            sheet.add(c);
            break;
          }
          case 2: {
            Cell c = cellAt(row, col, xf, CellKind::Error);
            c.code = result[2];
            sheet.add(c);
            break;
          }
          case 3: addText(sheet, row, col, xf); break;
          default: break;
        }
      } else {
        Cell c = cellAt(row, col, xf, CellKind::Number);
        std::memcpy(&c.number, result, 8);
        sheet.add(c);
      }
      formula_ = false;
      return;
    }
    case biff::kString:
    case biff::kString2: {
      if (!pendingFormula_) break;  // a STRING without its FORMULA carries nothing to show
      pendingFormula_ = false;
      if (g_.biff >= 8) readUnicode16(in, r.continueStarts, sheet.ownStrings().buffer());
      else read8Bit(in, r.type == biff::kString, decoder_, sheet.ownStrings().buffer());
      foreignXf_ = false;
      formula_ = true;
      addText(sheet, pending_.row, pending_.column, pending_.xf);
      formula_ = false;
      return;
    }
    default: return;
  }
  pendingFormula_ = false;
}

void Parser::readSubstream(std::size_t start, SheetData* sheet) {
  RecordStream records(stream_, start);
  Record r;
  if (!records.next(r) || !isBofType(r.type))
    throw FormatError(WorkbookErrorKind::Damaged, "the workbook stream does not start with a BOF record");
  // The first substream says which version the whole stream is; later BOF records of
  // some writers claim other versions.
  if (start == 0) g_.biff = readBof(r).biff;
  int nested = 0;
  while (records.next(r)) {
    if (isBofType(r.type)) {
      ++nested;  // an embedded chart or the like: skipped up to its EOF
      continue;
    }
    if (r.type == biff::kEof) {
      if (nested == 0) break;
      --nested;
      continue;
    }
    if (nested > 0) continue;
    globalRecord(r);
    if (sheet) cellRecord(r, *sheet);
  }
  globalsEnd_ = records.position();
}

std::size_t Parser::sheetStart(std::size_t globalsEnd, ParsedWorkbook& out) {
  if (g_.sheets.empty()) throw FormatError(WorkbookErrorKind::Damaged, "the workbook holds no worksheet");
  // The worksheets; when no sheet is marked as one (some writers mark them all as charts),
  // every sheet.
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < g_.sheets.size(); ++i)
    if (g_.sheets[i].type == 0) listed.push_back(i);
  if (listed.empty())
    for (std::size_t i = 0; i < g_.sheets.size(); ++i) listed.push_back(i);
  // The sheet the workbook marks as selected, when it is listed; else the first listed.
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const Globals::SheetEntry& e = g_.sheets[listed[k]];
    out.sheets.push_back({e.name.empty() ? "Sheet" + std::to_string(listed[k] + 1) : e.name, e.hidden});
    if (listed[k] == g_.activeTab) out.activeSheetIndex = k;
  }
  out.sheetIndex = chosenSheet(wanted_, out.activeSheetIndex, listed.size());
  const int chosen = int(listed[out.sheetIndex]);
  const std::size_t offset = g_.sheets[std::size_t(chosen)].offset;
  if (offset + 4 <= stream_.size() && isBofType(std::uint16_t(stream_[offset] | (stream_[offset + 1] << 8)))) {
    return offset;
  }
  // A wrong offset: take the substream in the same place of the stream's order.
  RecordStream records(stream_, globalsEnd);
  Record r;
  int index = 0, depth = 0;
  std::size_t before = records.position();
  while (records.next(r)) {
    if (isBofType(r.type)) {
      if (depth == 0 && index++ == chosen) return before;
      ++depth;
    } else if (r.type == biff::kEof && depth > 0) {
      --depth;
    }
    before = records.position();
  }
  throw FormatError(WorkbookErrorKind::Damaged, "the worksheet cannot be found in the workbook stream");
}

ParsedWorkbook Parser::run() {
  ParsedWorkbook out;
  out.sheet = std::make_unique<SheetData>();
  RecordStream first(stream_);
  Record r;
  if (!first.next(r) || !isBofType(r.type))
    throw FormatError(WorkbookErrorKind::Damaged, "the workbook stream does not start with a BOF record");
  const Bof bof = readBof(r);
  if (bof.substream == biff::kSubstreamGlobals && bof.biff >= 5) {
    readSubstream(0, nullptr);
    const std::size_t start = sheetStart(globalsEnd_, out);
    out.sheet->reserve(std::min<std::size_t>(stream_.size() / 12, 1u << 22));
    readSubstream(start, out.sheet.get());
  } else {
    // A bare worksheet: its format and code page records come in the same substream.
    out.sheet->reserve(std::min<std::size_t>(stream_.size() / 12, 1u << 22));
    readSubstream(0, out.sheet.get());
    if (g_.biff == 2) g_.xfFormat = xf2Format_;
    out.sheets.push_back({"Sheet1", false});
    chosenSheet(wanted_, 0, 1);
  }

  auto context = std::make_shared<SheetContext>();
  context->dates = g_.dates;
  context->sharedStrings = sst_.get();
  // Each format is parsed once: per number, and per code for numbers that share one.
  std::map<std::uint16_t, const NumberFormat*> byIndex;
  std::map<std::string_view, const NumberFormat*> byCode;
  for (std::uint16_t index : g_.xfFormat) {
    auto it = byIndex.find(index);
    if (it == byIndex.end()) {
      auto known = g_.formats.find(index);
      // Excel 4 and older store every format they use; a number without one is General.
      const std::string_view code = known != g_.formats.end() ? std::string_view(known->second)
                                    : g_.biff >= 5            ? builtInFormatCode(index)
                                                              : std::string_view("General");
      auto same = byCode.find(code);
      if (same == byCode.end()) {
        context->formats.push_back(std::make_unique<NumberFormat>(code));
        same = byCode.emplace(code, context->formats.back().get()).first;
      }
      it = byIndex.emplace(index, same->second).first;
    }
    context->xfFormats.push_back(it->second);
  }
  out.sheet->finish(context);
  out.context = context;
  out.sharedStrings = std::move(sst_);
  return out;
}

}  // namespace

ParsedWorkbook parseWorkbookStream(std::span<const std::uint8_t> stream, std::optional<std::size_t> sheet) {
  return Parser(stream, sheet).run();
}

}  // namespace vardelo::workbook
