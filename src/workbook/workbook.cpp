#include "workbook.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "container.h"
#include "workbook_parser.h"

namespace vardelo::workbook {

namespace {

class OpenedWorkbook final : public Workbook {
 public:
  explicit OpenedWorkbook(ParsedWorkbook parsed) : parsed_(std::move(parsed)) {}
  const Sheet& activeSheet() const override { return *parsed_.sheet; }

 private:
  ParsedWorkbook parsed_;
};

[[noreturn]] void fail(const std::string& name, const std::string& what) {
  throw WorkbookError("Cannot read workbook \"" + name + "\": " + what);
}

}  // namespace

std::unique_ptr<Workbook> openWorkbookBytes(std::span<const std::uint8_t> file, const std::string& name) {
  try {
    const std::vector<std::uint8_t> stream = workbookStream(file);
    return std::make_unique<OpenedWorkbook>(parseWorkbookStream(stream));
  } catch (const FormatError& e) {
    fail(name, e.what());
  } catch (const std::bad_alloc&) {
    fail(name, "not enough memory");
  }
}

std::unique_ptr<Workbook> Workbook::open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail(path, std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  const bool error = std::ferror(f);
  const int code = errno;
  std::fclose(f);
  if (error) fail(path, std::strerror(code));
  return openWorkbookBytes(bytes, path);
}

}  // namespace vardelo::workbook
