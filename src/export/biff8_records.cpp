#include "export/biff8_records.h"

#include <algorithm>
#include <array>
#include <bit>

namespace vardelo::exporting::biff8 {
namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kContinue = 0x003C, kCodePage = 0x0042,
                        kDateMode = 0x0022, kWindow1 = 0x003D, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                        kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kExtSst = 0x00FF,
                        kDimensions = 0x0200, kWindow2 = 0x023E, kLabelSst = 0x00FD, kNumber = 0x0203,
                        kRk = 0x027E;
constexpr std::uint16_t kUtf16CodePage = 1200;
constexpr std::uint16_t kFirstOwnFormat = 164;  // numbers below are the built-in formats

// A record's data, little-endian, written with its header once complete.
class Record {
 public:
  // A measuring record only counts the bytes of its texts' characters: the shared strings
  // are laid out once to learn their size, then again to be written.
  explicit Record(std::uint16_t type, bool measuring = false) : type_(type), measuring_(measuring) {}
  Record& u8(std::uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
  }
  Record& u16(std::uint16_t v) { return u8(std::uint8_t(v & 0xFF)).u8(std::uint8_t(v >> 8)); }
  Record& u32(std::uint32_t v) { return u16(std::uint16_t(v & 0xFFFF)).u16(std::uint16_t(v >> 16)); }
  Record& f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return u32(std::uint32_t(bits & 0xFFFFFFFFu)).u32(std::uint32_t(bits >> 32));
  }
  // The characters of a text, one byte each when every one fits a byte, else two.
  Record& units(std::u16string_view text, std::size_t from, std::size_t count, bool wide) {
    const std::size_t bytes = count * (wide ? 2 : 1);
    if (measuring_) {
      measured_ += bytes;
      return *this;
    }
    const std::size_t at = data_.size();
    data_.resize(at + bytes);
    char* out = data_.data() + at;
    if (wide) {
      for (std::size_t i = from; i < from + count; ++i) {
        *out++ = static_cast<char>(text[i] & 0xFF);
        *out++ = static_cast<char>(text[i] >> 8);
      }
    } else {
      for (std::size_t i = from; i < from + count; ++i) *out++ = static_cast<char>(text[i]);
    }
    return *this;
  }
  // A text with a one-byte count (ShortXLUnicodeString) or a two-byte one (XLUnicodeString).
  Record& shortText(const std::u16string& text) {
    const bool w = wide(text);
    return u8(std::uint8_t(text.size())).u8(w ? 1 : 0).units(text, 0, text.size(), w);
  }
  Record& text(const std::u16string& text) {
    const bool w = wide(text);
    return u16(std::uint16_t(text.size())).u8(w ? 1 : 0).units(text, 0, text.size(), w);
  }
  std::size_t size() const { return data_.size() + measured_; }
  void writeTo(ByteStream& out) const {
    const std::size_t n = size();
    char head[4] = {char(type_ & 0xFF), char(type_ >> 8), char(n & 0xFF), char(n >> 8)};
    out.write(head, 4);
    if (measuring_) {
      out.write(nullptr, n);  // a measure takes the count alone
    } else if (!data_.empty()) {
      out.write(data_.data(), data_.size());
    }
  }
  static bool wide(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  }

 private:
  std::uint16_t type_;
  bool measuring_;
  std::string data_;
  std::size_t measured_ = 0;
};

// A record of several parts, which starts a CONTINUE record wherever the data would pass
// the limit, and knows where in the stream its next byte goes.
class RecordChain {
 public:
  RecordChain(ByteStream& out, std::uint64_t streamOffset, std::uint16_t type, bool measuring)
      : out_(out), recordStart_(streamOffset), record_(type, measuring), measuring_(measuring) {}
  std::size_t room() const { return kMaxRecordData - record_.size(); }
  Record& record() { return record_; }
  std::uint64_t position() const { return recordStart_ + 4 + record_.size(); }
  std::uint16_t offsetInRecord() const { return std::uint16_t(4 + record_.size()); }
  void next() {
    finish();
    recordStart_ += 4 + record_.size();
    record_ = Record(kContinue, measuring_);
  }
  void finish() { record_.writeTo(out_); }

 private:
  ByteStream& out_;
  std::uint64_t recordStart_;
  Record record_;
  bool measuring_;
};

void bof(ByteStream& out, std::uint16_t substream) {
  // BIFF8, the build and year of the version that introduced it, earliest version 8.
  Record(kBof).u16(0x0600).u16(substream).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06).writeTo(out);
}

void font(ByteStream& out) {
  // 10 points, no attributes, the window's text colour, normal weight, Arial.
  Record(kFont).u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0).shortText(u"Arial").writeTo(out);
}

// A style XF (fStyle, no parent) or a cell XF of the Normal style; ownNumberFormat says that
// the cell's number format is its own rather than its style's.
void xf(ByteStream& out, bool style, std::uint16_t numberFormat, bool ownNumberFormat) {
  Record r(kXf);
  r.u16(0).u16(numberFormat);
  r.u16(style ? std::uint16_t(0xFFF5) : std::uint16_t(0x0001));  // locked; a style has parent 0xFFF
  r.u8(0x20).u8(0).u8(0);                                          // bottom-aligned, no rotation or indent
  r.u8(ownNumberFormat ? 0x04 : 0x00);
  r.u32(0).u32(0).u16(0x20C0);  // no borders, the default pattern colours
  r.writeTo(out);
}

}  // namespace

SharedStrings::SharedStrings() : starts_{0}, numbers_(1024, Hash{this}, Same{this}) {}

std::size_t SharedStrings::Hash::operator()(std::uint32_t number) const {
  return std::hash<std::u16string_view>()(owner->text(number));
}

std::uint32_t SharedStrings::add(std::u16string_view text) {
  ++uses_;
  // The text goes in as the next one, and out again when it is there already.
  const auto number = std::uint32_t(size());
  characters_.append(text);
  starts_.push_back(characters_.size());
  const auto [at, added] = numbers_.insert(number);
  if (!added) {
    starts_.pop_back();
    characters_.resize(starts_.back());
  }
  return *at;
}

std::uint64_t SharedStrings::byteSize() const {
  struct Counter : ByteStream {
    std::uint64_t bytes = 0;
    void write(const void*, std::size_t size) override { bytes += size; }
  } counter;
  layOut(counter, 0, true);
  return counter.bytes;
}

void SharedStrings::write(ByteStream& out, std::uint64_t streamOffset) const { layOut(out, streamOffset, false); }

void SharedStrings::layOut(ByteStream& out, std::uint64_t streamOffset, bool measuring) const {
  struct Bucket {
    std::uint64_t at;
    std::uint16_t offsetInRecord;
  };
  // Readers find a text by its bucket's first string; at most 128 buckets of 8 or more.
  const std::size_t perBucket = std::max<std::size_t>(8, (size() + 127) / 128);
  std::vector<Bucket> buckets;

  RecordChain chain(out, streamOffset, kSst, measuring);
  chain.record().u32(uses_).u32(std::uint32_t(size()));
  for (std::uint32_t i = 0; i < size(); ++i) {
    const std::u16string_view text = this->text(i);
    const bool wide = Record::wide(text);
    const std::size_t unit = wide ? 2 : 1;
    // A string's count and flags stay with its first character in one record.
    if (chain.room() < 3 + (text.empty() ? 0 : unit)) chain.next();
    if (i % perBucket == 0) buckets.push_back({chain.position(), chain.offsetInRecord()});
    chain.record().u16(std::uint16_t(text.size())).u8(wide ? 1 : 0);
    for (std::size_t done = 0; done < text.size();) {
      std::size_t fit = chain.room() / unit;
      if (fit == 0) {
        // The rest goes on in a CONTINUE record, which repeats the flags byte.
        chain.next();
        chain.record().u8(wide ? 1 : 0);
        fit = chain.room() / unit;
      }
      const std::size_t n = std::min(fit, text.size() - done);
      chain.record().units(text, done, n, wide);
      done += n;
    }
  }
  chain.finish();

  Record index(kExtSst);
  index.u16(std::uint16_t(perBucket));
  for (const Bucket& b : buckets) index.u32(std::uint32_t(b.at)).u16(b.offsetInRecord).u16(0);
  index.writeTo(out);
}

void writeGlobals(ByteStream& out, const std::u16string& sheetName, const SharedStrings& strings) {
  MemoryStream head;
  bof(head, 0x0005);
  Record(kCodePage).u16(kUtf16CodePage).writeTo(head);
  Record(kWindow1).u16(0).u16(0).u16(0x3000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(600).writeTo(head);
  Record(kDateMode).u16(0).writeTo(head);  // days counted from 1900
  for (int i = 0; i < 4; ++i) font(head);  // readers skip font 4: four are the least
  Record(kFormat).u16(kFirstOwnFormat).text(u"yyyy-mm-dd").writeTo(head);
  Record(kFormat).u16(kFirstOwnFormat + 1).text(u"hh:mm:ss").writeTo(head);
  Record(kFormat).u16(kFirstOwnFormat + 2).text(u"yyyy-mm-dd hh:mm:ss").writeTo(head);
  // The 15 style XFs and the default cell XF that every workbook has, then the date formats'.
  for (int i = 0; i < 15; ++i) xf(head, true, 0, false);
  xf(head, false, 0, false);
  for (std::uint16_t f = kFirstOwnFormat; f < kFirstOwnFormat + 3; ++f) xf(head, false, f, true);
  Record(kStyle).u16(0x8000).u8(0).u8(0xFF).writeTo(head);  // XF 0 is the built-in Normal style

  // The sheet's entry holds where the sheet begins: after the strings, which come after it.
  Record sheetEntry(kBoundSheet);
  sheetEntry.u32(0).u8(0).u8(0).shortText(sheetName);
  const std::uint64_t stringsAt = head.bytes().size() + 4 + sheetEntry.size();
  const std::uint64_t sheetAt = stringsAt + strings.byteSize() + 4;  // the EOF record closes the globals

  out.write(head.bytes().data(), head.bytes().size());
  Record(kBoundSheet).u32(std::uint32_t(sheetAt)).u8(0).u8(0).shortText(sheetName).writeTo(out);
  strings.write(out, stringsAt);
  Record(kEof).writeTo(out);
}

void writeSheetStart(ByteStream& out, std::uint32_t rows, std::uint16_t columns) {
  bof(out, 0x0010);
  Record(kDimensions).u32(0).u32(rows).u16(0).u16(columns).u16(0).writeTo(out);
  // Grid lines, headers, zeros shown; the sheet selected and active.
  Record(kWindow2).u16(0x06B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0).writeTo(out);
}

void writeSheetEnd(ByteStream& out) { Record(kEof).writeTo(out); }

namespace {

// A cell record's header and its row, column and cell format, in one array per record: cells
// are most of the file, and this keeps them off the heap.
template <std::size_t Data>
class CellRecord {
 public:
  CellRecord(std::uint16_t type, std::uint16_t row, std::uint16_t column, CellFormat format) {
    u16(type).u16(std::uint16_t(Data)).u16(row).u16(column).u16(std::uint16_t(format));
  }
  CellRecord& u16(std::uint16_t v) {
    bytes_[at_++] = static_cast<char>(v & 0xFF);
    bytes_[at_++] = static_cast<char>(v >> 8);
    return *this;
  }
  CellRecord& u32(std::uint32_t v) { return u16(std::uint16_t(v & 0xFFFF)).u16(std::uint16_t(v >> 16)); }
  void writeTo(ByteStream& out) const { out.write(bytes_.data(), bytes_.size()); }

 private:
  std::array<char, 4 + Data> bytes_{};
  std::size_t at_ = 0;
};

}  // namespace

void writeTextCell(ByteStream& out, std::uint16_t row, std::uint16_t column, std::uint32_t stringNumber) {
  CellRecord<10>(kLabelSst, row, column, CellFormat::General).u32(stringNumber).writeTo(out);
}

void writeNumberCell(ByteStream& out, std::uint16_t row, std::uint16_t column, double value, CellFormat format) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  CellRecord<14>(kNumber, row, column, format).u32(std::uint32_t(bits & 0xFFFFFFFFu)).u32(std::uint32_t(bits >> 32))
      .writeTo(out);
}

void writeIntegerCell(ByteStream& out, std::uint16_t row, std::uint16_t column, std::int32_t value) {
  // Bit 1: an integer; bit 0 clear: not divided by 100.
  CellRecord<10>(kRk, row, column, CellFormat::General).u32((static_cast<std::uint32_t>(value) << 2) | 2u).writeTo(out);
}

}  // namespace vardelo::exporting::biff8
