/*
 * Collects named parts and lays them out as a zip archive in one byte vector. For each part
 * bytes() appends a local header, the name and the data to the output, while the matching
 * directory entry grows in a second buffer; that buffer and the end record go last. Offsets are
 * simply the output's length at the moment, so the order of the appends matters.
 */
#pragma once
// Zip packages made in memory for the reader's tests: parts deflated or stored, and sizes
// that can be made to lie.

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardelo::workbook::test {

class ZipBuilder {
 public:
  struct Part {
    std::string name, content;
    bool deflate = true;
    std::optional<std::uint32_t> claimedSize;  // the inflated size the archive states
    std::optional<std::uint64_t> zip64Size = {};    // both sizes, stated in the directory's zip64 field
  };

  // Parts are written in the order added, and a repeated name is kept as a second entry.
  ZipBuilder& add(std::string name, std::string content) {
    parts_.push_back({std::move(name), std::move(content), true, {}});
    return *this;
  }
  ZipBuilder& add(Part part) {
    parts_.push_back(std::move(part));
    return *this;
  }

  // Changes no part, so it can be called again after more are added; with no parts it gives just
  // the 22-byte end record.
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> out, directory;
    for (const Part& p : parts_) {
      const std::string data = p.deflate ? deflateRaw(p.content) : p.content;
      // The checksum is of the content before deflating, and stays true even when the stated size
      // is not.
      const std::uint32_t crc =
          std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(p.content.data()), uInt(p.content.size())));
      // Only the inflated size can be claimed: 10 bytes with claimedSize 1000 state 1000, beside
      // the true packed size.
      const std::uint32_t size = p.claimedSize.value_or(std::uint32_t(p.content.size()));
      // Taken before the local header is written, since the directory must point at that header.
      const std::uint32_t offset = std::uint32_t(out.size());
      put32(out, 0x04034b50);
      header(out, p, crc, std::uint32_t(data.size()), size);
      out.insert(out.end(), p.name.begin(), p.name.end());
      out.insert(out.end(), data.begin(), data.end());
      put32(directory, 0x02014b50);
      put16(directory, 20);
      // All ones in both sizes send a reader to the zip64 field, whose 20 bytes are a 2-byte id, a
      // 2-byte length and two 8-byte sizes. The local header keeps its 32-bit sizes.
      if (p.zip64Size) header(directory, p, crc, 0xFFFFFFFF, 0xFFFFFFFF, 20);
      else header(directory, p, crc, std::uint32_t(data.size()), size);
      put16(directory, 0);  // comment
      put16(directory, 0);  // disk
      put16(directory, 0);  // internal attributes
      put32(directory, 0);  // external attributes
      put32(directory, offset);
      directory.insert(directory.end(), p.name.begin(), p.name.end());
      if (p.zip64Size) {
        put16(directory, 1);
        put16(directory, 16);
        for (int k = 0; k < 2; ++k) {
          // Low half first: 0x100000002 is written as 2, then 1.
          put32(directory, std::uint32_t(*p.zip64Size));
          put32(directory, std::uint32_t(*p.zip64Size >> 32));
        }
      }
    }
    // The directory's offset, so it must be read before the directory is appended.
    const std::uint32_t start = std::uint32_t(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint16_t(parts_.size()));
    put16(out, std::uint16_t(parts_.size()));
    put32(out, std::uint32_t(directory.size()));
    put32(out, start);
    put16(out, 0);
    return out;
  }

 private:
  static void put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
    o.push_back(std::uint8_t(v));
    o.push_back(std::uint8_t(v >> 8));
  }
  static void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    put16(o, std::uint16_t(v));
    put16(o, std::uint16_t(v >> 16));
  }
  // The run of fields that local header and directory entry have in common, up to the extra
  // field's length; the caller writes what comes before and after.
  static void header(std::vector<std::uint8_t>& o, const Part& p, std::uint32_t crc, std::uint32_t packed,
                     std::uint32_t size, std::uint16_t extra = 0) {
    put16(o, 20);
    put16(o, 0);
    put16(o, p.deflate ? 8 : 0);
    put16(o, 0);
    put16(o, 0x21);
    put32(o, crc);
    put32(o, packed);
    put32(o, size);
    put16(o, std::uint16_t(p.name.size()));
    put16(o, extra);
  }
  static std::string deflateRaw(const std::string& in) {
    z_stream z{};
    // Negative window bits give a raw deflate stream, without the zlib header and trailer, as zip
    // entries hold it.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so that the single deflate call can finish; the surplus is cut off
    // by total_out.
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  }

  std::vector<Part> parts_;
};

}  // namespace vardelo::workbook::test
