#include "import/sheet_check.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <unordered_map>

#include "import/cell_value.h"
#include "import/column_scan.h"
#include "import/field_list.h"
#include "import/value_fit.h"
#include "workbook/workbook.h"

namespace vardelo::import {

namespace {

// The server's limit for a column name, in characters.
constexpr qsizetype kLongestName = 64;

// A character 0 is written "\0": the sentence travels as a C string, which it would end.
QString quoted(QString text) { return '"' + text.replace(QChar(0), QLatin1String("\\0")) + '"'; }

// What the server refuses in a name besides its length, each a sentence about `what` ("The
// field "x"", "The table name "x""): a final blank, tab or line break (the server's test of a
// name's end takes ASCII's white space, where a no-break space passes), the character 0, and
// a character beyond the first 65,536 (an emoji), which its names cannot store.
QStringList characterFaults(const QString& what, const QString& name) {
  QStringList faults;
  const QChar last = name.isEmpty() ? QChar() : name.back();
  if (last == ' ') faults << what + QStringLiteral(" ends in a blank.");
  else if (last == '\t' || last == '\n' || last == '\v' || last == '\f' || last == '\r')
    faults << what + QStringLiteral(" ends in a tab or a line break.");
  if (name.contains(QChar(0))) faults << what + QStringLiteral(" holds the character 0, which a name cannot hold.");
  for (const char32_t c : name.toUcs4()) {
    if (c <= 0xFFFF) continue;
    faults << what + QStringLiteral(" holds %1, a character that a name cannot hold.").arg(QString::fromUcs4(&c, 1));
    break;
  }
  return faults;
}

}  // namespace

void checkFieldNames(const std::vector<FieldColumn>& fields) {
  QStringList faults;
  // The first name of each, without regard to case: a sheet may have thousands of fields.
  std::unordered_map<std::u32string, QString> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const QString name = QString::fromStdString(fields[i].name);
    if (name.isEmpty()) {
      faults << QStringLiteral("Field row %1 has no name.").arg(i + 1);
      continue;
    }
    faults << characterFaults(QStringLiteral("The field %1").arg(quoted(name)), name);
    if (name.toUcs4().size() > kLongestName)
      faults << QStringLiteral("The field %1 is longer than %2 characters.").arg(quoted(name)).arg(kLongestName);
    if (name.compare(QLatin1String("LUP"), Qt::CaseInsensitive) == 0)
      faults << QStringLiteral("The field %1 has the name of the row number column LUP.").arg(quoted(name));
    const auto [earlier, first] = names.emplace(caseFolded(name), name);
    if (!first)
      faults << QStringLiteral("The fields %1 and %2 have the same name.").arg(quoted(earlier->second), quoted(name));
  }
  if (!faults.isEmpty()) throw FieldNameError(faults.join('\n').toStdString());
}

void checkTableName(const std::string& table) {
  const QString name = QString::fromStdString(table);
  if (name.isEmpty()) throw FieldNameError("The table has no name.");
  QStringList faults;
  faults << characterFaults(QStringLiteral("The table name %1").arg(quoted(name)), name);
  if (name.toUcs4().size() > kLongestName)
    faults << QStringLiteral("The table name %1 is longer than %2 characters.").arg(quoted(name)).arg(kLongestName);
  if (!faults.isEmpty()) throw FieldNameError(faults.join('\n').toStdString());
}

std::uint32_t firstDataRow(bool cellTitle) { return cellTitle ? 2 : 1; }

bool endsData(const workbook::Sheet& sheet, std::uint32_t row) {
  // Only a text can be blank and not empty; a number, a truth value or an error never is, so
  // their texts need not be made.
  switch (sheet.typedCell(row, 1).kind) {
    case workbook::TypedCell::Kind::Empty: return true;
    case workbook::TypedCell::Kind::Text: return isBlank(sheet.valueText(row, 1));
    default: return false;
  }
}

bool holdsNothing(const workbook::Sheet& sheet, std::uint32_t row, std::uint32_t columnCount) {
  for (std::uint32_t k = sheet.nextColumn(row, 1); k != 0 && k <= columnCount; k = sheet.nextColumn(row, k + 1))
    if (!isBlank(sheet.valueText(row, k))) return false;
  return true;
}

void CheckFindings::add(const CheckFindings& later) {
  unfitCount += later.unfitCount;
  unfitRows += later.unfitRows;
  for (const UnfitValue& v : later.firstUnfit)
    if (firstUnfit.size() < SheetCheck::kListed) firstUnfit.push_back(v);
}

RowChecker::RowChecker(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns, std::uint32_t firstRow,
                       TimestampRange timestamps)
    : sheet_(sheet),
      columns_(columns),
      firstRow_(firstRow),
      dates_(sheet.dateSystem()),
      values_(columns.size()),
      timestamps_(timestamps) {
  for (const TableColumn& c : columns) {
    typeTexts_.push_back(c.type.sql());
    emptyUnfit_.push_back(unfitReason(c.type, valueForColumn(c.type, SheetCell{}, dates_), timestamps_).has_value());
    if (emptyUnfit_.back()) ++emptyUnfitColumns_;
  }
}

void RowChecker::judge(std::uint32_t row, std::uint32_t column, const SqlValue& value, CheckFindings& found) const {
  std::optional<std::string> reason = unfitReason(columns_[column - 1].type, value, timestamps_);
  if (!reason) return;
  ++found.unfitCount;
  if (found.firstUnfit.size() < SheetCheck::kListed)
    found.firstUnfit.push_back({row, columns_[column - 1].name, sheet_.displayedText(row, column),
                                typeTexts_[column - 1], std::move(*reason)});
}

const std::vector<SqlValue>* RowChecker::check(std::uint32_t row, CheckFindings& found) {
  const auto columnCount = static_cast<std::uint32_t>(columns_.size());
  if (row == firstRow_ && holdsNothing(sheet_, row, columnCount)) return nullptr;
  const std::uint64_t before = found.unfitCount;
  for (std::uint32_t k = 1; k <= columnCount; ++k) {
    values_[k - 1] = sheetValue(sheet_, row, k, columns_[k - 1].type, dates_);
    judge(row, k, values_[k - 1], found);
  }
  if (found.unfitCount > before) ++found.unfitRows;
  return &values_;
}

void RowChecker::count(std::uint32_t row, CheckFindings& found) {
  // Where an empty cell does not fit, every row has such values, and the list of the first
  // is full within its first rows: those are read value by value, in the list's order.
  if (emptyUnfitColumns_ > 0 && found.firstUnfit.size() < SheetCheck::kListed) {
    check(row, found);
    return;
  }
  const auto columnCount = static_cast<std::uint32_t>(columns_.size());
  if (row == firstRow_ && holdsNothing(sheet_, row, columnCount)) return;
  // The empty cells that do not fit, counted at once; a cell the row holds there is judged
  // by its own value instead.
  const std::uint64_t before = found.unfitCount;
  found.unfitCount += emptyUnfitColumns_;
  for (std::uint32_t k = sheet_.nextColumn(row, 1); k != 0 && k <= columnCount; k = sheet_.nextColumn(row, k + 1)) {
    if (emptyUnfit_[k - 1]) --found.unfitCount;
    judge(row, k, sheetValue(sheet_, row, k, columns_[k - 1].type, dates_), found);
  }
  if (found.unfitCount > before) ++found.unfitRows;
}

DataBounds dataBounds(const workbook::Sheet& sheet, bool cellTitle, std::uint32_t columnCount) {
  DataBounds bounds;
  std::uint32_t end = firstDataRow(cellTitle);
  do ++end;
  while (!endsData(sheet, end));
  bounds.endRow = end;
  // What lies beyond is counted over the cells there are, not over the grid up to the last
  // row and column: a single far cell stretches those to millions.
  const std::uint32_t lastColumn = sheet.lastColumn();
  for (std::uint32_t r = sheet.nextRow(end + 1); r != 0; r = sheet.nextRow(r + 1))
    if (!holdsNothing(sheet, r, lastColumn)) ++bounds.rowsBeyondEnd;
  std::uint32_t column = 1;
  do ++column;
  while (!isBlank(sheet.valueText(1, column)));
  bounds.endColumn = column;
  for (std::uint32_t c = sheet.nextColumn(1, std::max(column, columnCount) + 1); c != 0; c = sheet.nextColumn(1, c + 1))
    if (!isBlank(sheet.valueText(1, c))) ++bounds.columnsBeyondEnd;
  if (column > columnCount)
    for (std::uint32_t r = firstDataRow(cellTitle); r < end && !bounds.endColumnLeftOut; ++r)
      bounds.endColumnLeftOut = !isBlank(sheet.valueText(r, column));
  return bounds;
}

namespace {

// The later half of the rows, checked by a thread of its own; stopped and joined whatever
// ends the check.
class LaterHalf {
 public:
  LaterHalf(const workbook::Sheet& sheet, const std::vector<TableColumn>& columns, std::uint32_t firstRow,
            std::uint32_t from, std::uint32_t to, std::size_t keepBudget, bool keeping)
      : kept_(keepBudget) {
    thread_ = std::thread([=, this, &sheet, &columns] {
      try {
        RowChecker checker(sheet, columns, firstRow);
        for (std::uint32_t row = from; row < to && !stop_.load(std::memory_order_relaxed); ++row) {
          if (!keeping) checker.count(row, result_);
          else if (const std::vector<SqlValue>* values = checker.check(row, result_)) kept_.keep(row, *values);
          done_.store(row - from + 1, std::memory_order_relaxed);
        }
      } catch (...) { failure_ = std::current_exception(); }
      finished_.store(true);
    });
  }
  ~LaterHalf() { join(); }
  LaterHalf(const LaterHalf&) = delete;
  LaterHalf& operator=(const LaterHalf&) = delete;

  std::uint32_t rowsDone() const { return done_.load(std::memory_order_relaxed); }
  bool finished() const { return finished_.load(); }
  void join() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After join(): what the rows gave, or the failure that ended the thread.
  CheckFindings& result() {
    if (failure_) std::rethrow_exception(failure_);
    return result_;
  }
  CheckedRows& kept() { return kept_; }

 private:
  CheckFindings result_;
  CheckedRows kept_;
  std::exception_ptr failure_;
  std::atomic<bool> stop_{false}, finished_{false};
  std::atomic<std::uint32_t> done_{0};
  std::thread thread_;
};

}  // namespace

SheetCheck checkSheet(const workbook::Sheet& sheet, bool cellTitle, const std::vector<TableColumn>& columns,
                      const CheckHooks& hooks, CheckedRows* kept) {
  SheetCheck check;
  const auto columnCount = static_cast<std::uint32_t>(columns.size());
  const std::uint32_t firstRow = firstDataRow(cellTitle);
  RowChecker checker(sheet, columns, firstRow);
  CheckFindings result;

  // The same rows as the run, to the same end, found first; on a long sheet the later half
  // of the rows goes to a second thread.
  const DataBounds bounds = dataBounds(sheet, cellTitle, columnCount);
  const std::uint32_t end = bounds.endRow;
  std::optional<LaterHalf> later;
  std::uint32_t middle = end;
  if (end >= firstRow + kTwoThreadsFrom) {
    middle = firstRow + (end - firstRow) / 2;
    later.emplace(sheet, columns, firstRow, middle, end, kept ? kept->shareBudget() : 0, kept != nullptr);
  }
  // What the rows read so far gave, also when Cancel ends the check early.
  auto finding = [&] {
    check.unfitCount = result.unfitCount;
    check.unfitRows = result.unfitRows;
    check.firstUnfit = result.firstUnfit;
  };
  const std::uint64_t total = end - firstRow;
  auto showProgress = [&](std::uint32_t row) {
    if (hooks.progressed) hooks.progressed(row - firstRow + (later ? later->rowsDone() : 0), total);
  };
  auto cancelled = [&] { return hooks.cancelled && hooks.cancelled(); };

  std::uint32_t row = firstRow;
  do {
    if (!kept) checker.count(row, result);
    else if (const std::vector<SqlValue>* values = checker.check(row, result)) kept->keep(row, *values);
    ++row;
    if (row % 256 != 0) continue;
    showProgress(row);
    if (cancelled()) {
      finding();
      check.cancelled = true;
      return check;
    }
  } while (row < middle);

  if (later) {
    // The window stays live, and Cancel heard, until the other half is done.
    while (!later->finished()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      showProgress(row);
      if (cancelled()) {
        finding();
        check.cancelled = true;
        return check;
      }
    }
    later->join();
    result.add(later->result());
    if (kept) kept->append(std::move(later->kept()));
  }
  finding();
  check.endRow = end;
  check.rowsBeyondEnd = bounds.rowsBeyondEnd;
  check.endColumn = bounds.endColumn;
  check.columnsBeyondEnd = bounds.columnsBeyondEnd;
  check.endColumnLeftOut = bounds.endColumnLeftOut;
  return check;
}

}  // namespace vardelo::import
