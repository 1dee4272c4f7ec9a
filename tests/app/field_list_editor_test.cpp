/*
 * Drives the field list grid with simulated mouse and key events, then checks the lines it holds,
 * its current cell and the editors it opens. Tests that need rows start from a fixture with two
 * pick-list rows, Name and Age, and one plain row. A click on a value cell opens its editor, which
 * the test finds inside the grid and types into; results are read back through fields(). Some
 * effects arrive only through Qt's event queue, so events are processed before the checks that
 * depend on them.
 */
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "app/field_list_editor.h"
#include "import/type_pick_list.h"

using vardelo::app::FieldListEditor;
using vardelo::import::FieldList;

namespace {

struct EditorFixture {
  FieldListEditor editor;
  EditorFixture() {
    editor.resize(336, 240);
    editor.modify([](FieldList& list) {
      // The lower-case spelling differs from the pick list's "VARCHAR(250)", so preselecting that
      // entry proves a match that ignores case.
      list.append("Name=varchar(250)");
      list.append("Age=VARCHAR(250)");
      // Only rows 0 and 1 get a pick list; row 2, added afterwards, has none and opens a line edit
      // instead of a combo box.
      for (int i = 0; i < 2; ++i) {
        list.rowPropertiesFor(i).pickList = vardelo::import::typePickList();
        list.rowPropertiesFor(i).readOnly = true;
      }
      list.append("plain=text");
    });
    editor.show();
    // Qt reports a focus widget only while a window is active, and some tests send keys to
    // whatever has the focus.
    QApplication::setActiveWindow(&editor);
    QApplication::processEvents();
  }
  void clickCell(int row, int column) {
    const QRect rect = editor.visualRect(editor.model()->index(row, column));
    // Aims left of the middle, clear of the cell's right end: in the 150-pixel name column, x is
    // 74 - 37 = 37.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, rect.center() - QPoint(rect.width() / 4, 0));
    QApplication::processEvents();
  }
  template <typename W>
  W* openEditor() {
    // Searches at any depth and gives null if there is no match. A combo box's inner line edit
    // matches QLineEdit too, so ask for that type only when no combo box is open.
    return editor.findChild<W*>();
  }
};

}  // namespace

TEST(FieldListEditor, GridSettings) {
  FieldListEditor editor;
  EXPECT_EQ(editor.model()->rowCount(), 1) << "an empty list shows one blank row";
  EXPECT_EQ(editor.fields().count(), 0);
  EXPECT_EQ(editor.model()->headerData(0, Qt::Horizontal).toString(), "Field name");
  EXPECT_EQ(editor.model()->headerData(1, Qt::Horizontal).toString(), "Value");
  EXPECT_FALSE(editor.showGrid());
  EXPECT_EQ(editor.columnWidth(0), 150);
  editor.resize(500, 200);
  editor.show();
  QApplication::processEvents();
  EXPECT_EQ(editor.columnWidth(0), 150) << "the name column keeps its width";
  // 186 is what a 336-pixel grid, the fixture's width, leaves beside the name column (336 - 150);
  // at 500 pixels the value column must exceed it.
  EXPECT_GT(editor.columnWidth(1), 186) << "the value column takes the rest";
  // A name longer than its column is cut in the middle, and whole in its hint.
  EXPECT_EQ(editor.textElideMode(), Qt::ElideMiddle);
  const QString longName = QString("Quarterly revenue before adjustments, region ").repeated(2) + "North";
  editor.modify([&](vardelo::import::FieldList& list) { list.setText(longName + "=VARCHAR(250)\r\n"); });
  EXPECT_EQ(editor.model()->index(0, 0).data(Qt::ToolTipRole).toString(), longName);
}

TEST(FieldListEditor, ChoosingFromTheDropDownSetsAReadOnlyValue) {
  EditorFixture f;
  f.clickCell(0, 1);
  auto* combo = f.openEditor<QComboBox>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->maxVisibleItems(), 8);
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  QApplication::processEvents();
  QAbstractItemView* popup = combo->view();
  ASSERT_TRUE(popup->isVisible());
  // "varchar(250)" preselects "VARCHAR(250)", ignoring case.
  EXPECT_EQ(popup->currentIndex().data().toString(), "VARCHAR(250)");
  // The row is looked up by its text, so the test holds wherever "INTEGER" stands, as long as the
  // popup keeps the pick list's order.
  popup->setCurrentIndex(popup->model()->index(vardelo::import::typePickList().indexOf("INTEGER"), 0));
  QTest::keyClick(popup, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(f.editor.fields().valueOf("Name"), "INTEGER") << "written into the line at once";
  EXPECT_EQ(f.editor.fields().text(), "Name=INTEGER\r\nAge=VARCHAR(250)\r\nplain=text\r\n");
}

TEST(FieldListEditor, TypingDeletingPastingAndCuttingInAReadOnlyValueAreRefused) {
  EditorFixture f;
  f.clickCell(1, 1);
  auto* combo = f.openEditor<QComboBox>();
  ASSERT_NE(combo, nullptr);
  QApplication::clipboard()->setText("pasted");
  QWidget* target = combo->lineEdit();
  QTest::keyClicks(target, "abc");
  QTest::keyClick(target, Qt::Key_Backspace);
  QTest::keyClick(target, Qt::Key_Delete);
  // With everything selected, a cut or paste that got through would remove or replace the whole
  // type.
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_X, Qt::ControlModifier);
  QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
  // Return would commit whatever the editor holds, so a change shown only in the editor would
  // reach the list and fail the check.
  QTest::keyClick(target, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(f.editor.fields().valueOf("Age"), "VARCHAR(250)");
}

TEST(FieldListEditor, APlainRowTakesAnyTextAtOnce) {
  EditorFixture f;
  f.clickCell(2, 1);
  auto* edit = f.openEditor<QLineEdit>();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "DECIMAL(10,2)");
  // Checked with no Return and no event processing: each keystroke must already have reached the
  // list.
  EXPECT_EQ(f.editor.fields().valueOf("plain"), "DECIMAL(10,2)");
}

// A name is edited only on purpose, by F2 or a double click; a click or typing never open it.
TEST(FieldListEditor, ANameIsEditedByF2OrADoubleClick) {
  EditorFixture f;
  f.clickCell(1, 0);
  EXPECT_EQ(f.editor.currentIndex(), f.editor.model()->index(1, 0));
  QTest::keyClick(&f.editor, Qt::Key_X);
  EXPECT_EQ(f.openEditor<QLineEdit>(), nullptr) << "typing does not open a name";
  EXPECT_EQ(f.editor.fields().name(1), "Age");

  QTest::keyClick(&f.editor, Qt::Key_F2);
  auto* edit = f.openEditor<QLineEdit>();
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "Years=old");
  EXPECT_EQ(f.editor.fields().name(1), "Age") << "written when the editor closes";
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();  // the grid commits after the editor has seen the key
  EXPECT_EQ(f.editor.fields().name(1), "Years=old") << "the name whole, with its \"=\"";
  // Splitting the line again at its first "=" would give the name "Years" and the value
  // "old=VARCHAR(250)".
  EXPECT_EQ(f.editor.fields().value(1), "VARCHAR(250)");

  const QRect rect = f.editor.visualRect(f.editor.model()->index(0, 0));
  QTest::mouseDClick(f.editor.viewport(), Qt::LeftButton, {}, rect.center());
  ASSERT_NE(f.openEditor<QLineEdit>(), nullptr);
  QTest::keyClick(f.openEditor<QLineEdit>(), Qt::Key_Escape);
  EXPECT_EQ(f.editor.fields().name(0), "Name");
}

// A type row is a pick list that can also be typed into. The keyboard never changes a type
// unasked: Up and Down move between rows (in either column), typing replaces the text, Alt+Down
// or F4 opens the list; Shift+F10, the menu key and a right click over the open editor all
// ask for the field list's menu, not the editor's.
TEST(FieldListEditor, TheKeyboardChangesATypeOnlyWhenAsked) {
  EditorFixture f;
  f.editor.modify([](FieldList& list) { list.rowPropertiesFor(0).readOnly = false; });
  int menus = 0;
  QObject::connect(&f.editor, &QWidget::customContextMenuRequested, [&] { ++menus; });
  f.editor.setContextMenuPolicy(Qt::CustomContextMenu);
  f.clickCell(0, 1);
  // Asks for the editor of this very cell, since a search by type could return one left over from
  // another row.
  auto* combo = qobject_cast<QComboBox*>(f.editor.indexWidget(f.editor.model()->index(0, 1)));
  ASSERT_NE(combo, nullptr);
  // Five presses are more than the two rows below, so the move must stop at row 2 and not wrap
  // round.
  for (int i = 0; i < 5; ++i) QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(f.editor.currentIndex(), f.editor.model()->index(2, 1)) << "Down moves to the next rows";
  EXPECT_EQ(f.editor.fields().valueOf("Name"), "varchar(250)");
  EXPECT_EQ(f.editor.fields().valueOf("Age"), "VARCHAR(250)");
  // Moving to another row changes which editor is open, so each Up goes to the widget that has the
  // focus by then.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  EXPECT_EQ(f.editor.currentIndex(), f.editor.model()->index(0, 1));

  combo = qobject_cast<QComboBox*>(f.editor.indexWidget(f.editor.model()->index(0, 1)));
  ASSERT_NE(combo, nullptr);
  // Nothing is selected by hand here: the editor itself must let the first key replace
  // "varchar(250)".
  QTest::keyClicks(combo->lineEdit(), "DECIMAL(10,2)");
  EXPECT_EQ(f.editor.fields().valueOf("Name"), "DECIMAL(10,2)") << "typed text replaces the type";
  EXPECT_EQ(f.editor.fields().valueOf("Age"), "VARCHAR(250)");

  QTest::keyClick(combo, Qt::Key_F4);
  EXPECT_TRUE(combo->view()->isVisible()) << "F4 opens the list";
  // Closed again so that the next visibility check can only be met by Alt+Down.
  combo->hidePopup();
  QTest::keyClick(combo, Qt::Key_Down, Qt::AltModifier);
  EXPECT_TRUE(combo->view()->isVisible()) << "Alt+Down opens the list";
  combo->hidePopup();

  QTest::keyClick(combo->lineEdit(), Qt::Key_F10, Qt::ShiftModifier);
  QTest::keyClick(combo->lineEdit(), Qt::Key_Menu);
  QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(2, 2), combo->lineEdit()->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(combo->lineEdit(), &rightClick);
  // One request for each of the two keys and the right click; a request raised twice would also
  // fail.
  EXPECT_EQ(menus, 3);
  f.clickCell(0, 0);
  EXPECT_EQ(f.editor.currentIndex(), f.editor.model()->index(0, 0));
  QTest::keyClick(&f.editor, Qt::Key_Down);
  EXPECT_EQ(f.editor.currentIndex(), f.editor.model()->index(1, 0)) << "the name column moves down as well";
  EXPECT_EQ(f.editor.fields().name(1), "Age");
}

// An editor the grid has already let go (its popup was still open when the current row
// moved) writes into its own row, never into the row the grid moved to.
TEST(FieldListEditor, AnEditorLetGoWritesOnlyIntoItsOwnRow) {
  // Static because a message handler is a plain function pointer, so the lambda cannot capture a
  // local; it is cleared because it outlives a repeated run.
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings << text;
      });
  EditorFixture f;
  f.clickCell(0, 1);
  // A QPointer turns null when its object is deleted, which lets the test confirm that the closed
  // editor still exists before using it.
  QPointer<QComboBox> first = f.openEditor<QComboBox>();
  ASSERT_NE(first, nullptr);
  f.editor.setCurrentIndex(f.editor.model()->index(1, 1));  // the first editor is closed, not yet deleted
  ASSERT_FALSE(first.isNull());
  // Stands in for a choice made in the old popup while row 1 is already current.
  emit first->activated(vardelo::import::typePickList().indexOf("DOUBLE"));
  // Runs before the old handler returns, so warnings raised by queued events are collected too.
  QApplication::processEvents();
  qInstallMessageHandler(previous);
  EXPECT_EQ(f.editor.fields().valueOf("Name"), "DOUBLE");
  EXPECT_EQ(f.editor.fields().valueOf("Age"), "VARCHAR(250)");
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}
