/*
 * Cuts the stream into records at their four-byte headers. A record without a CONTINUE after it is
 * handed out in place; otherwise the pieces are gathered in joined_, with the start of each added
 * piece in starts_. Both buffers are reused by later calls.
 */
#include "workbook/biff/record_stream.h"

namespace vardelo::workbook {

namespace {

struct Header {
  std::uint16_t type;
  std::uint16_t length;
};

// Makes no range check: four bytes must remain at pos.
Header headerAt(std::span<const std::uint8_t> s, std::size_t pos) {
  return {std::uint16_t(s[pos] | (s[pos + 1] << 8)), std::uint16_t(s[pos + 2] | (s[pos + 3] << 8))};
}

}  // namespace

bool RecordStream::next(Record& out) {
  const std::size_t size = stream_.size();
  // One to three leftover bytes cannot form a header and count as the end.
  if (pos_ + 4 > size) return false;
  const Header h = headerAt(stream_, pos_);
  if (pos_ + 4 + h.length > size) {
    throw FormatError(WorkbookErrorKind::Truncated, "record " + hex16(h.type) + " at offset " + std::to_string(pos_) +
                                                        " runs past the end of the workbook stream");
  }
  out.type = h.type;
  out.offset = pos_;
  std::size_t dataStart = pos_ + 4;
  pos_ = dataStart + h.length;

  // Most records stand alone: hand out a view into the stream, no copy.
  std::size_t look = pos_;
  if (look + 4 > size || headerAt(stream_, look).type != biff::kContinue) {
    out.data = stream_.subspan(dataStart, h.length);
    out.continueStarts = {};
    return true;
  }
  joined_.assign(stream_.begin() + dataStart, stream_.begin() + dataStart + h.length);
  starts_.clear();
  while (look + 4 <= size) {
    const Header c = headerAt(stream_, look);
    if (c.type != biff::kContinue) break;
    if (look + 4 + c.length > size) {
      throw FormatError(WorkbookErrorKind::Truncated, "record " + hex16(c.type) + " at offset " + std::to_string(look) +
                                                          " runs past the end of the workbook stream");
    }
    // Noted before the append: a 10-byte record followed by two 8-byte CONTINUE records gets the
    // starts 10 and 18.
    starts_.push_back(joined_.size());
    joined_.insert(joined_.end(), stream_.begin() + look + 4, stream_.begin() + look + 4 + c.length);
    look += 4 + c.length;
  }
  pos_ = look;
  out.data = joined_;
  out.continueStarts = starts_;
  return true;
}

}  // namespace vardelo::workbook
