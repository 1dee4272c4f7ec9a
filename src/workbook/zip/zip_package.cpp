#include "workbook/zip/zip_package.h"

#include <future>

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

// Where the zip archive's end record starts (the last 22 bytes, or before a comment of up to
// 64 KB); nothing when the bytes have none, as a zip file cut short has lost it.
std::optional<std::size_t> directoryEnd(std::span<const std::uint8_t> file) {
  constexpr std::size_t kEndRecord = 22, kMaxComment = 0xFFFF;
  if (file.size() < kEndRecord) return std::nullopt;
  const std::size_t last = file.size() - kEndRecord;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  for (std::size_t i = last + 1; i-- > first;) {
    if (file[i] == 'P' && file[i + 1] == 'K' && file[i + 2] == 5 && file[i + 3] == 6) return i;
  }
  return std::nullopt;
}

// Little-endian fields of the archive's records, read only within the file.
struct ZipBytes {
  std::span<const std::uint8_t> file;
  bool has(std::uint64_t at, std::uint64_t n) const { return at <= file.size() && n <= file.size() - at; }
  std::uint64_t get(std::uint64_t at, int n) const {
    std::uint64_t v = 0;
    for (int k = n; k-- > 0;) v = v << 8 | file[std::size_t(at) + std::size_t(k)];
    return v;
  }
};

// The first entry of the central directory whose zip64 sizes or offset have the top bit
// set: libgsf would take them for negative sizes (and complain on the terminal). Gives the
// entry's name and the offset of its record; nothing when every entry is plausible or the
// directory cannot be walked (libgsf then says what is wrong).
std::optional<std::pair<std::string, std::uint64_t>> impossibleEntry(std::span<const std::uint8_t> file) {
  const auto end = directoryEnd(file);
  if (!end) return std::nullopt;
  const ZipBytes z{file};
  constexpr std::uint64_t kTopBit = std::uint64_t(1) << 63;
  std::uint64_t entries = z.get(*end + 10, 2), offset = z.get(*end + 16, 4);
  if ((entries == 0xFFFF || offset == 0xFFFFFFFF) && *end >= 20 && z.get(*end - 20, 4) == 0x07064b50) {
    const std::uint64_t record = z.get(*end - 20 + 8, 8);
    if (!z.has(record, 56) || z.get(record, 4) != 0x06064b50) return std::nullopt;
    entries = z.get(record + 32, 8);
    offset = z.get(record + 48, 8);
    if ((entries | offset) & kTopBit) return std::make_pair(std::string("(the directory)"), record);
  }
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < entries && z.has(at, 46) && z.get(at, 4) == 0x02014b50; ++i) {
    const std::uint64_t nameLength = z.get(at + 28, 2), extraLength = z.get(at + 30, 2);
    const std::uint64_t commentLength = z.get(at + 32, 2);
    if (!z.has(at + 46, nameLength + extraLength)) return std::nullopt;
    // The zip64 field holds, in this order, each of the three that the record marks 0xFFFFFFFF.
    const bool wide[] = {z.get(at + 24, 4) == 0xFFFFFFFF, z.get(at + 20, 4) == 0xFFFFFFFF,
                         z.get(at + 42, 4) == 0xFFFFFFFF};
    for (std::uint64_t x = at + 46 + nameLength; x + 4 <= at + 46 + nameLength + extraLength;) {
      const std::uint64_t id = z.get(x, 2), length = z.get(x + 2, 2);
      if (x + 4 + length > at + 46 + nameLength + extraLength) break;
      std::uint64_t field = x + 4;
      for (const bool marked : wide) {
        if (id != 1 || !marked || field + 8 > x + 4 + length) continue;
        if (z.get(field, 8) & kTopBit)
          return std::make_pair(std::string(reinterpret_cast<const char*>(file.data() + at + 46), nameLength), at);
        field += 8;
      }
      x += 4 + length;
    }
    at += 46 + nameLength + extraLength + commentLength;
  }
  return std::nullopt;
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
  if (const auto entry = impossibleEntry(file)) {
    throw FormatError(WorkbookErrorKind::Damaged, "the zip archive is damaged (the entry " + entry->first +
                                                      " at offset " + std::to_string(entry->second) +
                                                      " declares an impossible size)");
  }
  archive_->input.reset(gsf_input_memory_new(file.data(), gsf_off_t(file.size()), FALSE));
  GError* error = nullptr;
  archive_->root.reset(gsf_infile_zip_new(archive_->input.get(), &error));
  if (!archive_->root) {
    std::string why = error && error->message ? error->message : "unknown fault";
    if (error) g_error_free(error);
    throw FormatError(directoryEnd(file) ? WorkbookErrorKind::Damaged : WorkbookErrorKind::Truncated,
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

namespace {

// Parts this large are inflated a chunk ahead of the parsing, in chunks of this size.
constexpr std::size_t kAheadFrom = std::size_t(2) << 20;
constexpr std::size_t kAheadChunk = std::size_t(1) << 20;

}  // namespace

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
  auto inflate = [&](std::vector<char>& chunk, std::size_t n) {
    if (!gsf_input_read(in, n, reinterpret_cast<guint8*>(chunk.data())))
      throw FormatError(WorkbookErrorKind::Damaged, "the part " + std::string(part) + " is damaged in the zip archive");
  };
  // A large part is inflated a chunk ahead on a second thread while this one parses: the
  // inflating then costs a large sheet's reading no time.
  const bool ahead = declared > gsf_off_t(kAheadFrom);
  std::vector<char> chunk(ahead ? kAheadChunk : 1u << 18), next(ahead ? kAheadChunk : 0);
  gsf_off_t left = declared;
  std::size_t n = std::size_t(std::min<gsf_off_t>(left, gsf_off_t(chunk.size())));
  if (n > 0) inflate(chunk, n);
  while (left > 0) {
    left -= gsf_off_t(n);
    const std::size_t following = std::size_t(std::min<gsf_off_t>(left, gsf_off_t(chunk.size())));
    // The future waits for its thread when it goes, also when the parsing throws.
    std::future<void> inflating;
    if (following > 0 && ahead) inflating = std::async(std::launch::async, [&] { inflate(next, following); });
    reader.feed(chunk.data(), n, left == 0);
    if (following == 0) break;
    if (inflating.valid()) {
      inflating.get();
      chunk.swap(next);
    } else {
      inflate(chunk, following);
    }
    n = following;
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
