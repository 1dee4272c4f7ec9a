#include "export/xlsx_writer.h"

#include <xlsxwriter.h>

#include <QLocale>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "export/byte_stream.h"

namespace vardelo::exporting {
namespace {

class XlsxSink final : public RecordSink, private CellTarget {
 public:
  explicit XlsxSink(const std::string& fileName) : file_(fileName), locale_(QLocale::system()) {
    file_.releaseDescriptor();  // the library writes the file by its name
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to a file as they come: memory stays flat
    // That row file lies beside the target, on the disk the workbook will need anyway.
    const auto slash = fileName.find_last_of('/');
    tempFolder_ = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
    options.tmpdir = tempFolder_.data();
    workbook_ = workbook_new_opt(file_.temporaryPath().c_str(), &options);
    if (!workbook_) file_.fail(ENOMEM);
    sheet_ = workbook_add_worksheet(workbook_, "Result");
    dateFormat_ = numberFormat("yyyy-mm-dd");
    timeFormat_ = numberFormat("hh:mm:ss");
    dateTimeFormat_ = numberFormat("yyyy-mm-dd hh:mm:ss");
    blankFormat_ = workbook_add_format(workbook_);
  }
  ~XlsxSink() override {
    if (workbook_) lxw_workbook_free(workbook_);  // given up: nothing written
  }

  void header(const std::vector<std::string>& labels) override {
    row_ = 0;
    for (std::size_t c = 0; c < labels.size(); ++c) text(c, labels[c]);
  }

  void record(std::int64_t row, const std::vector<db::FieldKind>& kinds, const db::Dataset& dataset) override {
    if (row % 1024 == 0) checkRowFile(false);
    row_ = row;
    placeCells(kinds, dataset, locale_, *this);
  }

  void integer(std::size_t column, std::int64_t value) override { number(column, double(value)); }
  void number(std::size_t column, double value) override {
    check(worksheet_write_number(sheet_, lxw_row_t(row_), lxw_col_t(column), value, nullptr));
  }
  void serial(std::size_t column, CellKind kind, double value) override {
    lxw_format* format = kind == CellKind::Date ? dateFormat_ : kind == CellKind::Time ? timeFormat_ : dateTimeFormat_;
    check(worksheet_write_number(sheet_, lxw_row_t(row_), lxw_col_t(column), value, format));
  }
  void text(std::size_t column, std::string value) override {
    // Cut first: the limit counts the characters a reader gets back, not their escapes.
    const bool cut = cutToCharacters(value, kMaxXlsxCellCharacters);
    if (escapeForSheet(value) || cut) ++alteredCells_;
    check(worksheet_write_string(sheet_, lxw_row_t(row_), lxw_col_t(column), value.c_str(), nullptr));
  }

  // The library writes no cell for an empty text or a blank without a format.
  void emptyCell(std::size_t column) override {
    check(worksheet_write_blank(sheet_, lxw_row_t(row_), lxw_col_t(column), blankFormat_));
  }

  void complete() override {
    checkRowFile(true);
    const lxw_error error = workbook_close(workbook_);
    workbook_ = nullptr;
    if (error != LXW_NO_ERROR) fail(error);
    file_.sync();
  }
  void commit() override { file_.commit(); }

  std::int64_t alteredCells() const override { return alteredCells_; }

 private:
  lxw_format* numberFormat(const char* code) {
    lxw_format* format = workbook_add_format(workbook_);
    format_set_num_format(format, code);
    return format;
  }

  // The library does not check its writes to the row file: a full disk there would give a
  // workbook without its last rows. The stream's error flag tells.
  void checkRowFile(bool flush) const {
    FILE* rows = sheet_->optimize_tmpfile;
    if (!rows) return;
    errno = 0;
    if ((flush && std::fflush(rows) != 0) || std::ferror(rows)) file_.fail(errno ? errno : EIO);
  }

  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR) fail(error);
  }
  [[noreturn]] void fail(lxw_error error) const {
    throw StreamError("Cannot write file \"" + file_.path() + "\". " + lxw_strerror(error));
  }

  ReplacementFile file_;
  std::string tempFolder_;
  const QLocale locale_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* timeFormat_ = nullptr;
  lxw_format* dateTimeFormat_ = nullptr;
  lxw_format* blankFormat_ = nullptr;
  std::int64_t row_ = 0;  // the row being written
  std::int64_t alteredCells_ = 0;
};

}  // namespace

bool cutToCharacters(std::string& text, std::size_t maxCharacters) {
  if (text.size() <= maxCharacters) return false;  // fewer bytes than the limit's characters
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == maxCharacters) {
      text.resize(i);
      return true;
    }
  }
  return false;
}

namespace {

// The code point of the UTF-8 sequence at text[at] and its length; length 0 when the bytes
// there are no well-formed sequence (overlong, a surrogate, past U+10FFFF, cut short).
std::uint32_t decodeAt(const std::string& text, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  const std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? (lead < 0xF0 ? 3 : 0) : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  std::uint32_t code = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  length = n;
  return code;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool escapeForSheet(std::string& text) {
  bool replaced = false;
  std::string out;
  std::size_t copied = 0;  // text before this is in out already
  const auto escape = [&](std::size_t at, std::size_t length, const char* with) {
    if (out.empty()) out.reserve(text.size() + 16);
    out.append(text, copied, at - copied);
    out.append(with);
    copied = at + length;
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const std::uint32_t code = decodeAt(text, at, length);
    if (length == 0) {
      escape(at, 1, "\xEF\xBF\xBD");
      replaced = true;
      ++at;
      continue;
    }
    if ((code < 0x20 && code != '\t' && code != '\n') || code == 0xFFFE || code == 0xFFFF) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "_x%04X_", unsigned(code));
      escape(at, length, hex);
    } else if (code == '_' && at + 7 <= text.size() && text[at + 1] == 'x' && isHex(text[at + 2]) &&
               isHex(text[at + 3]) && isHex(text[at + 4]) && isHex(text[at + 5]) && text[at + 6] == '_') {
      escape(at, 1, "_x005F_");
    }
    at += length;
  }
  if (copied > 0) {
    out.append(text, copied, std::string::npos);
    text.swap(out);
  }
  return replaced;
}

std::unique_ptr<ExportWalk> workbookExportWalk(db::Dataset* dataset, ExportHooks hooks, const std::string& fileName,
                                               ExportWalk::RecordFilter acceptRecord) {
  return std::make_unique<ExportWalk>(
      fileName.empty() ? nullptr : dataset, std::move(hooks),
      ExportFormatLimits{kMaxXlsxRecords, "an Excel workbook sheet"},
      [fileName] { return std::make_unique<XlsxSink>(fileName); }, std::move(acceptRecord));
}

}  // namespace vardelo::exporting
