#pragma once
// The field list control: a two-column grid ("Field name", "Value") over a FieldList. Names
// are edited by F2 or a double click; values are edited in place, through a drop-down where
// the row has a pick list, and not at all by typing where the row is read-only.

#include <QAbstractTableModel>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "import/field_list.h"

namespace vardelo::app {

using import::FieldList;
using import::RowProperties;

class FieldListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit FieldListModel(FieldList& list, QObject* parent = nullptr) : QAbstractTableModel(parent), list_(list) {}
  // An empty list still shows one blank row, which is not a line of the list.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void reload();

 private:
  FieldList& list_;
};

// The drop-down editor of a pick-list row.
class PickListComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit PickListComboBox(QWidget* parent = nullptr);
  void showPopup() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};

class FieldListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit FieldListDelegate(const FieldList& list, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), list_(list) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const FieldList& list_;
};

class FieldListEditor : public QTableView {
  Q_OBJECT
 public:
  explicit FieldListEditor(QWidget* parent = nullptr);

  const FieldList& fields() const { return fields_; }
  // Changes the lines through change and shows the result, also when change throws.
  void modify(const std::function<void(FieldList&)>& change);
  using QTableView::edit;

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  FieldList fields_;
  FieldListModel* model_;
};

}  // namespace vardelo::app
