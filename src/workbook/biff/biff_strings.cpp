#include "workbook/biff/biff_strings.h"

#include <algorithm>

namespace vardelo::workbook {

void readUnicodeChars(ByteReader& r, std::span<const std::size_t> starts, std::size_t count, std::string& out) {
  // Some writers leave the flags out of an empty string, or cut the last string of a
  // record short; what is there is kept, as spreadsheet programs do.
  if (r.atEnd()) return;
  std::uint8_t flags = r.u8();
  bool wide = flags & 0x01;
  const std::size_t runs = (flags & 0x08) ? r.u16() : 0;
  const std::size_t extension = (flags & 0x04) ? r.u32() : 0;
  // Characters that start right at a boundary begin with the next record's flags.
  auto boundary = std::lower_bound(starts.begin(), starts.end(), r.position());
  while (count > 0) {
    const std::size_t segmentEnd = boundary == starts.end() ? r.size() : *boundary;
    const std::size_t available = segmentEnd - r.position();
    const std::size_t width = wide ? 2 : 1;
    const std::size_t n = std::min(count, available / width);
    if (n > 0) {
      TextDecoder::append16(r.bytes(n * width), n, !wide, out);
      count -= n;
      continue;
    }
    if (boundary == starts.end()) break;
    if (r.position() + (available % width) != segmentEnd) r.fail("string data ends too early");
    // The characters go on in the next CONTINUE record, which starts with its own flags.
    r.skip(available);
    wide = r.u8() & 0x01;
    // An empty CONTINUE record has no flags of its own: step past every boundary behind us.
    while (boundary != starts.end() && *boundary < r.position()) ++boundary;
  }
  r.skip(std::min(runs * 4 + extension, r.remaining()));
}

}  // namespace vardelo::workbook
