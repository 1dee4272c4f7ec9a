/*
 * Opens a workbook file, tells its format from its first bytes and hands them to the matching
 * parser. withFileBytes() gets the bytes, mapped where possible, and passes them to a callback
 * that parses them before they are released. Workbook::open() reads the sheet whole, while
 * openWorkbookInBands() fills the caller's bands with an .xlsx sheet and falls back to the whole
 * read for other formats. Parser errors leave here as WorkbookError with the file's name added.
 */
#include "workbook/workbook.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "workbook/biff/container.h"
#include "workbook/biff/workbook_parser.h"
#include "workbook/core/format_error.h"
#include "workbook/core/sheet_bands.h"
#include "workbook/odf/ods_parser.h"
#include "workbook/ooxml/xlsx_parser.h"
#include "workbook/zip/zip_package.h"

namespace vardelo::workbook {

namespace {

class OpenedWorkbook final : public Workbook {
 public:
  explicit OpenedWorkbook(ParsedWorkbook parsed) : parsed_(std::move(parsed)) {}
  const Sheet& sheet() const override { return *parsed_.sheet; }
  const std::vector<SheetEntry>& sheets() const override { return parsed_.sheets; }
  std::size_t sheetIndex() const override { return parsed_.sheetIndex; }
  std::size_t activeSheetIndex() const override { return parsed_.activeSheetIndex; }

 private:
  ParsedWorkbook parsed_;
};

// A .xlsx whose sheet was read into bands, which it reads from.
class BandedWorkbook final : public Workbook {
 public:
  BandedWorkbook(ParsedWorkbook parsed, const SheetBands& bands) : parsed_(std::move(parsed)), bands_(bands) {}
  // A banded parse leaves parsed_.sheet unset, so the cells have to come from the bands.
  const Sheet& sheet() const override { return bands_; }
  const std::vector<SheetEntry>& sheets() const override { return parsed_.sheets; }
  std::size_t sheetIndex() const override { return parsed_.sheetIndex; }
  std::size_t activeSheetIndex() const override { return parsed_.activeSheetIndex; }

 private:
  ParsedWorkbook parsed_;
  // Not owned: the bands must outlive this workbook.
  const SheetBands& bands_;
};

// Callers rely on this never returning: they have no return statement after it, and
// withFileBytes() would go on with a bad descriptor or mapping.
[[noreturn]] void fail(const std::string& name, WorkbookErrorKind kind, const std::string& what) {
  throw WorkbookError(kind, "Cannot read workbook \"" + name + "\": " + what);
}

// A zip may hold either format, so the .xlsx workbook part is looked for first and OpenDocument is
// tried only when there is none.
ParsedWorkbook parseZipWorkbook(std::span<const std::uint8_t> file, std::optional<std::size_t> sheet) {
  const ZipPackage package(file);
  const std::string workbookPart = xlsxWorkbookPart(package);
  if (!workbookPart.empty()) return parseXlsxPackage(package, workbookPart, sheet);
  if (isOdsPackage(package)) return parseOdsPackage(package, sheet);
  throw FormatError(WorkbookErrorKind::NotAWorkbook, "it is a zip archive that holds no workbook");
}

}  // namespace

std::unique_ptr<Workbook> openWorkbookBytes(std::span<const std::uint8_t> file, const std::string& name,
                                            std::optional<std::size_t> sheet) {
  try {
    // The content says the format, whatever the file is named.
    if (file.size() >= 4 && std::memcmp(file.data(), "PK\x03\x04", 4) == 0) {
      return std::make_unique<OpenedWorkbook>(parseZipWorkbook(file, sheet));
    }
    if (looksLikeFlatOds(file)) return std::make_unique<OpenedWorkbook>(parseFlatOds(file, sheet));
    // Whatever is neither a zip nor flat OpenDocument ends up here, even an empty file, so
    // workbookStream() is what meets unknown content.
    const WorkbookStream stream = workbookStream(file);
    return std::make_unique<OpenedWorkbook>(parseWorkbookStream(stream.bytes(), sheet));
  } catch (const FormatError& e) { fail(name, e.kind(), e.what()); } catch (const std::bad_alloc&) {
    fail(name, WorkbookErrorKind::TooLarge, "not enough memory");
  }
}

namespace {

// What `use` makes of the file's bytes.
template <typename Use>
std::unique_ptr<Workbook> withFileBytes(const std::string& path, Use use) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail(path, WorkbookErrorKind::Unreadable, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    // Kept before close(), which may overwrite errno. A folder opens and stats without error, so
    // its code is set by hand.
    const int code = folder ? EISDIR : errno;
    ::close(fd);
    fail(path, folder ? WorkbookErrorKind::NotARegularFile : WorkbookErrorKind::Unreadable, std::strerror(code));
  }
  // A device or a pipe could give bytes without end (/dev/zero) or none ever.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(path, WorkbookErrorKind::NotARegularFile, "it is not a regular file");
  }
  // A regular file is mapped rather than copied: the reader only looks at its bytes.
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    const std::size_t size = std::size_t(info.st_size);
    // The mapping stays valid after the descriptor is closed. MAP_POPULATE reads the pages in up
    // front instead of faulting on each one during the parse.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) fail(path, WorkbookErrorKind::Unreadable, std::strerror(errno));
    // Unmaps when use returns and also when it throws. What use returns must therefore not point
    // into the file's bytes.
    struct Unmap {
      void* p;
      std::size_t n;
      ~Unmap() { ::munmap(p, n); }
    } unmap{map, size};
    return use(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(map), size));
  }
  // Reached only by a regular file whose stated size is 0. mmap refuses a length of 0, and files
  // such as those in /proc state 0 yet have content, so the bytes are read until read() gives 0.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal came before any byte was read, so trying again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      ::close(fd);
      fail(path, WorkbookErrorKind::Unreadable, std::strerror(code));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  ::close(fd);
  return use(std::span<const std::uint8_t>(bytes));
}

}  // namespace

std::unique_ptr<Workbook> Workbook::open(const std::string& path, std::optional<std::size_t> sheet) {
  return withFileBytes(path, [&](std::span<const std::uint8_t> file) { return openWorkbookBytes(file, path, sheet); });
}

std::unique_ptr<Workbook> openWorkbookInBands(const std::string& path, std::optional<std::size_t> sheet,
                                              SheetBands& bands, std::function<void()> handedOver) {
  // The return type is spelled out because the two returns give different pointer types, which a
  // lambda cannot deduce.
  return withFileBytes(path, [&](std::span<const std::uint8_t> file) -> std::unique_ptr<Workbook> {
    if (file.size() >= 4 && std::memcmp(file.data(), "PK\x03\x04", 4) == 0) {
      // Only these two exceptions are translated. SheetFeed::read() depends on CellsOutOfOrder
      // passing through, as that is its cue to read the file whole.
      try {
        const ZipPackage package(file);
        const std::string workbookPart = xlsxWorkbookPart(package);
        if (!workbookPart.empty())
          return std::make_unique<BandedWorkbook>(
              parseXlsxPackage(package, workbookPart, sheet, &bands, std::move(handedOver)), bands);
      } catch (const FormatError& e) { fail(path, e.kind(), e.what()); } catch (const std::bad_alloc&) {
        fail(path, WorkbookErrorKind::TooLarge, "not enough memory");
      }
    }
    // Also taken by a zip without an .xlsx workbook part. The bands then get no rows and
    // handedOver is not called, so a waiter sees nothing until the whole read ends.
    return openWorkbookBytes(file, path, sheet);
  });
}

}  // namespace vardelo::workbook
