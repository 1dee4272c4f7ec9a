#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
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
#include <gtest/gtest.h>

#include "Unit1.h"
#include "about.h"
#include "panel_splitter.h"
#include "png_speed_button.h"
#include "status_panel.h"
#include "scripted_dialogs.h"

using vardelo::app::TForm1;
using vardelo::test::ScriptedDialogs;

namespace {

struct WindowFixture {
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  WindowFixture() {
    form = std::make_unique<TForm1>(vardelo::app::FormServices{&dialogs, programDir.path()});
    form->show();
    QApplication::processEvents();
  }
};

QString screenshotDir() {
  const QString dir = QStringLiteral(VARDELO_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  return dir;
}

QWidget* nextTabStop(QWidget* from) {
  for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) return w;
  return nullptr;
}

bool insideItemView(const QWidget* widget) {
  for (const QWidget* p = widget->parentWidget(); p; p = p->parentWidget())
    if (qobject_cast<const QAbstractItemView*>(p)) return true;
  return false;
}

}  // namespace

TEST(MainWindow, StartsWithItsControlsAndSettings) {
  WindowFixture f;
  TForm1& w = *f.form;
  EXPECT_EQ(w.PageControl1->tabPosition(), QTabWidget::South);
  EXPECT_EQ(w.PageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.PageControl1->tabText(0), "Select .xls");
  EXPECT_EQ(w.PageControl1->tabText(1), "Run SQL");
  EXPECT_EQ(w.GroupBox1->title(), "Excel file");
  EXPECT_EQ(w.GroupBox2->title(), "Cell type");
  EXPECT_EQ(w.GroupBox4->title(), "MySQL connect");
  EXPECT_EQ(w.GroupBox3->title(), "SQL command ");
  // The three groups stack from the top: fixed, filling, fixed.
  EXPECT_LT(w.GroupBox1->geometry().bottom(), w.GroupBox2->geometry().top());
  EXPECT_LT(w.GroupBox2->geometry().bottom(), w.GroupBox4->geometry().top());
  EXPECT_EQ(w.GroupBox1->height(), 137);
  EXPECT_EQ(w.GroupBox4->height(), 119);
  EXPECT_EQ(w.Panel2->height(), 19);
  EXPECT_EQ(w.Panel3->width(), 153);
  EXPECT_TRUE(w.Panel3->text().isEmpty());
  EXPECT_EQ(w.ProgressBar1->value(), 0);
  EXPECT_EQ(w.ProgressBar1->maximum(), 100);

  EXPECT_EQ(w.Edit01->text(), "localhost");
  EXPECT_EQ(w.Edit02->text(), "test");
  EXPECT_EQ(w.Edit03->text(), "root");
  EXPECT_EQ(w.Edit04->text(), "");
  EXPECT_EQ(w.Edit04->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(w.CheckBox1->isChecked());
  EXPECT_TRUE(w.CheckBox1->isEnabled());
  EXPECT_FALSE(w.PngSpeedButton1->isEnabled());
  EXPECT_EQ(w.CheckBox1->toolTip(), "The cell has a title");
  EXPECT_EQ(w.SpeedButton1->toolTip(), "Browse");
  EXPECT_EQ(w.PngSpeedButton1->toolTip(), "Convert to MySQL");
  EXPECT_EQ(w.PngSpeedButton2->toolTip(), "Cancel");
  EXPECT_EQ(w.PngSpeedButton3->toolTip(), "About");
  for (auto* b : {w.SpeedButton1, w.PngSpeedButton1, w.PngSpeedButton2, w.PngSpeedButton3})
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(w.Button1->text(), "Run");
  EXPECT_EQ(w.Button2->text(), "Execute");
  EXPECT_EQ(w.ExporttoExcel1->text(), "Export to Excel");
  EXPECT_EQ(w.MenuItem1->text(), "Copy to Clipboard");
  EXPECT_EQ(w.PastefromClipboard1->text(), "Paste from Clipboard");
  EXPECT_EQ(w.OpenDialog1InitialDir, f.programDir.path());
  EXPECT_FALSE(w.cancelFlag());

  // Tab order: the file box first, "Cell title" second, then the connection boxes.
  EXPECT_EQ(nextTabStop(w.Edit1), w.CheckBox1);
  EXPECT_EQ(nextTabStop(w.CheckBox1), w.Edit01);
  EXPECT_EQ(nextTabStop(w.Edit01), w.Edit02);
  EXPECT_EQ(nextTabStop(w.Edit03), w.Edit04);
}

TEST(MainWindow, EveryControlHasAnAccessibleName) {
  WindowFixture f;
  for (QWidget* widget : f.form->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                         qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
                         qobject_cast<QProgressBar*>(widget) || qobject_cast<vardelo::app::LinkLabel*>(widget);
    if (!control || insideItemView(widget)) continue;
    const auto* button = qobject_cast<QAbstractButton*>(widget);
    const QString name = widget->accessibleName().isEmpty() && button ? button->text() : widget->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
}

TEST(MainWindow, ResizeRulesOnTheRealWindow) {
  WindowFixture f;
  TForm1& w = *f.form;
  w.PageControl1->setCurrentWidget(w.TabSheet2);
  w.resize(364, 300);
  QApplication::processEvents();
  EXPECT_GE(w.height(), 390);
  EXPECT_GE(w.width(), 360);
  EXPECT_EQ(w.panel1Height(), 240);

  w.resize(600, 700);
  w.setPanel1Height(350);
  w.resize(600, 420);
  QApplication::processEvents();
  EXPECT_EQ(w.panel1Height(), 320);
}

TEST(MainWindow, SplitterRefusesToCollapseThePanel) {
  WindowFixture f;
  TForm1& w = *f.form;
  w.PageControl1->setCurrentWidget(w.TabSheet2);
  w.resize(500, 700);
  QApplication::processEvents();
  QSplitterHandle* handle = w.Splitter1->handle(1);
  ASSERT_NE(handle, nullptr);
  const QPoint start = handle->rect().center();
  auto dragBy = [&](int dy) {
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, dy)), handle->mapToGlobal(QPointF(start + QPoint(0, dy))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, dy));
  };
  dragBy(-130);  // 240 - 130 = 110: refused
  EXPECT_EQ(w.panel1Height(), 240);
  dragBy(-129);  // 111: accepted
  EXPECT_EQ(w.panel1Height(), 111);
  dragBy(-500);  // held at the pane minimum of 100, which the rule refuses
  EXPECT_EQ(w.panel1Height(), 111);
  dragBy(100);
  EXPECT_EQ(w.panel1Height(), 211);
}

TEST(MainWindow, AboutOpensModallyAndClosesAndTheWindowShutsDown) {
  WindowFixture f;
  bool checked = false;
  f.dialogs.onModal = [&](QDialog& dialog) {
    auto& about = static_cast<vardelo::app::TFormAbout&>(dialog);
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.size(), QSize(297, 338));
    EXPECT_EQ(about.LabelTitle->text(), "Vardelo conversion util");
    EXPECT_EQ(about.LabelVersion->text(), "Version 1.1");
    EXPECT_EQ(about.Label7->text(), "ZeosLib Development Group");
    EXPECT_EQ(about.Label4->text(), vardelo::app::TFormAbout::kWebAddress);
    QApplication::processEvents();
    EXPECT_TRUE(about.Button1->hasFocus());
    about.grab().save(screenshotDir() + "/about.png");
    checked = true;
    QTest::mouseClick(about.Button1, Qt::LeftButton);
  };
  QTest::mouseClick(f.form->PngSpeedButton3, Qt::LeftButton);
  EXPECT_EQ(f.dialogs.modalCount, 1);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(f.form->FormAbout->isVisible());
  f.form.reset();  // shut-down runs the destruction handler; nothing is shown
  EXPECT_TRUE(f.dialogs.boxes.empty());
}

TEST(MainWindow, Screenshots) {
  WindowFixture f;
  f.form->grab().save(screenshotDir() + "/main-select.png");
  f.dialogs.fileAnswers.push_back(QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/run_values.xls"));
  QTest::mouseClick(f.form->SpeedButton1, Qt::LeftButton);
  QApplication::processEvents();
  f.form->grab().save(screenshotDir() + "/main-loaded.png");
  f.form->PageControl1->setCurrentWidget(f.form->TabSheet2);
  QApplication::processEvents();
  f.form->grab().save(screenshotDir() + "/main-sql.png");
  EXPECT_TRUE(f.dialogs.boxes.empty());
}
