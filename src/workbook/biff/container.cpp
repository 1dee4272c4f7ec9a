/*
 * Tells the kinds of workbook file apart by their first bytes and returns the record stream. A
 * compound file is opened through libgsf, its top-level entries are searched by name, and the
 * chosen stream is copied out. A bare record stream comes back as a view, so the caller's bytes
 * must outlive the result. Input that is neither, or a container that cannot be read, ends in a
 * FormatError whose kind separates the cases.
 */
#include "workbook/biff/container.h"

#include <gsf/gsf.h>

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "workbook/biff/byte_reader.h"
#include "workbook/biff/record_stream.h"

namespace vardelo::workbook {

namespace {

constexpr std::uint8_t kOle2Signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Type and length are little-endian: 09 08 10 00 reads as type 0x0809 and length 16. The length
// limits keep out other files that merely begin with the same two bytes.
bool startsWithBof(std::span<const std::uint8_t> file) {
  if (file.size() < 4) return false;
  const std::uint16_t type = std::uint16_t(file[0] | (file[1] << 8));
  const std::uint16_t length = std::uint16_t(file[2] | (file[3] << 8));
  return isBofType(type) && length >= 4 && length <= 32;
}

template <typename T>
struct GObjectRef {
  // One owned reference, dropped at the end of the scope, also when an exception leaves it. Don't
  // copy the holder: both copies would drop the same reference.
  T* p = nullptr;
  ~GObjectRef() {
    if (p) g_object_unref(p);
  }
};

WorkbookStream readChild(GsfInfile* root, std::span<const std::uint8_t> file) {
  // Prefer the Excel 97 stream name over the Excel 5 one when a file carries both.
  int found = -1;
  const int count = gsf_infile_num_children(root);
  // An encrypted .xlsx travels as a compound file with the package encrypted inside.
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(root, i);
    if (name && strcasecmp(name, "EncryptedPackage") == 0)
      throw FormatError(WorkbookErrorKind::Encrypted, "the workbook is protected by a password");
  }
  // The names form the outer loop, so a Workbook entry wins even when Book is listed before it.
  for (const char* wanted : {"Workbook", "Book"}) {
    for (int i = 0; i < count && found < 0; ++i) {
      const char* name = gsf_infile_name_by_index(root, i);
      if (name && strcasecmp(name, wanted) == 0) found = i;
    }
    if (found >= 0) break;
  }
  if (found < 0) throw FormatError(WorkbookErrorKind::NotAWorkbook, "the compound file holds no workbook stream");

  GObjectRef<GsfInput> child{gsf_infile_child_by_index(root, found)};
  if (!child.p) throw FormatError(WorkbookErrorKind::Damaged, "the workbook stream cannot be read");
  const gsf_off_t size = gsf_input_size(child.p);
  // A stream cannot hold more than the file; a larger size comes from a damaged directory.
  if (size < 0 || std::uint64_t(size) > file.size()) {
    throw FormatError(WorkbookErrorKind::Damaged, "the workbook stream is larger than the file");
  }
  std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>> data(static_cast<std::size_t>(size));
  // An empty stream skips the read, since a null result would count as a failure here.
  if (size > 0 && !gsf_input_read(child.p, size, data.data())) {
    throw FormatError(WorkbookErrorKind::Damaged, "the workbook stream cannot be read");
  }
  return WorkbookStream(std::move(data));
}

}  // namespace

WorkbookStream workbookStream(std::span<const std::uint8_t> file) {
  if (file.empty()) throw FormatError(WorkbookErrorKind::NotAWorkbook, "the file is empty");
  if (file.size() >= 8 && std::memcmp(file.data(), kOle2Signature, 8) == 0) {
    static std::once_flag once;
    std::call_once(once, [] {
      gsf_init();
      // A damaged file is reported through our error; libgsf's own warnings would only
      // clutter the terminal.
      g_log_set_handler(
          "libgsf:msole", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
    // FALSE leaves the memory with the caller. input is declared before root, so root is released
    // first.
    GObjectRef<GsfInput> input{gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE)};
    GError* error = nullptr;
    GObjectRef<GsfInfile> root{gsf_infile_msole_new(input.p, &error)};
    if (!root.p) {
      // The message is copied before g_error_free releases it.
      std::string why = error && error->message ? error->message : "unknown fault";
      if (error) g_error_free(error);
      throw FormatError(WorkbookErrorKind::Damaged, "the compound file is damaged (" + why + ")");
    }
    return readChild(root.p, file);
  }
  if (startsWithBof(file)) return WorkbookStream(file);
  throw FormatError(WorkbookErrorKind::NotAWorkbook, "it is not an Excel workbook");
}

}  // namespace vardelo::workbook
