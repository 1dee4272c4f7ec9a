#include "app/field_list_editor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace vardelo::app {

using import::FieldList;
using import::RowProperties;

namespace {
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
}  // namespace

// ---- model

int FieldListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max(1, list_.count());
}

int FieldListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FieldListModel::data(const QModelIndex& index, int role) const {
  // A long name or type is cut in its middle to fit its column: the hint shows it whole.
  if (role == Qt::ToolTipRole && index.row() < list_.count())
    return index.column() == kNameColumn ? list_.name(index.row()) : list_.value(index.row());
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
  if (index.row() >= list_.count()) return QString();
  return index.column() == kNameColumn ? list_.name(index.row()) : list_.value(index.row());
}

bool FieldListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.row() >= list_.count()) return false;
  const QString text = value.toString();
  const bool isName = index.column() == kNameColumn;
  if (text == (isName ? list_.name(index.row()) : list_.value(index.row()))) return true;
  if (isName) list_.setName(index.row(), text);
  else list_.setValue(index.row(), text);
  emit dataChanged(index, index);
  return true;
}

QVariant FieldListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kNameColumn ? QStringLiteral("Field name") : QStringLiteral("Value");
}

Qt::ItemFlags FieldListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.row() < list_.count()) f |= Qt::ItemIsEditable;
  return f;
}

void FieldListModel::reload() {
  beginResetModel();
  endResetModel();
}

// ---- pick-list editor

PickListComboBox::PickListComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(8);
  setCompleter(nullptr);
}

void PickListComboBox::showPopup() {
  QComboBox::showPopup();
  // Preselect the entry equal to the current value, ignoring case, without changing it.
  const int match = findText(currentText(), Qt::MatchFixedString);
  if (match >= 0) view()->setCurrentIndex(model()->index(match, 0));
}

void PickListComboBox::keyPressEvent(QKeyEvent* event) {
  // Up, Down, Page Up and Page Down go on to the grid, which moves between rows: stepping
  // through the list would change the type unasked. Alt+Down and F4 open the list.
  const bool upDown = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
  if (page || (upDown && !(event->modifiers() & Qt::AltModifier))) {
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

void PickListComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---- delegate

QWidget* FieldListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (index.row() >= list_.count()) return nullptr;
  if (index.column() == kNameColumn) {
    // A name is written when the editor closes: a half-typed name must not take another
    // row's type through the lookup by name.
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setAccessibleName(QStringLiteral("Field name"));
    // A right click or the menu key over an editor opens the field list's menu, not the
    // editor's: its Paste would put the whole clipboard into one cell.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
  }
  const RowProperties* prop = list_.rowProperties(index.row());
  // A value chosen or typed is written into its own line at once. The editor's row is kept
  // with it: an editor that the grid has already let go (a popup still open while the
  // current row moved) must not write through the grid's idea of the current editor.
  const QPersistentModelIndex row(index);
  QPointer<QAbstractItemModel> model(const_cast<QAbstractItemModel*>(index.model()));
  auto write = [row, model](const QString& text) {
    if (model && row.isValid()) model->setData(row, text, Qt::EditRole);
  };
  if (prop && !prop->pickList.isEmpty()) {
    auto* combo = new PickListComboBox(parent);
    combo->addItems(prop->pickList);
    combo->lineEdit()->setReadOnly(prop->readOnly);
    combo->setAccessibleName(QStringLiteral("Field type"));
    combo->setContextMenuPolicy(Qt::NoContextMenu);
    combo->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    connect(combo, &QComboBox::activated, combo, [combo, write](int i) {
      combo->setEditText(combo->itemText(i));
      write(combo->itemText(i));
    });
    connect(combo->lineEdit(), &QLineEdit::textEdited, combo, write);
    return combo;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  edit->setReadOnly(prop && prop->readOnly);
  edit->setAccessibleName(QStringLiteral("Field value"));
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  connect(edit, &QLineEdit::textEdited, edit, write);
  return edit;
}

void FieldListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString value = index.data(Qt::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    if (combo->currentText() != value) {
      // The list opens at the entry the value names, ignoring case.
      combo->setCurrentIndex(combo->findText(value, Qt::MatchFixedString));
      combo->setEditText(value);
      // Typing into a cell just opened replaces its text rather than adding to it.
      combo->lineEdit()->selectAll();
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    if (edit->text() != value) {
      edit->setText(value);
      edit->selectAll();
    }
  }
}

void FieldListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor)) model->setData(index, combo->currentText(), Qt::EditRole);
  else if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
}

void FieldListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != kValueColumn || index.row() >= list_.count()) return;
  const RowProperties* prop = list_.rowProperties(index.row());
  if (!prop || prop->pickList.isEmpty()) return;
  // The drop-down mark of a pick-list row, also while the row is not being edited.
  QStyleOption arrow;
  arrow.rect = QRect(option.rect.right() - option.rect.height() + 1, option.rect.top(), option.rect.height(),
                     option.rect.height())
                   .adjusted(4, 4, -4, -4);
  arrow.palette = option.palette;
  arrow.state = option.state | QStyle::State_Enabled;
  const QWidget* widget = option.widget;
  (widget ? widget->style() : QApplication::style())
      ->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
}

// ---- the control

FieldListEditor::FieldListEditor(QWidget* parent) : QTableView(parent) {
  model_ = new FieldListModel(fields_, this);
  setModel(model_);
  setItemDelegate(new FieldListDelegate(fields_, this));
  setShowGrid(false);
  setWordWrap(false);
  // The start and end of a long name tell columns apart better than its start alone.
  setTextElideMode(Qt::ElideMiddle);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  setColumnWidth(kNameColumn, 150);
  setColumnWidth(kValueColumn, 186);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(false);
  setAccessibleName(QStringLiteral("Field list"));
}

void FieldListEditor::modify(const std::function<void(FieldList&)>& change) {
  if (state() == QAbstractItemView::EditingState && currentIndex().isValid()) closePersistentEditor(currentIndex());
  setCurrentIndex({});
  struct Reload {
    FieldListModel* model;
    ~Reload() { model->reload(); }
  } reload{model_};
  change(fields_);
}

QModelIndex FieldListEditor::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  // Up and Down move between rows in the column they are in.
  return QTableView::moveCursor(cursorAction, modifiers);
}

void FieldListEditor::keyPressEvent(QKeyEvent* event) {
  // Shift+F10 and the menu key open the field list's menu at the current cell, also from an
  // open editor, whose keys that it does not take come here.
  if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    const QRect cell = visualRect(currentIndex());
    emit customContextMenuRequested(cell.isValid() ? cell.center() : viewport()->rect().center());
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

bool FieldListEditor::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // A name is edited only on purpose (F2 or a double click), never by moving onto it or
  // typing past it.
  if (index.column() == kNameColumn && trigger != EditKeyPressed && trigger != DoubleClicked &&
      trigger != AllEditTriggers)
    return false;
  return QTableView::edit(index, trigger, event);
}

}  // namespace vardelo::app

namespace vardelo::app {

void FieldListEditor::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  // A click on the current value cell opens its editor at once, with its drop-down button.
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid() && index.column() == kValueColumn && index == currentIndex() &&
      state() != QAbstractItemView::EditingState && (model_->flags(index) & Qt::ItemIsEditable))
    edit(index);
}

}  // namespace vardelo::app
