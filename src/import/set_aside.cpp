/*
 * Builds the workbook of rows that failed the type check. rowMisfits() tests each value of a row,
 * and its list goes to add(), which writes the row with three more cells at its right. The
 * constructor, add() and endsWithSetAsideColumns() all depend on the order in kSetAsideTitles, so
 * a change there has to reach all three. commit() or withdraw() settles the file once the rows are
 * written.
 */
#include "import/set_aside.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "export/xlsx_sheet.h"

namespace vardelo::import {

namespace {

std::string joined(const std::vector<Misfit>& misfits, std::string Misfit::*part) {
  std::string out;
  for (const Misfit& m : misfits) {
    if (!out.empty()) out += "; ";
    out += m.*part;
  }
  return out;
}

}  // namespace

bool endsWithSetAsideColumns(const std::vector<std::string>& titles) {
  // Keeps the unsigned subtraction below from wrapping. With 5 titles, `first` is 2 and titles 2
  // to 4 are compared.
  if (titles.size() < kSetAsideTitles.size()) return false;
  const std::size_t first = titles.size() - kSetAsideTitles.size();
  for (std::size_t k = 0; k < kSetAsideTitles.size(); ++k)
    if (titles[first + k] != kSetAsideTitles[k]) return false;
  return true;
}

std::string defaultSetAsidePath(const std::string& workbookPath) {
  const std::filesystem::path path = std::filesystem::u8path(workbookPath);
  // Only the last extension goes: "a.b.xlsx" gives "a.b - set aside.xlsx".
  const std::u8string name = path.stem().u8string() + u8" - set aside.xlsx";
  const std::u8string full = (path.parent_path() / name).u8string();
  return std::string(full.begin(), full.end());
}

std::vector<Misfit> rowMisfits(const std::vector<TableColumn>& columns, const std::vector<SqlValue>& values,
                               const TimestampRange& timestamps) {
  std::vector<Misfit> misfits;
  for (std::size_t k = 0; k < columns.size() && k < values.size(); ++k)
    if (auto reason = unfitReason(columns[k].type, values[k], timestamps))
      misfits.push_back({columns[k].name, std::move(*reason)});
  return misfits;
}

SetAsideWorkbook::SetAsideWorkbook(const std::string& path, const std::vector<std::string>& titles)
    : path_(path), columns_(titles.size()) {
  // Refused before a row is written, rather than at the end: the file there is the user's.
  if (::access(path_.c_str(), F_OK) == 0)
    throw exporting::StreamError("Cannot create file \"" + path_ + "\". " + std::strerror(EEXIST));
  sheet_ = std::make_unique<exporting::XlsxSheetFile>(path_, "Set aside");
  // `column` runs on from the sheet's titles, so the three land at columns_, columns_ + 1 and
  // columns_ + 2, where add() writes.
  std::size_t column = 0;
  for (const std::string& title : titles) sheet_->text(0, column++, title);
  for (const char* title : kSetAsideTitles) sheet_->text(0, column++, title);
}

// Defined here because the header only forward-declares XlsxSheetFile, and unique_ptr needs the
// complete type to delete it.
SetAsideWorkbook::~SetAsideWorkbook() = default;

void SetAsideWorkbook::add(std::uint32_t sheetRow, const std::vector<std::string>& shownTexts,
                           const std::vector<Misfit>& misfits) {
  // Counted up first, as row 0 holds the titles.
  const auto row = static_cast<std::int64_t>(++rows_);
  if (row % 1024 == 0) sheet_->checkRowFile();
  // Texts past columns_ would land in the three columns at the right.
  for (std::size_t k = 0; k < columns_ && k < shownTexts.size(); ++k)
    if (!shownTexts[k].empty()) sheet_->text(row, k, shownTexts[k]);
  sheet_->number(row, columns_, sheetRow);
  sheet_->text(row, columns_ + 1, joined(misfits, &Misfit::field));
  sheet_->text(row, columns_ + 2, joined(misfits, &Misfit::reason));
}

void SetAsideWorkbook::commit() {
  sheet_->complete();
  sheet_->commitNew();
  // Set only once both calls have returned, so after a failure withdraw() leaves whatever is at
  // path_ alone.
  committed_ = true;
}

void SetAsideWorkbook::withdraw() {
  if (committed_) ::unlink(path_.c_str());
  committed_ = false;
}

}  // namespace vardelo::import
