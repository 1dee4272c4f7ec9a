#pragma once
// The parts of a zip workbook (.xlsx, .xlsm, .ods) through libgsf's zip reader. Parts are
// inflated in chunks straight into the XML reader; none is held whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vardelo::workbook {

class XmlHandler;

class ZipPackage {
 public:
  // Throws FormatError when the bytes are not a readable zip archive.
  explicit ZipPackage(std::span<const std::uint8_t> file);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // Part names are paths without a leading "/", matched exactly first and then ignoring
  // letter case (some writers differ from their own relationships in case).
  bool has(std::string_view part) const;
  // The declared inflated size of a part, or nothing when it is absent.
  std::optional<std::uint64_t> size(std::string_view part) const;
  // Streams the part through handler; false when it is absent. Throws FormatError when the
  // part is damaged, not well-formed or inflates past the cap.
  bool parse(std::string_view part, XmlHandler& handler) const;
  // A short part's bytes (the ODF mimetype); nothing when absent or longer than limit.
  std::optional<std::string> readSmall(std::string_view part, std::size_t limit) const;

  // The most bytes one part may inflate to: a generous multiple of the file's size, never
  // more than a fixed ceiling, so that a zip bomb is refused rather than read for minutes.
  std::uint64_t inflateCap() const { return inflateCap_; }
  static constexpr std::uint64_t kInflateCeiling = std::uint64_t(2) << 30;
  static constexpr std::uint64_t kInflateRatio = 200;
  static constexpr std::uint64_t kInflateFloor = std::uint64_t(64) << 20;

 private:
  struct Entry;
  std::unique_ptr<Entry> open(std::string_view part) const;

  struct Archive;
  std::unique_ptr<Archive> archive_;
  std::uint64_t inflateCap_;
};

// A relationship target resolved against the folder of the part that names it: "/x/y" is
// absolute, "../" steps up. Gives "" when it steps above the package's root.
std::string resolvePartName(std::string_view sourcePart, std::string_view target);

}  // namespace vardelo::workbook
