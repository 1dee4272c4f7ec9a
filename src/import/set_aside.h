#pragma once
// Rows that do not fit their fields' types, set aside: the rest of the sheet is stored, and
// these go to a workbook of their own beside the sheet's, with where each came from and
// why it did not fit, for the user to mend and load again with "Add the rows".

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/cell_value.h"
#include "import/statements.h"
#include "import/value_fit.h"

namespace vardelo::exporting {
class XlsxSheetFile;
}

namespace vardelo::import {

// The columns a set-aside workbook has at the right of the sheet's own, by their titles.
inline constexpr std::array<const char*, 3> kSetAsideTitles = {"Sheet row", "Fields", "Reasons"};

// Whether the last three titles are those columns': a set-aside workbook loaded again, whose
// three columns are no fields.
bool endsWithSetAsideColumns(const std::vector<std::string>& titles);

// "<name> - set aside.xlsx" in the workbook's folder.
std::string defaultSetAsidePath(const std::string& workbookPath);

// One value that does not fit: its field and why, in the check's words.
struct Misfit {
  std::string field;
  std::string reason;
};

// The values of the row that do not fit their columns' types, in column order; none when
// the row fits.
std::vector<Misfit> rowMisfits(const std::vector<TableColumn>& columns, const std::vector<SqlValue>& values,
                               const TimestampRange& timestamps);

// The set-aside workbook, written beside its name while the run goes and given it only at
// the end, never over a file of that name; a run that ends otherwise leaves none. Raises
// exporting::StreamError.
class SetAsideWorkbook {
 public:
  // The title row: the sheet's titles, then the three columns'. A file of the name already
  // there is refused at once.
  SetAsideWorkbook(const std::string& path, const std::vector<std::string>& titles);
  ~SetAsideWorkbook();
  SetAsideWorkbook(const SetAsideWorkbook&) = delete;
  SetAsideWorkbook& operator=(const SetAsideWorkbook&) = delete;

  // A row set aside: the texts its cells show, its sheet row, and its misfits (each field
  // once, the reasons joined by "; ").
  void add(std::uint32_t sheetRow, const std::vector<std::string>& shownTexts, const std::vector<Misfit>& misfits);
  std::uint64_t rows() const { return rows_; }
  const std::string& path() const { return path_; }

  // Completes the workbook and gives it its name.
  void commit();
  // Removes the workbook commit() put in place: the run ended with the table as it was.
  void withdraw();

 private:
  std::string path_;
  std::unique_ptr<exporting::XlsxSheetFile> sheet_;
  std::size_t columns_ = 0;
  std::uint64_t rows_ = 0;
  bool committed_ = false;
};

}  // namespace vardelo::import
