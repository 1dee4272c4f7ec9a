#pragma once
// The read-only result grid's model over the query object: one column per field titled with
// its name, rows read from the server as the view scrolls to them.

#include <QAbstractTableModel>

#include "read_only_query.h"

namespace vardelo::console {

class ResultGridModel : public QAbstractTableModel, private db::QueryObserver {
  Q_OBJECT
 public:
  explicit ResultGridModel(db::TZReadOnlyQuery& query, QObject* parent = nullptr);
  ~ResultGridModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Rows asked of the server at a time when the view reaches the end of those shown.
  static constexpr int kFetchBatch = 256;

 public slots:
  // The view's current row becomes the query's current row.
  void setCurrentRow(int row);

 signals:
  // The query's current row moved (or the display was resumed): the view follows it.
  void currentRowChanged(int row);
  // Reading more rows failed; the text is the user's message.
  void fetchFailed(const QString& message);

 private:
  void resultAboutToClose() override;
  void resultClosed() override;
  void resultOpened() override;
  void rowsFetched() override;
  void currentRowMoved() override;
  void controlsEnabled() override;
  void showFetchedRows();
  void beginReset();
  void endReset();
  static int shownLimit(std::int64_t rows);
  void announceCurrentRow();

  db::TZReadOnlyQuery& query_;
  int rows_ = 0;
  int columns_ = 0;
  bool announcing_ = false;
};

}  // namespace vardelo::console
