/*
 * Writes the raw records of a binary worksheet into a ByteStream: its beginning, code page, cells
 * and end. Fixed fields are gathered little-endian in a small array sized for the record, and a
 * cell's value or characters can follow in a second write. No state is kept between calls, so the
 * caller sets the order of the records.
 */
#include "export/functions.h"

#include <array>
#include <bit>
#include <cstring>

namespace vardelo::exporting {
namespace {

// Little-endian record header plus fixed fields, built in one array per record.
template <std::size_t N>
class RecordBytes {
 public:
  // Nothing checks at_ against N, so N must cover all the bytes a caller chains: 2 for each u16, 4
  // for each u32, 8 for each f64.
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

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kWorksheet = 0x0010;

// Record type, data length, row, column, cell format 0: the head of every cell record.
template <std::size_t N>
RecordBytes<N> cellHead(std::uint16_t type, std::uint16_t length, std::uint16_t column, std::uint16_t row) {
  // The parameters come column first, but the record holds the row first. N is at least 10: 4
  // bytes of type and length, then 6 for row, column and format.
  RecordBytes<N> r;
  r.u16(type).u16(length).u16(row).u16(column).u16(0);
  return r;
}

}  // namespace

void WriteBeginRecord(ByteStream& stream, std::uint16_t build) {
  RecordBytes<12> r;
  r.u16(kBof).u16(8).u16(0).u16(kWorksheet).u16(build).u16(0);
  r.writeTo(stream);
}

void WriteEndRecord(ByteStream& stream) {
  RecordBytes<4> r;
  r.u16(kEof).u16(0);
  r.writeTo(stream);
}

void WriteCodePageRecord(ByteStream& stream, std::uint16_t codePage) {
  RecordBytes<6> r;
  r.u16(kCodePage).u16(2).u16(codePage);
  r.writeTo(stream);
}

void WriteTextCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::string_view text) {
  const auto n = static_cast<std::uint16_t>(text.size());
  // The length leaves out the 4 bytes of type and length itself: "abc" gives 3 + 8 = 11. Texts
  // must stay within 65527 bytes for it to fit 16 bits.
  auto head = cellHead<12>(kLabel, static_cast<std::uint16_t>(n + 8), column, row);
  head.u16(n);
  head.writeTo(stream);
  if (n > 0) stream.write(text.data(), n);
}

void WriteFloatCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, double value) {
  cellHead<10>(kNumber, 14, column, row).writeTo(stream);
  RecordBytes<8> v;
  v.f64(value);
  v.writeTo(stream);
}

void WriteIntegerCell(ByteStream& stream, std::uint16_t column, std::uint16_t row, std::int32_t value) {
  cellHead<10>(kRk, 10, column, row).writeTo(stream);
  RecordBytes<4> v;
  // The value moves up past two flag bits, so 5 is stored as 22. Only -536870912 to 536870911
  // survive the shift; the caller must keep to that range.
  v.u32((static_cast<std::uint32_t>(value) << 2) | 2u);  // bit 1: an integer, not divided by 100
  v.writeTo(stream);
}

}  // namespace vardelo::exporting
