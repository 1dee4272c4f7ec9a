#pragma once
// The field list control: a two-column grid ("Field name", "Value") over a ValueList. Names
// are never edited; values are edited in place, through a drop-down where the row has a
// pick list, and not at all by typing where the row is read-only.

#include <QAbstractTableModel>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "value_list.h"

namespace vardelo::import {

class ValueListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ValueListModel(ValueList& list, QObject* parent = nullptr) : QAbstractTableModel(parent), list_(list) {}
  // An empty list still shows one blank row, which is not a line of the list.
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void reload();

 private:
  ValueList& list_;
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

class ValueListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ValueListDelegate(const ValueList& list, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), list_(list) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const ValueList& list_;
};

class TValueListEditor : public QTableView {
  Q_OBJECT
 public:
  explicit TValueListEditor(QWidget* parent = nullptr);

  const ValueList& Strings() const { return strings_; }
  // Changes the lines through change and shows the result, also when change throws.
  void modify(const std::function<void(ValueList&)>& change);

 protected:
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ValueList strings_;
  ValueListModel* model_;
};

}  // namespace vardelo::import
