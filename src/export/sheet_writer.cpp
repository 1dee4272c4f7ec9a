#include "export/sheet_writer.h"

#include "export/biff8_records.h"
#include "export/byte_stream.h"
#include "export/cell_kinds.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>

#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace vardelo::exporting {
namespace {

using biff8::CellFormat;

// A GObject reference that is let go with its owner.
template <typename T>
struct GsfRef {
  T* p = nullptr;
  explicit GsfRef(T* object) : p(object) {}
  ~GsfRef() {
    if (p) g_object_unref(p);
  }
  GsfRef(const GsfRef&) = delete;
  GsfRef& operator=(const GsfRef&) = delete;
};

// One stream of a compound file as a byte sink.
class GsfStream final : public ByteStream {
 public:
  GsfStream(GsfOutput* output, const std::string& fileName) : output_(output), fileName_(fileName) {}
  void write(const void* data, std::size_t size) override {
    if (size > 0 && !gsf_output_write(output_, size, static_cast<const guint8*>(data))) fail(output_);
  }
  void close(GsfOutput* output) const {
    if (!gsf_output_close(output)) fail(output);
  }
  [[noreturn]] void fail(GsfOutput* output) const {
    const GError* error = gsf_output_error(output);
    throw StreamError("Cannot write file \"" + fileName_ + "\". " +
                      (error && error->message ? error->message : std::strerror(EIO)));
  }

 private:
  GsfOutput* output_;
  const std::string& fileName_;
};

std::string folderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The workbook's records: the cells go to a scratch file as they come, since the shared
// strings they name must precede them in the stream; complete() then writes the globals,
// the sheet and its cells into the compound file.
class Biff8Sink final : public RecordSink, private CellTarget {
 public:
  explicit Biff8Sink(const std::string& fileName)
      : file_(fileName), cells_(folderOf(fileName), fileName), locale_(QLocale::system()) {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
  }

  void header(const std::vector<std::string>& labels) override {
    if (labels.size() > kMaxSheetColumns)
      throw ExportError("The result has " + std::to_string(labels.size()) +
                        " columns, but an Excel sheet of this kind holds at most " + std::to_string(kMaxSheetColumns) +
                        " columns. Narrow the query and export again.");
    columns_ = std::uint16_t(labels.size());
    row_ = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) text(c, labels[c]);
  }

  void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) override {
    row_ = std::uint16_t(row);
    placeCells(kinds, dataset, locale_, *this);
  }

  void complete() override {
    // The compound file goes through a stream of its own over the new file's descriptor,
    // which the replacement file then flushes and closes.
    const int fd = ::dup(file_.descriptor());
    FILE* handle = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!handle) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      file_.fail(error);
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> owned(handle, &std::fclose);
    {
      GsfRef<GsfOutput> sink(gsf_output_stdio_new_FILE(file_.temporaryPath().c_str(), handle, TRUE));
      GsfRef<GsfOutfile> compound(gsf_outfile_msole_new(sink.p));
      GsfRef<GsfOutput> stream(gsf_outfile_new_child(compound.p, "Workbook", FALSE));
      GsfStream out(stream.p, file_.path());
      biff8::writeGlobals(out, u"Result", strings_);
      biff8::writeSheetStart(out, std::uint32_t(row_) + 1, columns_);
      cells_.copyTo(out);
      biff8::writeSheetEnd(out);
      out.close(stream.p);
      out.close(GSF_OUTPUT(compound.p));  // closes the file's output too
    }
    if (std::fflush(handle) != 0 || std::ferror(handle)) file_.fail(errno ? errno : EIO);
    file_.sync();
  }
  void commit() override { file_.commit(); }
  std::int64_t alteredCells() const override { return alteredCells_; }

 private:
  // An RK cell holds 30 bits; beyond them a number cell.
  void integer(std::size_t column, std::int64_t value) override {
    if (value >= biff8::kMinRkInteger && value <= biff8::kMaxRkInteger) {
      biff8::writeIntegerCell(cells_, row_, std::uint16_t(column), static_cast<std::int32_t>(value));
    } else {
      number(column, static_cast<double>(value));
    }
  }
  void number(std::size_t column, double value) override {
    biff8::writeNumberCell(cells_, row_, std::uint16_t(column), value);
  }
  void serial(std::size_t column, CellKind kind, double value) override {
    biff8::writeNumberCell(cells_, row_, std::uint16_t(column), value,
                           kind == CellKind::Date   ? CellFormat::Date
                           : kind == CellKind::Time ? CellFormat::Time
                                                    : CellFormat::DateTime);
  }
  void text(std::size_t column, std::string utf8) override {
    bool altered = false;
    const std::u16string characters = toSheetCharacters(utf8, altered);
    if (altered) ++alteredCells_;
    biff8::writeTextCell(cells_, row_, std::uint16_t(column), strings_.add(characters));
  }
  // An empty text, not a BLANK record: a reader that skips formatting drops BLANK cells.
  void emptyCell(std::size_t column) override { text(column, {}); }

  ReplacementFile file_;
  ScratchFile cells_;
  const QLocale locale_;
  biff8::SharedStrings strings_;
  std::uint16_t row_ = 0;  // the row being written, and at the end the last one
  std::uint16_t columns_ = 0;
  std::int64_t alteredCells_ = 0;
};

}  // namespace

std::u16string toSheetCharacters(std::string_view utf8, bool& altered) {
  // Most texts are ASCII: each byte is its own code unit.
  if (utf8.size() <= kMaxSheetCharacters &&
      std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    altered = false;
    return std::u16string(utf8.begin(), utf8.end());
  }
  // A leading byte order mark is the cell's own character, not a mark to skip.
  thread_local QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  decoder.resetState();
  // A text never has more UTF-16 code units than UTF-8 bytes.
  std::u16string text(utf8.size(), u'\0');
  auto* begin = reinterpret_cast<QChar*>(text.data());
  const QChar* end = decoder.appendToBuffer(begin, QByteArrayView(utf8.data(), qsizetype(utf8.size())));
  text.resize(std::size_t(end - begin));
  altered = decoder.hasError();
  if (text.size() > kMaxSheetCharacters) {
    std::size_t keep = kMaxSheetCharacters;
    if (QChar::isHighSurrogate(text[keep - 1])) --keep;
    text.resize(keep);
    altered = true;
  }
  return text;
}

std::unique_ptr<ExportWalk> sheetExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                            ExportWalk::RecordFilter acceptRecord) {
  return std::make_unique<ExportWalk>(
      fileName.empty() ? nullptr : dataset, std::move(hooks),
      ExportFormatLimits{kMaxDataRows, "an Excel sheet of this kind",
                         "an Excel workbook (.xlsx), which holds 1048575 rows"},
      [fileName] { return std::make_unique<Biff8Sink>(fileName); }, std::move(acceptRecord));
}

}  // namespace vardelo::exporting
