/*
 * Shows the lines of a ValueList in a two-column grid and lets the user edit the values in place.
 * The model reads and writes the list directly, the delegate builds an editor from the row's item
 * properties, and the view decides which cell is current and when an editor opens. Typing emits
 * commitData, which leads through setModelData() to setData() and so into the list; dataChanged
 * then comes back to the open editor through setEditorData(). Changes to the lines themselves go
 * through modify(), because the view learns of a new row count only from the reset there.
 */
#include "value_list_editor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>

namespace vardelo::import {

namespace {
constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;
}  // namespace

// ---- model

int ValueListModel::rowCount(const QModelIndex& parent) const {
  // A table cell has no children, so a valid parent gives 0. With no lines, max(1, 0) makes the
  // blank row, and no line stands behind it: a row must be compared with list_.count() before it
  // is used on the list.
  return parent.isValid() ? 0 : std::max(1, list_.count());
}

int ValueListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ValueListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::AccessibleTextRole) return {};
  if (index.row() >= list_.count()) return QString();
  return index.column() == kNameColumn ? list_.name(index.row()) : list_.value(index.row());
}

bool ValueListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || index.column() != kValueColumn || index.row() >= list_.count()) return false;
  const QString text = value.toString();
  // An unchanged text counts as success but sends no dataChanged, so a commit that alters nothing
  // causes no refresh.
  if (text == list_.value(index.row())) return true;
  list_.setValue(index.row(), text);
  emit dataChanged(index, index);
  return true;
}

QVariant ValueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == kNameColumn ? QStringLiteral("Field name") : QStringLiteral("Value");
}

Qt::ItemFlags ValueListModel::flags(const QModelIndex& index) const {
  // A name cell is enabled but neither selectable nor editable. The blank row of an empty list can
  // be selected, yet gets no edit flag below, as there is no line to write to.
  if (index.column() == kNameColumn) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.row() < list_.count()) f |= Qt::ItemIsEditable;
  return f;
}

void ValueListModel::reload() {
  // The lines have already changed when this runs. The reset makes the view drop its old indexes
  // and ask for the row count and texts again.
  beginResetModel();
  endResetModel();
}

// ---- pick-list editor

PickListComboBox::PickListComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // A typed text that is not in the pick list stays a value of this row and does not become a new
  // entry.
  setInsertPolicy(QComboBox::NoInsert);
  setMaxVisibleItems(8);
  // An editable combo box completes typed text from its entries by default. As each keystroke is
  // committed, a completion would be stored without having been typed.
  setCompleter(nullptr);
}

void PickListComboBox::showPopup() {
  QComboBox::showPopup();
  // Preselect the entry equal to the current value, ignoring case, without changing it.
  const int match = findText(currentText(), Qt::MatchFixedString);
  // findText() gives -1 for a text outside the pick list; the popup then stays as the base class
  // opened it.
  if (match >= 0) view()->setCurrentIndex(model()->index(match, 0));
}

void PickListComboBox::keyPressEvent(QKeyEvent* event) {
  // Up and Down move between rows of the grid; only Alt+Down opens the list.
  const bool upDown = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down ||
                      event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
  if (upDown && !(event->modifiers() & Qt::AltModifier)) {
    // An ignored key goes on to the parent widget and so reaches the grid. The base class would
    // step through the pick list instead and change the value.
    event->ignore();
    return;
  }
  QComboBox::keyPressEvent(event);
}

// Scrolling over an open editor must not change its value, so the wheel is left to the grid.
void PickListComboBox::wheelEvent(QWheelEvent* event) { event->ignore(); }

// ---- delegate

QWidget* ValueListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  // With nullptr the view opens no editor. The row test also keeps itemProp() from being asked
  // about the blank row.
  if (index.column() != kValueColumn || index.row() >= list_.count()) return nullptr;
  const TItemProp* prop = list_.itemProp(index.row());
  // createEditor() is const, but emitting commitData needs a non-const delegate. As the context of
  // the connections it also ends them when it is deleted.
  auto* self = const_cast<ValueListDelegate*>(this);
  if (prop && !prop->PickList.isEmpty()) {
    auto* combo = new PickListComboBox(parent);
    combo->addItems(prop->PickList);
    // Read-only blocks typing here, while an entry can still be chosen from the list.
    combo->lineEdit()->setReadOnly(prop->ReadOnly);
    combo->setAccessibleName(QStringLiteral("Field type"));
    // A value chosen or typed is written into its line at once.
    connect(combo, &QComboBox::activated, self, [self, combo](int i) {
      // setModelData() takes the box's text and not its index, so the chosen entry must stand in
      // the edit field before commitData goes out.
      combo->setEditText(combo->itemText(i));
      emit self->commitData(combo);
    });
    connect(combo->lineEdit(), &QLineEdit::textEdited, self, [self, combo] { emit self->commitData(combo); });
    return combo;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFrame(false);
  edit->setReadOnly(prop && prop->ReadOnly);
  edit->setAccessibleName(QStringLiteral("Field value"));
  // textEdited comes from the user's typing and not from setText(), so a text put in by
  // setEditorData() does not start another commit.
  connect(edit, &QLineEdit::textEdited, self, [self, edit] { emit self->commitData(edit); });
  return edit;
}

void ValueListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString value = index.data(Qt::EditRole).toString();
  if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // This also runs after each committed keystroke. Setting an equal text again would send the
    // cursor to the end while the user types in the middle of a word.
    if (combo->currentText() != value) combo->setEditText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    if (edit->text() != value) edit->setText(value);
  }
}

void ValueListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<QComboBox*>(editor))
    model->setData(index, combo->currentText(), Qt::EditRole);
  else if (auto* edit = qobject_cast<QLineEdit*>(editor))
    model->setData(index, edit->text(), Qt::EditRole);
}

void ValueListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (index.column() != kValueColumn || index.row() >= list_.count()) return;
  const TItemProp* prop = list_.itemProp(index.row());
  if (!prop || prop->PickList.isEmpty()) return;
  // The drop-down mark of a pick-list row, also while the row is not being edited.
  QStyleOption arrow;
  // The mark sits in a square as wide as the row is high. With right() at 199 and a height of 24
  // it starts at 199 - 24 + 1 = 176, and the margins of 4 leave 16 by 16 pixels. The + 1 is there
  // because right() is the last pixel inside the rectangle.
  arrow.rect = QRect(option.rect.right() - option.rect.height() + 1, option.rect.top(), option.rect.height(),
                     option.rect.height())
                   .adjusted(4, 4, -4, -4);
  arrow.palette = option.palette;
  arrow.state = option.state | QStyle::State_Enabled;
  const QWidget* widget = option.widget;
  (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
}

// ---- the control

TValueListEditor::TValueListEditor(QWidget* parent) : QTableView(parent) {
  // The model and the delegate hold references to strings_, not copies, so both see a change to
  // the list at once.
  model_ = new ValueListModel(strings_, this);
  setModel(model_);
  setItemDelegate(new ValueListDelegate(strings_, this));
  setShowGrid(false);
  setWordWrap(false);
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
  // CurrentChanged opens the editor as soon as another cell becomes current, also by keyboard; the
  // other triggers open it again on the cell that is already current.
  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setTabKeyNavigation(false);
  setAccessibleName(QStringLiteral("Field list"));
}

void TValueListEditor::modify(const std::function<void(ValueList&)>& change) {
  // An open editor belongs to a line that the change may move or remove, so it is closed first.
  // What was typed is already in the list, since each keystroke is committed.
  if (state() == QAbstractItemView::EditingState && currentIndex().isValid())
    closePersistentEditor(currentIndex());
  setCurrentIndex({});
  // The destructor runs on a normal return and when an exception passes through, so the view does
  // not keep the old row count over a list changed halfway.
  struct Reload {
    ValueListModel* model;
    ~Reload() { model->reload(); }
  } reload{model_};
  change(strings_);
}

QModelIndex TValueListEditor::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  QModelIndex next = QTableView::moveCursor(cursorAction, modifiers);
  // Left or Home may lead to the name column; from the value cell of row 3, Left gives the name
  // cell of row 3 and is turned back to the value cell.
  if (next.isValid() && next.column() == kNameColumn) next = model_->index(next.row(), kValueColumn);
  return next;
}

void TValueListEditor::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Only value cells take the focus.
  if (current.isValid() && current.column() == kNameColumn) {
    // This call enters currentChanged() again with the value cell, and that run reaches the base
    // class. The return keeps the name cell from being passed on as well.
    setCurrentIndex(model_->index(current.row(), kValueColumn));
    return;
  }
  QTableView::currentChanged(current, previous);
}

}  // namespace vardelo::import

namespace vardelo::import {

void TValueListEditor::mouseReleaseEvent(QMouseEvent* event) {
  QTableView::mouseReleaseEvent(event);
  // A click on the current value cell opens its editor at once, with its drop-down button.
  const QModelIndex index = indexAt(event->position().toPoint());
  // The state test leaves an editor that is already open alone, and the flags keep the blank row
  // closed.
  if (index.isValid() && index == currentIndex() && state() != QAbstractItemView::EditingState &&
      (model_->flags(index) & Qt::ItemIsEditable))
    edit(index);
}

}  // namespace vardelo::import
