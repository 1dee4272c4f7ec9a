#pragma once
// One sheet of a new .xlsx workbook, written cell by cell in row order through
// libxlsxwriter into a file beside its target: what the export's .xlsx sink and the run's
// set-aside workbook share.

#include <cstdint>
#include <string>

#include "export/byte_stream.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace vardelo::exporting {

inline constexpr std::size_t kMaxXlsxCellCharacters = 32767;  // longer texts are cut

// Cuts text to at most maxCharacters UTF-8 characters; true when it was longer.
bool cutToCharacters(std::string& text, std::size_t maxCharacters);

// The text as a sheet's XML may hold it: characters XML 1.0 forbids (NUL and the other
// controls but tab and line feed, the carriage return that XML turns into a line feed,
// U+FFFE and U+FFFF) as OOXML's escape _xHHHH_, and a literal _xHHHH_ with its underscore
// escaped (_x005F_xHHHH_), so that every reader gets the text back. Bytes that are no UTF-8
// become U+FFFD; true when there were some.
bool escapeForSheet(std::string& text);

class XlsxSheetFile {
 public:
  enum class Style { General, Date, Time, DateTime };

  // Raises StreamError when the file beside fileName cannot be made.
  XlsxSheetFile(const std::string& fileName, const char* sheetName);
  ~XlsxSheetFile();  // without commit: nothing is left
  XlsxSheetFile(const XlsxSheetFile&) = delete;
  XlsxSheetFile& operator=(const XlsxSheetFile&) = delete;

  // Rows count from 0 and come in order; raises StreamError. text() returns whether the
  // text was altered: cut to a cell's length, or bytes that are no UTF-8 replaced.
  bool text(std::int64_t row, std::size_t column, std::string value);
  void number(std::int64_t row, std::size_t column, double value, Style style = Style::General);
  // A cell that holds nothing, which the library writes only with a format.
  void blank(std::int64_t row, std::size_t column);
  // The library does not check its writes to the row file, where a full disk would leave a
  // workbook without its last rows: asked every so many rows.
  void checkRowFile() const { checkRowFile(false); }

  // Compresses the workbook and flushes it to the disk (the slow part), then puts it in
  // place: commit() over a file of that name, commitNew() never (StreamError when one is
  // there). Raise StreamError.
  void complete();
  void commit() { file_.commit(); }
  void commitNew() { file_.commitNew(); }
  const std::string& path() const { return file_.path(); }

 private:
  lxw_format* numberFormat(const char* code);
  void checkRowFile(bool flush) const;
  void check(int error) const;
  [[noreturn]] void fail(int error) const;

  ReplacementFile file_;
  std::string tempFolder_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_format* dateFormat_ = nullptr;
  lxw_format* timeFormat_ = nullptr;
  lxw_format* dateTimeFormat_ = nullptr;
  lxw_format* blankFormat_ = nullptr;
};

}  // namespace vardelo::exporting
