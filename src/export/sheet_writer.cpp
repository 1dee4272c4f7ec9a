#include "export/sheet_writer.h"

#include "export/sheet_text.h"
#include "workbook/biff_records.h"
#include "db/field_text.h"

#include <QLocale>

#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstring>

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
constexpr std::int64_t kLargestExactDouble = std::int64_t(1) << 53;
constexpr std::int64_t kRecordsBetweenEvents = 50;

enum class CellKind { Integer, Float, WholeText, EditText };

CellKind cellKindOf(db::FieldKind type) {
  using db::FieldKind;
  switch (type) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::Decimal:
    case FieldKind::AutoIncrement:
    case FieldKind::LargeInt:
      return CellKind::Integer;
    case FieldKind::Float:
    case FieldKind::Currency:
      return CellKind::Float;
    case FieldKind::Text:
    case FieldKind::FormattedText:
      return CellKind::WholeText;
    default:
      return CellKind::EditText;
  }
}

bool isPlainInteger(const std::string& text) {
  const std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  return text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// An integer the server sent whose value a double cannot hold exactly (BIGINT UNSIGNED
// columns are float fields and can reach 2^64 - 1).
bool isIntegerBeyondDouble(const db::RawValue& raw) {
  if (!raw || !isPlainInteger(*raw)) return false;
  const bool negative = (*raw)[0] == '-';
  std::uint64_t magnitude = 0;
  const char* begin = raw->data() + (negative ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, raw->data() + raw->size(), magnitude);
  return error != std::errc() || magnitude > std::uint64_t(kLargestExactDouble);
}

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
      case CellKind::Integer:
        integer(column, row, raw);
        break;
      case CellKind::Float:
        if (isIntegerBeyondDouble(raw)) {
          text(column, row, *raw);  // its digits, rather than a rounded number
        } else {
          writeFloatCell(stream_, column, row, db::floatValue(raw));
        }
        break;
      case CellKind::WholeText:
        text(column, row, db::stringValue(raw));
        break;
      case CellKind::EditText:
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

std::string tooManyRowsMessage(std::int64_t rows) {
  return "The result has " + std::to_string(rows) + " rows, but an Excel sheet of this kind holds at most " +
         std::to_string(kMaxDataRows) + " rows below its header. Narrow the query and export again.";
}

// Resumes the controls and empties the progress bar however the walk ends.
class WalkCleanup {
 public:
  WalkCleanup(db::Dataset& dataset, const ExportHooks& hooks) : dataset_(dataset), hooks_(hooks) {}
  ~WalkCleanup() {
    dataset_.enableControls();
    if (hooks_.progressEnded) hooks_.progressEnded();
  }
  WalkCleanup(const WalkCleanup&) = delete;
  WalkCleanup& operator=(const WalkCleanup&) = delete;

 private:
  db::Dataset& dataset_;
  const ExportHooks& hooks_;
};

}  // namespace

std::int64_t saveDatasetAsSheet(db::Dataset* dataset, const ExportHooks& hooks, const std::string& fileName,
                                std::function<bool(db::Dataset&)> acceptRecord) {
  if (dataset == nullptr || !dataset->active() || fileName.empty()) return 0;

  // Counting reads every row, so a result too long for the sheet is refused before a file
  // exists. With a callback only the accepted rows count, which the walk checks.
  const std::int64_t records = dataset->recordCount();
  if (dataset->readFailed())
    throw ExportError(
        "The result was not read to its end: the connection failed while reading its rows. Run the query "
        "again and export then.");
  if (!acceptRecord && records > kMaxDataRows) throw ExportError(tooManyRowsMessage(records));

  BufferedFileStream file(fileName);
  SheetCells cells(file);
  writeBeginRecord(file, 0);
  // Texts are Windows-1252: readers take a sheet's 8-bit texts in that code page.
  writeCodePageRecord(file, kWindows1252);
  const int fieldCount = dataset->fieldCount();
  std::vector<db::FieldKind> types;
  for (int i = 0; i < fieldCount; ++i) {
    cells.text(static_cast<std::uint16_t>(i), 0, dataset->field(i).label());
    types.push_back(dataset->field(i).type);
  }

  dataset->disableControls();
  {
    WalkCleanup cleanup(*dataset, hooks);
    if (hooks.progressStarted) hooks.progressStarted(records);
    dataset->first();
    std::int64_t written = 0;
    std::int64_t walked = 0;
    while (!dataset->eof()) {
      if (!acceptRecord || acceptRecord(*dataset)) {
        if (written == kMaxDataRows) throw ExportError(tooManyRowsMessage(written + 1));
        const auto row = static_cast<std::uint16_t>(written + 1);
        for (int i = 0; i < fieldCount; ++i) {
          cells.value(static_cast<std::uint16_t>(i), row, types[std::size_t(i)], dataset->value(i));
        }
        ++written;
      }
      dataset->next();
      ++walked;
      if (hooks.progressMoved) hooks.progressMoved(walked);
      if (walked % kRecordsBetweenEvents == 0) {
        if (hooks.processEvents) hooks.processEvents();
        // The window stays usable meanwhile; a result closed under the walk ends it.
        if (!dataset->active()) throw ExportError("The result was closed before the export was complete.");
      }
    }
  }
  writeEndRecord(file);
  file.finish();
  return cells.alteredCells();
}

}  // namespace vardelo::exporting
