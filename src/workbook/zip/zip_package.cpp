#include "workbook/zip/zip_package.h"

#include <gsf/gsf.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "workbook/core/format_error.h"
#include "workbook/zip/xml_reader.h"

namespace vardelo::workbook {

namespace {

void initGsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    // A damaged archive is reported through our error; libgsf's warnings would only clutter
    // the terminal.
    g_log_set_handler(
        "libgsf:zip", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  });
}

struct Unref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GsfRef = std::unique_ptr<T, Unref>;

// Whether the bytes end with a zip archive's directory (its end record is the last 22 bytes,
// or comes before a comment of up to 64 KB). A zip file cut short has lost it.
bool endsWithDirectory(std::span<const std::uint8_t> file) {
  constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF;
  if (file.size() < kEndRecord) return false;
  const std::size_t last = file.size() - kEndRecord;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  for (std::size_t i = last + 1; i-- > first;) {
    if (file[i] == 'P' && file[i + 1] == 'K' && file[i + 2] == 5 && file[i + 3] == 6) return true;
  }
  return false;
}

// The child of dir with that name: exact first, then ignoring letter case.
GsfInput* childNamed(GsfInfile* dir, std::string_view name) {
  const int count = gsf_infile_num_children(dir);
  int loose = -1;
  for (int i = 0; i < count; ++i) {
    const char* n = gsf_infile_name_by_index(dir, i);
    if (!n || std::strlen(n) != name.size()) continue;
    if (name.compare(n) == 0) return gsf_infile_child_by_index(dir, i);
    if (loose < 0 && strncasecmp(n, name.data(), name.size()) == 0) loose = i;
  }
  return loose >= 0 ? gsf_infile_child_by_index(dir, loose) : nullptr;
}

}  // namespace

struct ZipPackage::Archive {
  GsfRef<GsfInput> input;
  GsfRef<GsfInfile> root;
};

struct ZipPackage::Entry {
  GsfRef<GsfInput> input;
};

ZipPackage::ZipPackage(std::span<const std::uint8_t> file) : archive_(std::make_unique<Archive>()) {
  initGsf();
  inflateCap_ = std::min(kInflateCeiling, std::max(kInflateFloor, std::uint64_t(file.size()) * kInflateRatio));
  archive_->input.reset(gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE));
  GError* error = nullptr;
  archive_->root.reset(gsf_infile_zip_new(archive_->input.get(), &error));
  if (!archive_->root) {
    std::string why = error && error->message ? error->message : "unknown fault";
    if (error) g_error_free(error);
    throw FormatError(endsWithDirectory(file) ? WorkbookErrorKind::Damaged : WorkbookErrorKind::Truncated,
                      "the zip archive is damaged (" + why + ")");
  }
}

ZipPackage::~ZipPackage() = default;

std::unique_ptr<ZipPackage::Entry> ZipPackage::open(std::string_view part) const {
  GsfRef<GsfInput> node(GSF_INPUT(g_object_ref(archive_->root.get())));
  std::string_view rest = part;
  while (!rest.empty() && node) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    if (!GSF_IS_INFILE(node.get())) return nullptr;
    node.reset(childNamed(GSF_INFILE(node.get()), name));
  }
  if (!node && part.find('/') != std::string_view::npos) {
    // Some writers name entries with backslashes; libgsf keeps such a name whole.
    std::string windows(part);
    std::replace(windows.begin(), windows.end(), '/', '\\');
    node.reset(childNamed(archive_->root.get(), windows));
  }
  // A folder is not a part.
  if (!node || (GSF_IS_INFILE(node.get()) && gsf_infile_num_children(GSF_INFILE(node.get())) > 0)) return nullptr;
  auto entry = std::make_unique<Entry>();
  entry->input = std::move(node);
  return entry;
}

bool ZipPackage::has(std::string_view part) const { return open(part) != nullptr; }

std::optional<std::uint64_t> ZipPackage::size(std::string_view part) const {
  const auto entry = open(part);
  if (!entry) return std::nullopt;
  const gsf_off_t n = gsf_input_size(entry->input.get());
  return n < 0 ? 0 : std::uint64_t(n);
}

bool ZipPackage::parse(std::string_view part, XmlHandler& handler) const {
  const auto entry = open(part);
  if (!entry) return false;
  GsfInput* in = entry->input.get();
  // libgsf inflates exactly the size the archive declares: a part that claims more than the
  // cap is refused before any byte is inflated, and one that lies stops at its claim.
  const gsf_off_t declared = gsf_input_size(in);
  if (declared < 0 || std::uint64_t(declared) > inflateCap_) {
    throw FormatError(WorkbookErrorKind::TooLarge, "the part " + std::string(part) + " would inflate to more than " +
                                                       std::to_string(inflateCap_ >> 20) +
                                                       " MB, far more than such a file holds");
  }
  XmlReader reader(handler, std::string(part));
  std::vector<char> chunk(1u << 18);
  gsf_off_t left = declared;
  while (left > 0) {
    const std::size_t n = std::size_t(std::min<gsf_off_t>(left, gsf_off_t(chunk.size())));
    if (!gsf_input_read(in, n, reinterpret_cast<guint8*>(chunk.data()))) {
      throw FormatError(WorkbookErrorKind::Damaged, "the part " + std::string(part) + " is damaged in the zip archive");
    }
    left -= gsf_off_t(n);
    reader.feed(chunk.data(), n, left == 0);
  }
  if (declared == 0) reader.feed(nullptr, 0, true);
  return true;
}

std::optional<std::string> ZipPackage::readSmall(std::string_view part, std::size_t limit) const {
  const auto entry = open(part);
  if (!entry) return std::nullopt;
  const gsf_off_t n = gsf_input_size(entry->input.get());
  if (n < 0 || std::uint64_t(n) > limit) return std::nullopt;
  std::string bytes(std::size_t(n), '\0');
  if (n > 0 && !gsf_input_read(entry->input.get(), std::size_t(n), reinterpret_cast<guint8*>(bytes.data()))) {
    return std::nullopt;
  }
  return bytes;
}

std::string resolvePartName(std::string_view sourcePart, std::string_view target) {
  std::vector<std::string_view> parts;
  auto push = [&](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view name = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (name.empty() || name == ".") continue;
      if (name == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else {
        parts.push_back(name);
      }
    }
    return true;
  };
  if (target.empty() || target.front() != '/') {
    const std::size_t slash = sourcePart.rfind('/');
    if (slash != std::string_view::npos) push(sourcePart.substr(0, slash));
  }
  if (!push(target)) return {};
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out.append(p);
  }
  return out;
}

}  // namespace vardelo::workbook
