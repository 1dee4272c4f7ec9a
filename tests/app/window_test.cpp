/*
 * Drives the real main window, its about window and the status panel, and checks their texts,
 * sizes, focus order and drag behaviour. Each window test builds its own WindowFixture, so it
 * starts from an empty program folder, scripted dialogs and a window already shown. The window
 * puts its questions to ScriptedDialogs, so a file answer or modal handler has to be in place
 * before the click that needs it. Layout and workbook reading continue in the event loop, so tests
 * process events or wait before they read geometry or results.
 */
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitterHandle>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "app/about_window.h"
#include "app/field_list_editor.h"
#include "app/icon_button.h"
#include "app/connection_group.h"
#include "app/main_window.h"
#include "app/panel_splitter.h"
#include "app/status_panel.h"
#include "scripted_dialogs.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;

namespace {

// The member order matters: members are destroyed in reverse, so the form goes first, while the
// folder and the dialogs it was given pointers and paths to still exist. A test may also reset the
// form early and then look at what the dialogs recorded.
struct WindowFixture {
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> form;
  WindowFixture() {
    form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&dialogs, programDir.path()});
    form->show();
    // Showing the window only queues part of the layout work; without this pass the tests could
    // read geometry from before the layout settled.
    QApplication::processEvents();
  }
};

QString screenshotDir() {
  const QString dir = QStringLiteral(VARDELO_BINARY_DIR "/screenshots");
  // mkpath also succeeds when the folder is already there, so each test can ask for the path
  // without caring which ran first.
  QDir().mkpath(dir);
  return dir;
}

// Walks Qt's focus chain, a ring that also holds labels, containers and other widgets Tab never
// stops at, and returns the first enabled one that takes Tab. The walk ends when it comes round to
// the start, and null then means there is no other stop. Visibility is not looked at.
QWidget* nextTabStop(QWidget* from) {
  for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) return w;
  return nullptr;
}

// Inside an item view or a choice box's list: parts of a control with a name of its own.
bool insideItemView(const QWidget* widget) {
  // The view test leaves out the widget itself, and the choice box test looks at the parent, so a
  // table or a choice box on its own gives false. The viewport of a table gives true through the
  // table, and the popup list of a choice box through the box.
  for (const QWidget* p = widget; p; p = p->parentWidget())
    if ((p != widget && qobject_cast<const QAbstractItemView*>(p)) || qobject_cast<const QComboBox*>(p->parentWidget()))
      return true;
  return false;
}

}  // namespace

TEST(MainWindow, StartsWithItsControlsAndSettings) {
  WindowFixture f;
  MainWindow& w = *f.form;
  EXPECT_EQ(w.pages->tabPosition(), QTabWidget::South);
  EXPECT_EQ(w.pages->currentWidget(), w.importPage);
  EXPECT_EQ(w.pages->tabText(0), "Select .xls");
  EXPECT_EQ(w.pages->tabText(1), "Run SQL");
  EXPECT_EQ(w.workbookGroup->title(), "Excel file");
  EXPECT_EQ(w.fieldGroup->title(), "Cell type");
  EXPECT_EQ(w.connectGroup->title(), "MySQL connect");
  EXPECT_EQ(w.sqlGroup->title(), "SQL command ");
  // The three groups stack from the top: fixed, filling, fixed.
  EXPECT_LT(w.workbookGroup->geometry().bottom(), w.fieldGroup->geometry().top());
  EXPECT_LT(w.fieldGroup->geometry().bottom(), w.connectGroup->geometry().top());
  EXPECT_EQ(w.workbookGroup->height(), 211);
  EXPECT_EQ(w.connectGroup->height(), 143);
  EXPECT_EQ(w.statusStrip->height(), 19);
  EXPECT_EQ(w.statusPanel->width(), 153);
  // A long count widens the panel rather than being cut; an empty one gives the width back.
  const QString longCount = " Record append: 1234567 of 1000000";
  w.statusPanel->setText(longCount);
  // The new width arrives with a later layout pass, so the check polls while events run. It
  // compares with the contents rectangle, since the frame takes part of the panel's width.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return w.statusPanel->contentsRect().width() > w.statusPanel->fontMetrics().horizontalAdvance(longCount); },
      1000));
  w.statusPanel->clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.statusPanel->width() == 153; }, 1000));
  EXPECT_TRUE(w.statusPanel->text().isEmpty());
  EXPECT_EQ(w.progressBar->value(), 0);
  EXPECT_EQ(w.progressBar->maximum(), 100);

  // The program folder is new and empty, so there is no main.ini in it to read and these are the
  // starting values, not remembered ones.
  EXPECT_EQ(w.hostEdit->text(), "localhost");
  EXPECT_EQ(w.databaseEdit->text(), "test");
  EXPECT_EQ(w.userEdit->text(), "root");
  EXPECT_EQ(w.passwordEdit->text(), "");
  EXPECT_EQ(w.passwordEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w.tlsCombo->currentText(), "If the server offers it");
  EXPECT_EQ(w.tlsCombo->accessibleName(), "Secure connection");
  EXPECT_TRUE(w.cellTitleCheck->isChecked());
  EXPECT_TRUE(w.cellTitleCheck->isEnabled());
  EXPECT_FALSE(w.convertButton->isEnabled());
  EXPECT_EQ(w.cellTitleCheck->toolTip(), "The cell has a title");
  // Hints name the shortcuts; the accessible names are the plain captions.
  EXPECT_EQ(w.browseButton->toolTip(), "Browse (Ctrl+O)");
  EXPECT_EQ(w.convertButton->toolTip(), "Convert to MySQL (Ctrl+Enter)");
  EXPECT_EQ(w.cancelButton->toolTip(), "Cancel (Esc)");
  EXPECT_EQ(w.aboutButton->toolTip(), "About");
  EXPECT_EQ(w.convertButton->accessibleName(), "Convert to MySQL");
  for (auto* b : {w.browseButton, w.convertButton, w.cancelButton, w.aboutButton})
    EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(w.runButton->text(), "Run");
  EXPECT_EQ(w.executeButton->text(), "Execute");
  EXPECT_EQ(w.exportAction->text(), "Export to Excel");
  EXPECT_EQ(w.copyFieldsAction->text(), "Copy to Clipboard");
  EXPECT_EQ(w.pasteFieldsAction->text(), "Paste from Clipboard");
  EXPECT_EQ(w.openDialogFolder, f.programDir.path());
  EXPECT_FALSE(w.cancelFlag());

  EXPECT_EQ(w.ifExistsCombo->currentText(), "Replace it");
  EXPECT_EQ(w.sheetCombo->count(), 0);
  EXPECT_TRUE(w.tableEdit->text().isEmpty());
  // Tab order: the screen's, top to bottom and left to right.
  const QList<QWidget*> screenOrder = {w.fileEdit,      w.browseButton,  w.sheetCombo,  w.tableEdit,
                                       w.ifExistsCombo, w.cellTitleCheck, w.convertButton, w.cancelButton,
                                       w.aboutButton,   w.fieldList,     w.hostEdit,    w.databaseEdit,
                                       w.userEdit,      w.passwordEdit,  w.tlsCombo,    w.connectionMoreButton};
  // Pairs each enabled control with the next enabled one in the list. Convert and Cancel are off
  // at this point, so cellTitleCheck at index 5 skips 6 and 7 and must lead to aboutButton at 8.
  for (int i = 0; i + 1 < screenOrder.size(); ++i) {
    if (!screenOrder[i]->isEnabled()) continue;
    int next = i + 1;
    while (next < screenOrder.size() && !screenOrder[next]->isEnabled()) ++next;  // Convert, before Browse
    EXPECT_EQ(nextTabStop(screenOrder[i]), screenOrder[next]) << screenOrder[i]->objectName().toStdString();
  }
}

TEST(MainWindow, EveryControlHasAnAccessibleName) {
  WindowFixture f;
  // The search is recursive and takes in the page that is not in front, so the console's controls
  // are checked as well.
  for (QWidget* widget : f.form->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                         qobject_cast<QProgressBar*>(widget) || qobject_cast<vardelo::app::LinkLabel*>(widget) ||
                         qobject_cast<QComboBox*>(widget);
    if (!control || insideItemView(widget)) continue;
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    // The condition groups as (name empty and is a button) ? caption : name. A button with a
    // caption may therefore do without an accessible name, while an icon button, an edit or a list
    // has to have one set.
    const QString name = widget->accessibleName().isEmpty() && button ? button->text() : widget->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
}

TEST(MainWindow, ResizeRulesOnTheRealWindow) {
  WindowFixture f;
  MainWindow& w = *f.form;
  w.pages->setCurrentWidget(w.consolePage);
  // Qt holds a resize to the window's minimum size, so asking for 300 ends at 390 or more and the
  // panel keeps its 240. Applied to 300 itself, the resize rule would have cut the panel to 200.
  w.resize(364, 300);
  QApplication::processEvents();
  EXPECT_GE(w.height(), 390);
  EXPECT_GE(w.width(), 360);
  // The panel itself, not only the height the window asked for.
  EXPECT_EQ(w.sqlPanel->height(), 240);

  // Above the window's own minimum, which the import page sets.
  const int asked = w.minimumHeight() + 100;
  // The window is first made tall enough for the big panel, then shrunk. With a minimum height of
  // 500, asked is 600 and the panel 550; the panel needs 550 + 90 = 640, so at 600 the rule sets
  // it to 600 - 100 = 500.
  w.resize(600, asked + 300);
  w.setSqlPanelHeight(asked - 50);
  w.resize(600, asked);
  QApplication::processEvents();
  EXPECT_EQ(w.sqlPanel->height(), asked - 100);
}

// At its smallest the window still shows every control of the import page whole; Cancel is
// there but off while nothing runs.
TEST(MainWindow, AtItsMinimumSizeEveryControlIsWhole) {
  WindowFixture f;
  MainWindow& w = *f.form;
  w.resize(1, 1);
  QApplication::processEvents();
  // Asking for 1x1 lands on the minimum size. Were the window any larger here, the checks below
  // would prove nothing about the smallest one.
  EXPECT_EQ(w.size(), w.minimumSize());
  const QRect window = w.rect();
  for (QWidget* widget : w.importPage->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget);
    if (!control || !widget->isVisibleTo(&w) || insideItemView(widget)) continue;
    // A widget's own position is relative to its parent, and the controls sit at different depths,
    // so each is mapped to window coordinates before the comparison.
    const QRect inWindow(widget->mapTo(&w, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(window.contains(inWindow)) << widget->objectName().toStdString() << " at "
                                           << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
                                           << inWindow.height() << " in " << window.width() << "x" << window.height();
  }
  EXPECT_FALSE(w.cancelButton->isEnabled());
}

TEST(MainWindow, SplitterRefusesToCollapseThePanel) {
  WindowFixture f;
  MainWindow& w = *f.form;
  w.pages->setCurrentWidget(w.consolePage);
  w.resize(500, 700);
  QApplication::processEvents();
  // Handle 1 is the one between the first and second pane; Qt keeps handle 0 hidden, as nothing
  // lies before the first pane.
  QSplitterHandle* handle = w.sqlSplitter->handle(1);
  ASSERT_NE(handle, nullptr);
  const QPoint start = handle->rect().center();
  // One whole drag: press, a single move by dy, release. The points are in the handle's own
  // coordinates, so the same start works again after the handle has moved. The move event names no
  // button as its cause but has the left one held, as in a real drag.
  auto dragBy = [&](int dy) {
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy)),
                     handle->mapToGlobal(QPointF(start + QPoint(0, dy))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
  };
  dragBy(-130);  // 240 - 130 = 110: refused
  EXPECT_EQ(w.sqlPanelHeight(), 240);
  dragBy(-129);  // 111: accepted
  EXPECT_EQ(w.sqlPanelHeight(), 111);
  dragBy(-500);  // held at the pane minimum of 100, which the rule refuses
  EXPECT_EQ(w.sqlPanelHeight(), 111);
  // Starts from the 111 that the refused drag left behind: 111 + 100 = 211. A refused drag must
  // not shift where the next one begins.
  dragBy(100);
  EXPECT_EQ(w.sqlPanelHeight(), 211);
}

TEST(MainWindow, AboutOpensModallyAndClosesAndTheWindowShutsDown) {
  WindowFixture f;
  bool checked = false;
  // Has to be set before the About button is clicked, because the checks run while the dialog is
  // up. The checked flag, tested after the click, catches the case where this handler was never
  // called and its expectations were silently skipped.
  f.dialogs.onModal = [&](QDialog& dialog) {
    auto& about = static_cast<vardelo::app::AboutWindow&>(dialog);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(297, 338));
    EXPECT_EQ(about.titleLabel->text(), "Vardelo conversion util");
    EXPECT_EQ(about.versionLabel->text(), "Version 1.1");
    // Every library the program links, each with its licence, a line of its own.
    const QStringList credits = {"Qt (LGPL-3.0)",
                                 "MariaDB Connector/C (LGPL-2.0 or later)",
                                 "libgsf (LGPL-2.1)",
                                 "expat (MIT)",
                                 "libxlsxwriter (BSD-2-Clause)",
                                 "QtKeychain (BSD-2-Clause)"};
    EXPECT_EQ(about.thanksToLabel->text().split('\n'), credits);
    EXPECT_EQ(about.webLinkLabel->text(), "/usr/share/doc");
    // The fixed-size panel shows each caption whole, one below the other.
    const QRect panel = about.framePanel->contentsRect();
    const QList<QLabel*> captions = {about.titleLabel,  about.versionLabel,  about.noticeLabel,
                                     about.thanksLabel, about.thanksToLabel, about.webLinkLabel};
    for (qsizetype i = 0; i < captions.size(); ++i) {
      const QRect shown = captions[i]->geometry();
      EXPECT_TRUE(panel.contains(shown)) << captions[i]->objectName().toStdString();
      // A caption can lie inside the panel and still be cut, so its height is also held against
      // what its text asks for.
      EXPECT_GE(shown.height(), captions[i]->sizeHint().height()) << captions[i]->objectName().toStdString();
      if (i > 0) {
        EXPECT_GT(shown.top(), captions[i - 1]->geometry().bottom()) << captions[i]->objectName().toStdString();
      }
    }
    // Focus is given through events, so they are processed before the button is asked whether it
    // has it.
    QApplication::processEvents();
    EXPECT_TRUE(about.okButton->hasFocus());
    about.grab().save(screenshotDir() + "/about.png");
    checked = true;
    // Comes last because it closes the dialog that the checks above read.
    QTest::mouseClick(about.okButton, Qt::LeftButton);
  };
  QTest::mouseClick(f.form->aboutButton, Qt::LeftButton);
  EXPECT_EQ(f.dialogs.modalCount, 1);
  EXPECT_TRUE(checked);
  // Closing only hides the about window; the form still holds it, so it can be asked here.
  EXPECT_FALSE(f.form->aboutWindow->isVisible());
  f.form.reset();  // shut-down runs the destruction handler; nothing is shown
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(MainWindow, Screenshots) {
  WindowFixture f;
  f.form->grab().save(screenshotDir() + "/main-select.png");
  // Queued before the click, since Browse takes its file from this list instead of showing a
  // dialog.
  f.dialogs.fileAnswers.push_back(QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/run_values.xls"));
  QTest::mouseClick(f.form->browseButton, Qt::LeftButton);
  // The click returns while the workbook may still be being read; the picture of the loaded window
  // needs the reading finished.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.form->workbookReading(); }, 60000));
  // The longest choice, shown whole.
  f.form->ifExistsCombo->setCurrentText("Empty it and add the rows");
  // Reading the text back shows that the choice exists: a choice box that is not editable ignores
  // a text it has no entry for, and the width check would then measure a shorter one.
  EXPECT_EQ(f.form->ifExistsCombo->currentText(), "Empty it and add the rows");
  EXPECT_LE(f.form->ifExistsCombo->sizeHint().width(), f.form->ifExistsCombo->width());
  QApplication::processEvents();
  f.form->grab().save(screenshotDir() + "/main-loaded.png");
  // No caption is cut: each label, button and choice shows its text whole, also the longest
  // secure connection choice, and also at the window's smallest.
  f.form->tlsCombo->setCurrentText("Required, verify the server");
  f.form->resize(1, 1);
  QApplication::processEvents();
  f.form->grab().save(screenshotDir() + "/main-minimum.png");
  for (QWidget* widget : f.form->importPage->findChildren<QWidget*>()) {
    const bool captioned = qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget) ||
                           qobject_cast<QComboBox*>(widget) || qobject_cast<QCheckBox*>(widget);
    if (!captioned || !widget->isVisibleTo(f.form.get()) || insideItemView(widget)) continue;
    // A button's style asks for room beyond its caption; the caption itself must fit.
    const auto* button = qobject_cast<QPushButton*>(widget);
    // A push button needs its caption's width plus 8 pixels, so a caption of 60 needs 68. Labels,
    // choice boxes and check boxes are held to their full size hint.
    const int needed = button ? button->fontMetrics().horizontalAdvance(button->text()) + 8 : widget->sizeHint().width();
    EXPECT_LE(needed, widget->width()) << widget->objectName().toStdString();
  }
  f.form->pages->setCurrentWidget(f.form->consolePage);
  QApplication::processEvents();
  f.form->grab().save(screenshotDir() + "/main-sql.png");
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

// The status text reaches the accessibility bus at most at the screen's pace: a run that
// counts rows faster than that publishes only the latest count, a moment later.
TEST(StatusPanel, TellsTheAccessibilityBusAtTheScreensPace) {
  vardelo::app::StatusPanel panel;
  panel.setText(" Record append: 1");
  EXPECT_EQ(panel.accessibleDescription(), " Record append: 1");
  // The loop never returns to the event loop, so a delayed update cannot run in between. The
  // visible text is at 500 at once, while the description still holds the first count, which was
  // published immediately.
  for (int row = 2; row <= 500; ++row) panel.setText(QStringLiteral(" Record append: %1").arg(row));
  EXPECT_EQ(panel.text(), " Record append: 500");
  EXPECT_EQ(panel.accessibleDescription(), " Record append: 1") << "not once per row";
  // Waiting runs the event loop, and three intervals leave room for a late timer. The last count
  // has to arrive without another setText, or a run's final number would never be announced.
  QTest::qWait(3 * vardelo::app::StatusPanel::kRepaintIntervalMs);
  EXPECT_EQ(panel.accessibleDescription(), " Record append: 500");
}
