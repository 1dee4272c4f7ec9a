/*
 * Builds a one-sheet workbook through libxlsxwriter in a temporary file beside the target. The
 * constructor opens the workbook and makes its formats, then cells arrive in row order and pass
 * straight on to the library's row file. complete() must come after the last cell and before the
 * file is put in place, since it closes the workbook and ends its use. Library error codes are
 * turned into StreamError on the way, while texts are first cut and escaped by the free functions
 * at the end.
 */
#include "export/xlsx_sheet.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

namespace vardelo::exporting {

XlsxSheetFile::XlsxSheetFile(const std::string& fileName, const char* sheetName) : file_(fileName) {
  file_.releaseDescriptor();  // the library writes the file by its name
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;  // rows go to a file as they come: memory stays flat
  // That row file lies beside the target, on the disk the workbook will need anyway.
  const auto slash = fileName.find_last_of('/');
  // Keeping the slash makes a file in the root folder yield "/" and not an empty name.
  tempFolder_ = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  options.tmpdir = tempFolder_.data();
  workbook_ = workbook_new_opt(file_.temporaryPath().c_str(), &options);
  if (!workbook_) file_.fail(ENOMEM);
  sheet_ = workbook_add_worksheet(workbook_, sheetName);
  dateFormat_ = numberFormat("yyyy-mm-dd");
  timeFormat_ = numberFormat("hh:mm:ss");
  dateTimeFormat_ = numberFormat("yyyy-mm-dd hh:mm:ss");
  blankFormat_ = workbook_add_format(workbook_);
}

XlsxSheetFile::~XlsxSheetFile() {
  if (workbook_) lxw_workbook_free(workbook_);  // given up: nothing written
}

lxw_format* XlsxSheetFile::numberFormat(const char* code) {
  lxw_format* format = workbook_add_format(workbook_);
  format_set_num_format(format, code);
  return format;
}

bool XlsxSheetFile::text(std::int64_t row, std::size_t column, std::string value) {
  // Cut first: the limit counts the characters a reader gets back, not their escapes.
  const bool cut = cutToCharacters(value, kMaxXlsxCellCharacters);
  // The escaping stands first because || would skip it for a text already cut. Escapes alone do
  // not count as altered, since a reader gets those characters back.
  const bool altered = escapeForSheet(value) || cut;
  // c_str() loses nothing here: a NUL inside the text has become _x0000_ by now.
  check(worksheet_write_string(sheet_, lxw_row_t(row), lxw_col_t(column), value.c_str(), nullptr));
  return altered;
}

void XlsxSheetFile::number(std::int64_t row, std::size_t column, double value, Style style) {
  lxw_format* format = style == Style::Date       ? dateFormat_
                       : style == Style::Time     ? timeFormat_
                       : style == Style::DateTime ? dateTimeFormat_
                                                  : nullptr;
  check(worksheet_write_number(sheet_, lxw_row_t(row), lxw_col_t(column), value, format));
}

void XlsxSheetFile::blank(std::int64_t row, std::size_t column) {
  check(worksheet_write_blank(sheet_, lxw_row_t(row), lxw_col_t(column), blankFormat_));
}

void XlsxSheetFile::complete() {
  // Flushing first brings out a failed write of the last buffered rows, which closing the workbook
  // would not report.
  checkRowFile(true);
  const lxw_error error = workbook_close(workbook_);
  // workbook_close frees the workbook even when it fails, so the pointer is dropped before
  // raising; otherwise the destructor would free it again.
  workbook_ = nullptr;
  if (error != LXW_NO_ERROR) fail(error);
  file_.sync();
}

void XlsxSheetFile::checkRowFile(bool flush) const {
  FILE* rows = sheet_->optimize_tmpfile;
  if (!rows) return;
  // ferror does not set errno, so an older value must not pass for the cause; with none set, EIO
  // is reported.
  errno = 0;
  if ((flush && std::fflush(rows) != 0) || std::ferror(rows)) file_.fail(errno ? errno : EIO);
}

void XlsxSheetFile::check(int error) const {
  if (error != LXW_NO_ERROR) fail(error);
}

void XlsxSheetFile::fail(int error) const {
  throw StreamError("Cannot write file \"" + file_.path() + "\". " + lxw_strerror(lxw_error(error)));
}

bool cutToCharacters(std::string& text, std::size_t maxCharacters) {
  if (text.size() <= maxCharacters) return false;  // fewer bytes than the limit's characters
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // inside a character
    // Cuts at the first byte of the character after the last one allowed. For "aéb" (4 bytes) and
    // a limit of 2, the count reaches 2 at "b", and 3 bytes are kept.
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
  // Callers must test length, not the result: a NUL also returns 0, but with length 1.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  const std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? (lead < 0xF0 ? 3 : 0) : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || at + n > text.size()) return 0;
  // The mask keeps the lead byte's own bits, and each following byte adds six: E2 82 AC goes 0x2,
  // 0x82, 0x20AC.
  std::uint32_t code = lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + k) & 0x3F);
  }
  // Indexed by n, the smallest code that needs that many bytes: E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  length = n;
  return code;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool escapeForSheet(std::string& text) {
  // Unchanged stretches are copied only when an escape follows them, so a text that needs none is
  // left untouched and out stays empty.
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
      // Only one byte is given up, so that decoding can resume at the next: E2 82 followed by "A"
      // becomes two U+FFFD and the "A".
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
      // Only the underscore is replaced, and the rest is copied as it stands: "_x0041_" becomes
      // "_x005F_x0041_".
      escape(at, 1, "_x005F_");
    }
    at += length;
  }
  // An escape always moves copied past 0, so this tells whether out holds anything; the tail after
  // the last escape is still to be added.
  if (copied > 0) {
    out.append(text, copied, std::string::npos);
    text.swap(out);
  }
  return replaced;
}

}  // namespace vardelo::exporting
