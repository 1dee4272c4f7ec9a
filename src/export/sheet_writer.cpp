#include "export/sheet_writer.h"

#include "db/field_text.h"
#include "export/cell_kinds.h"
#include "export/sheet_text.h"
#include "workbook/biff/biff_records.h"

#include <QLocale>

#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstring>
#include <memory>

namespace vardelo::exporting {
namespace {

// Little-endian record header plus fixed fields, built in one array per record.
template <std::size_t N>
class RecordBytes {
 public:
  RecordBytes& u16(std::uint16_t v) {
    bytes_[at_++] = static_cast<char>(v & 0xFF);
    bytes_[at_++] = static_cast<char>(v >> 8);
    return *this;
  }
  RecordBytes& u32(std::uint32_t v) { return u16(std::uint16_t(v & 0xFFFF)).u16(std::uint16_t(v >> 16)); }
  RecordBytes& f64(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return u32(std::uint32_t(bits & 0xFFFFFFFFu)).u32(std::uint32_t(bits >> 32));
  }
  void writeTo(ByteStream& stream) const { stream.write(bytes_.data(), at_); }

 private:
  std::array<char, N> bytes_{};
  std::size_t at_ = 0;
};

using biff::kBof, biff::kEof, biff::kCodePage, biff::kLabel, biff::kNumber, biff::kRk;
constexpr std::uint16_t kWorksheet = biff::kSubstreamWorksheet;

// Record type, data length, row, column, cell format 0: the head of every cell record.
template <std::size_t N>
RecordBytes<N> cellHead(std::uint16_t type, std::uint16_t length, std::uint16_t column, std::uint16_t row) {
  RecordBytes<N> r;
  r.u16(type).u16(length).u16(row).u16(column).u16(0);
  return r;
}

}  // namespace

void writeBeginRecord(ByteStream& stream, std::uint16_t build) {
  RecordBytes<12> r;
  r.u16(kBof).u16(8).u16(0).u16(kWorksheet).u16(build).u16(0);
  r.writeTo(stream);
}

void writeEndRecord(ByteStream& stream) {
  RecordBytes<4> r;
  r.u16(kEof).u16(0);
  r.writeTo(stream);
}

void writeCodePageRecord(ByteStream& stream, std::uint16_t codePage) {
  RecordBytes<6> r;
  r.u16(kCodePage).u16(2).u16(codePage);
  r.writeTo(stream);
}

void writeTextCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::string_view text) {
  const auto n = static_cast<std::uint16_t>(text.size());
  auto head = cellHead<12>(kLabel, static_cast<std::uint16_t>(n + 8), column, row);
  head.u16(n);
  head.writeTo(stream);
  if (n > 0) stream.write(text.data(), n);
}

void writeFloatCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, double value) {
  cellHead<10>(kNumber, 14, column, row).writeTo(stream);
  RecordBytes<8> v;
  v.f64(value);
  v.writeTo(stream);
}

void writeIntegerCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::int32_t value) {
  cellHead<10>(kRk, 10, column, row).writeTo(stream);
  RecordBytes<4> v;
  v.u32((static_cast<std::uint32_t>(value) << 2) | 2u);  // bit 1: an integer, not divided by 100
  v.writeTo(stream);
}

namespace {

constexpr std::uint16_t kWindows1252 = 1252;
// Writes the sheet's cells, converting texts and counting the cells that had to change.
class SheetCells {
 public:
  // The locale is looked up once: asking the system for it per cell is slow.
  explicit SheetCells(ByteStream& stream) : stream_(stream), locale_(QLocale::system()) {}

  void text(std::uint16_t column, std::uint16_t row, std::string_view utf8) {
    const SheetText t = toSheetText(utf8, kMaxTextBytes);
    if (t.altered) ++alteredCells_;
    writeTextCell(stream_, column, row, t.bytes);
  }

  void value(std::uint16_t column, std::uint16_t row, db::FieldKind type, const db::RawValue& raw) {
    switch (cellKindOf(type)) {
      case CellKind::Integer: integer(column, row, raw); break;
      case CellKind::Float:
        if (isIntegerBeyondDouble(raw)) {
          text(column, row, *raw);  // its digits, rather than a rounded number
        } else {
          writeFloatCell(stream_, column, row, db::floatValue(raw));
        }
        break;
      case CellKind::WholeText: text(column, row, db::stringValue(raw)); break;
      case CellKind::Date:
      case CellKind::Time:
      case CellKind::DateTime:
      case CellKind::EditText:
        // The .xls sheet shows dates and times as the grid does, as text.
        text(column, row, db::editText(type, raw, locale_));
        break;
    }
  }

  std::int64_t alteredCells() const { return alteredCells_; }

 private:
  // An RK cell holds 30 bits; beyond them a float cell while the double is exact, else the
  // digits as text, so no value is ever cut.
  void integer(std::uint16_t column, std::uint16_t row, const db::RawValue& raw) {
    const std::int64_t v = db::integerValue(raw);
    if (v >= kMinRkInteger && v <= kMaxRkInteger) {
      writeIntegerCell(stream_, column, row, static_cast<std::int32_t>(v));
    } else if (v >= -kLargestExactDouble && v <= kLargestExactDouble) {
      writeFloatCell(stream_, column, row, static_cast<double>(v));
    } else {
      // The server's own digits also hold unsigned values beyond 64 signed bits.
      text(column, row, raw && isPlainInteger(*raw) ? *raw : std::to_string(v));
    }
  }

  ByteStream& stream_;
  const QLocale locale_;
  std::int64_t alteredCells_ = 0;
};

// The .xls format as a record sink: the begin record and the code page first, the end
// record when complete.
class BiffSheetSink final : public RecordSink {
 public:
  explicit BiffSheetSink(const std::string& fileName) : file_(fileName), cells_(file_) {
    writeBeginRecord(file_, 0);
    // Texts are Windows-1252: readers take a sheet's 8-bit texts in that code page.
    writeCodePageRecord(file_, kWindows1252);
  }
  void header(const std::vector<std::string>& labels) override {
    for (std::size_t i = 0; i < labels.size(); ++i) cells_.text(static_cast<std::uint16_t>(i), 0, labels[i]);
  }
  void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) override {
    for (std::size_t i = 0; i < kinds.size(); ++i)
      cells_.value(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(row), kinds[i], dataset.value(int(i)));
  }
  void complete() override {
    writeEndRecord(file_);
    file_.complete();
  }
  void commit() override { file_.commit(); }
  std::int64_t alteredCells() const override { return cells_.alteredCells(); }

 private:
  BufferedFileStream file_;
  SheetCells cells_;
};

}  // namespace

std::unique_ptr<ExportWalk> sheetExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                            ExportWalk::RecordFilter acceptRecord) {
  return std::make_unique<ExportWalk>(
      fileName.empty() ? nullptr : dataset, std::move(hooks),
      ExportFormatLimits{kMaxDataRows, "an Excel sheet of this kind"},
      [fileName] { return std::make_unique<BiffSheetSink>(fileName); }, std::move(acceptRecord));
}

}  // namespace vardelo::exporting
