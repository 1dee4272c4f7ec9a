/*
 * Presents a query's result to Qt views and follows the query through observer callbacks. rows_
 * counts the rows announced to the view and may lag behind those fetched: a timer reads ahead,
 * while fetchMore() and moves of the current row reveal rows through showRows(). Resets and
 * insertions are bracketed by Qt's begin and end calls, with announcing_ set so that a view cannot
 * start a second change inside the first.
 */
#include "console/result_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <limits>

#include "db/field_text.h"

namespace vardelo::console {

using db::FieldKind;

namespace {
bool isNumeric(FieldKind type) {
  switch (type) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::Word:
    case FieldKind::LargeInt:
    case FieldKind::AutoIncrement:
    case FieldKind::Decimal:
    case FieldKind::Float:
    case FieldKind::Currency: return true;
    default: return false;
  }
}
}  // namespace

ResultGridModel::ResultGridModel(db::Query& query, QObject* parent) : QAbstractTableModel(parent), query_(query) {
  query_.addObserver(this);
  readAhead_.setInterval(0);
  connect(&readAhead_, &QTimer::timeout, this, &ResultGridModel::readAheadStep);
  // A result opened before this observer was added is taken up here, since its opening was
  // announced too early for this model.
  if (query_.active()) {
    columns_ = query_.fieldCount();
    rows_ = shownLimit(query_.fetchedCount());
    startReadAhead();
  }
}

void ResultGridModel::startReadAhead() {
  // Without an event loop there is no idle time; readers then read as they go.
  if (!query_.allFetched() && QCoreApplication::instance()) readAhead_.start();
}

// The query is held by reference and must outlive the model; unregistering keeps it from calling a
// destroyed observer.
ResultGridModel::~ResultGridModel() { query_.removeObserver(this); }

int ResultGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int ResultGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ResultGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
  const db::FieldDef& field = query_.field(index.column());
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(
        Qt::Alignment((isNumeric(field.type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  if (role != Qt::DisplayRole) return {};
  auto cell = query_.cell(index.row(), index.column());
  db::RawValue value;
  // A null cell leaves value empty; a field shown as sent then reads as blank, while for others
  // displayText() decides.
  if (cell) value.emplace(*cell);
  if (field.shownAsSent) return value ? QString::fromStdString(*value) : QString();
  return QString::fromStdString(db::displayText(field.type, value));
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns_)
    return QString::fromStdString(query_.field(section).label());
  return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

bool ResultGridModel::canFetchMore(const QModelIndex& parent) const {
  // Views may ask for more rows while they take in a change; inserting rows then would
  // interleave two changes.
  if (parent.isValid() || announcing_ || !query_.active() || query_.controlsDisabled()) return false;
  // Rows read ahead but not yet shown count as more, even once the whole result has been fetched.
  return rows_ < query_.fetchedCount() || !query_.allFetched();
}

void ResultGridModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  if (rows_ < query_.fetchedCount()) {
    showRows(kFetchBatch);
    return;
  }
  try {
    query_.fetchRows(kFetchBatch);  // tells us through rowsFetched
  } catch (const std::exception& e) { emit fetchFailed(QString::fromStdString(e.what())); }
}

void ResultGridModel::setCurrentRow(int row) { query_.moveTo(row); }

void ResultGridModel::readAheadStep() {
  QElapsedTimer clock;
  clock.start();
  try {
    while (!query_.allFetched() && clock.elapsed() < kReadAheadMilliseconds) query_.readAhead(kFetchBatch);
  } catch (const std::exception& e) {
    // Left running, the timer would repeat the failed read at each turn of the event loop.
    readAhead_.stop();
    emit fetchFailed(QString::fromStdString(e.what()));
  }
  if (query_.allFetched()) readAhead_.stop();
  emit rowsRead();
}

void ResultGridModel::resultAboutToClose() {
  readAhead_.stop();
  // The reset opens before the result goes away and stays open until resultClosed(), so the two
  // callbacks must come as a pair.
  beginReset();
}

void ResultGridModel::resultClosed() {
  rows_ = 0;
  columns_ = 0;
  endReset();
}

void ResultGridModel::resultOpened() {
  beginReset();
  columns_ = query_.fieldCount();
  rows_ = shownLimit(query_.fetchedCount());
  endReset();
  announceCurrentRow();
  startReadAhead();
}

void ResultGridModel::beginReset() {
  // Set before beginResetModel(), whose signal may lead a view to call canFetchMore().
  announcing_ = true;
  beginResetModel();
}

void ResultGridModel::endReset() {
  endResetModel();
  announcing_ = false;
}

void ResultGridModel::rowsFetched() {
  showFetchedRows();
  emit rowsRead();
}

void ResultGridModel::currentRowMoved() { announceCurrentRow(); }

void ResultGridModel::controlsEnabled() {
  // canFetchMore() refuses while controls are disabled, so this catches up: it adds the missing
  // rows, has the view reread every cell and passes on the current row.
  showFetchedRows();
  if (rows_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columns_ - 1));
  announceCurrentRow();
}

int ResultGridModel::shownLimit(std::int64_t rows) {
  // The view's rows are ints; a result beyond that shows its first 2^31 - 1 rows.
  return static_cast<int>(std::min<std::int64_t>(rows, std::numeric_limits<int>::max()));
}

void ResultGridModel::showFetchedRows() { showRows(std::numeric_limits<int>::max()); }

void ResultGridModel::showRows(int count) {
  // With 256 shown, 1000 fetched and a count of 256 this gives min(1000, 512) = 512, and rows 256
  // to 511 are inserted. Limiting count to the room left keeps the sum within int when
  // showFetchedRows() passes the maximum.
  int fetched =
      std::min(shownLimit(query_.fetchedCount()), rows_ + std::min(count, std::numeric_limits<int>::max() - rows_));
  if (fetched <= rows_) return;
  announcing_ = true;
  beginInsertRows({}, rows_, fetched - 1);
  rows_ = fetched;
  endInsertRows();
  announcing_ = false;
}

void ResultGridModel::announceCurrentRow() {
  std::int64_t current = query_.currentRow();
  if (current < 0 || current >= std::numeric_limits<int>::max()) return;
  // A walk may have moved past the rows shown, onto rows read ahead.
  if (current >= rows_) showRows(static_cast<int>(current) + 1 - rows_);
  // For row 700 with 512 shown, the step above asks for 189 more. showRows() stops at the fetched
  // rows, so a position beyond them is not announced.
  if (current < rows_) emit currentRowChanged(static_cast<int>(current));
}

}  // namespace vardelo::console
