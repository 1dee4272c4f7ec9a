#pragma once
// The read-only result grid's model over the query object: one column per field titled with
// its name. The view gets rows as it scrolls to them; behind it, while the event loop is
// idle, the rest of the result is read from the server in small steps, because a server
// that cannot send for net_write_timeout drops the connection.

#include <QAbstractTableModel>
#include <QTimer>

#include "db/query.h"

namespace vardelo::console {

class ResultGridModel : public QAbstractTableModel, private db::QueryObserver {
  Q_OBJECT
 public:
  explicit ResultGridModel(db::Query& query, QObject* parent = nullptr);
  ~ResultGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Rows added to the view at a time when it reaches the end of those shown.
  static constexpr int kFetchBatch = 256;
  // Longest stretch of reading ahead before the event loop runs again.
  static constexpr int kReadAheadMilliseconds = 10;

 public slots:
  // The view's current row becomes the query's current row.
  void setCurrentRow(int row);

 signals:
  // The query's current row moved (or the display was resumed): the view follows it.
  void currentRowChanged(int row);
  // Reading more rows failed; the text is the user's message.
  void fetchFailed(const QString& message);
  // More of the result was read (as the grid is scrolled, or ahead of it).
  void rowsRead();

 private:
  void resultAboutToClose() override;
  void resultClosed() override;
  void resultOpened() override;
  void rowsFetched() override;
  void currentRowMoved() override;
  void controlsEnabled() override;
  void showFetchedRows();
  void showRows(int count);
  void readAheadStep();
  void startReadAhead();
  void beginReset();
  void endReset();
  static int shownLimit(std::int64_t rows);
  void announceCurrentRow();

  db::Query& query_;
  int rows_ = 0;
  int columns_ = 0;
  bool announcing_ = false;
  QTimer readAhead_;
};

}  // namespace vardelo::console
