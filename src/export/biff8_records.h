#pragma once
// The records of a one-sheet BIFF8 workbook stream: the workbook's globals (fonts, number
// formats, cell formats, the sheet's entry, the shared strings) and the sheet's own records.
// Each record goes whole to a ByteStream; texts are UTF-16 code units.

#include "export/byte_stream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vardelo::exporting::biff8 {

inline constexpr std::size_t kMaxRecordData = 8224;  // longer data goes on in CONTINUE records
inline constexpr std::size_t kMaxCellUnits = 32767;  // UTF-16 code units of a cell's text
inline constexpr std::uint32_t kMaxRows = 65536;
inline constexpr std::uint32_t kMaxColumns = 256;

// The cell formats a cell record names.
enum class CellFormat : std::uint16_t { General = 15, Date = 16, Time = 17, DateTime = 18 };

// The texts of the sheet's text cells, each kept once: a cell names its text by number.
class SharedStrings {
 public:
  SharedStrings();
  SharedStrings(const SharedStrings&) = delete;  // its hash and comparison point back at it
  SharedStrings& operator=(const SharedStrings&) = delete;
  // The number of the text, adding it when new.
  std::uint32_t add(std::u16string_view text);
  std::uint32_t uses() const { return uses_; }
  std::size_t size() const { return starts_.size() - 1; }

  // The SST record with its CONTINUE records, then the EXTSST record that indexes it.
  // streamOffset is where in the workbook stream the first byte goes.
  void write(ByteStream& out, std::uint64_t streamOffset) const;
  // The bytes that write() writes.
  std::uint64_t byteSize() const;

 private:
  std::u16string_view text(std::uint32_t number) const {
    return std::u16string_view(characters_).substr(starts_[number], starts_[number + 1] - starts_[number]);
  }
  void layOut(ByteStream& out, std::uint64_t streamOffset, bool measuring) const;

  // Every text one after the other, each from its start to the next one's: one allocation
  // for all of them rather than one each.
  std::u16string characters_;
  std::vector<std::uint64_t> starts_;
  struct Hash {
    const SharedStrings* owner;
    std::size_t operator()(std::uint32_t number) const;
  };
  struct Same {
    const SharedStrings* owner;
    bool operator()(std::uint32_t a, std::uint32_t b) const { return owner->text(a) == owner->text(b); }
  };
  std::unordered_set<std::uint32_t, Hash, Same> numbers_;
  std::uint32_t uses_ = 0;
};

// The globals substream from its BOF to its EOF, the sheet named sheetName beginning right
// after it.
void writeGlobals(ByteStream& out, const std::u16string& sheetName, const SharedStrings& strings);

// The sheet substream's records before its cells and after them.
void writeSheetStart(ByteStream& out, std::uint32_t rows, std::uint16_t columns);
void writeSheetEnd(ByteStream& out);

void writeTextCell(ByteStream& out, std::uint16_t row, std::uint16_t column, std::uint32_t stringNumber);
void writeNumberCell(ByteStream& out, std::uint16_t row, std::uint16_t column, double value,
                     CellFormat format = CellFormat::General);
// Values from -536870912 to 536870911 only: an RK cell holds 30 bits.
void writeIntegerCell(ByteStream& out, std::uint16_t row, std::uint16_t column, std::int32_t value);

inline constexpr std::int32_t kMinRkInteger = -536870912;
inline constexpr std::int32_t kMaxRkInteger = 536870911;

}  // namespace vardelo::exporting::biff8
