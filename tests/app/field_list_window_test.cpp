#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QTemporaryDir>
#include <QTest>

#include "app/field_list_editor.h"
#include "app/icon_button.h"
#include "app/main_window.h"
#include "app/status_panel.h"
#include "app/preview_window.h"
#include <QLabel>
#include <QTableWidget>
#include "scripted_dialogs.h"

using vardelo::app::MainWindow;
using vardelo::test::ScriptedDialogs;

namespace {

QString fixture(const char* name) { return QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/") + name; }

struct Window {
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> form;
  Window() {
    form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&dialogs, programDir.path()});
    form->show();
  }
  void browse(const std::optional<QString>& answer) {
    dialogs.fileAnswers.push_back(answer);
    QTest::mouseClick(form->browseButton, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->workbookReading(); }, 60000));
  }
  QString listText() const { return form->fieldList->fields().text(); }
};

}  // namespace

TEST(ColumnScan, WorkbooksGiveTheirFieldRows) {
  struct Case {
    const char* file;
    bool cellTitle;
    QString lines;
  };
  const std::vector<Case> cases = {
      {"scan_empty.xls", true, "=VARCHAR(250)\r\n"},
      {"scan_empty.xls", false, "Field_1=VARCHAR(250)\r\n"},
      {"scan_gap.xls", true, "A=VARCHAR(250)\r\nB=VARCHAR(250)\r\n"},
      {"scan_gap.xls", false, "Field_1=VARCHAR(250)\r\nField_2=VARCHAR(250)\r\n"},
      // Titles keep their blanks; "a=b" is a name whole; a blanks-only title in column 3 ends the scan.
      {"scan_blanks_and_equals.xls", true, "  Name  =VARCHAR(250)\r\na=b=VARCHAR(250)\r\n"},
      // In column 1 a blanks-only title is a row of its own.
      {"scan_blank_first.xls", true, "   =VARCHAR(250)\r\nx=VARCHAR(250)\r\n"},
      // A title that shows nothing but holds a value is listed with an empty name.
      {"scan_hidden_value.xls", true, "first=VARCHAR(250)\r\n=VARCHAR(250)\r\nthird=VARCHAR(250)\r\n"},
  };
  for (const Case& c : cases) {
    Window w;
    w.form->cellTitleCheck->setChecked(c.cellTitle);
    w.browse(fixture(c.file));
    EXPECT_TRUE(w.dialogs.boxes.empty()) << c.file << ": " << w.dialogs.boxes.front().text.toStdString();
    EXPECT_EQ(w.listText(), c.lines) << c.file << " title " << c.cellTitle;
    const auto& list = w.form->fieldList->fields();
    for (int i = 0; i < list.count(); ++i) {
      EXPECT_EQ(list.value(i), "VARCHAR(250)") << "a title never reaches the type";
      ASSERT_NE(list.rowProperties(i), nullptr);
      EXPECT_EQ(list.rowProperties(i)->pickList.size(), 22);
      EXPECT_FALSE(list.rowProperties(i)->readOnly) << "a type can be typed in";
    }
    EXPECT_EQ(w.form->fileEdit->text(), fixture(c.file));
    EXPECT_EQ(w.form->cellTitleCheck->isChecked(), c.cellTitle);
    EXPECT_TRUE(w.form->convertButton->isEnabled());
  }
}

// After Browse the sheet and "Cell title" can still be chosen, and each choice reads the field
// list again; the table box starts as the file's name.
TEST(ColumnScan, TheSheetAndTheTitleRowCanBeChosenAfterBrowse) {
  Window w;
  w.browse(QStringLiteral(VARDELO_SOURCE_DIR "/tests/workbook/fixtures/active_second.xls"));
  ASSERT_TRUE(w.dialogs.boxes.empty()) << w.dialogs.boxes.front().text.toStdString();
  QStringList sheets;
  for (int i = 0; i < w.form->sheetCombo->count(); ++i) sheets << w.form->sheetCombo->itemText(i);
  EXPECT_EQ(sheets, (QStringList{"First", "Active", "Third"}));
  EXPECT_EQ(w.form->sheetCombo->currentText(), "Active") << "the workbook's own selected sheet first";
  EXPECT_EQ(w.form->tableEdit->text(), "active_second");
  EXPECT_EQ(w.listText(), "Name=VARCHAR(250)\r\nWhen=VARCHAR(250)\r\nAmount=VARCHAR(250)\r\n");

  EXPECT_TRUE(w.form->cellTitleCheck->isEnabled());
  QTest::mouseClick(w.form->cellTitleCheck, Qt::LeftButton);
  EXPECT_EQ(w.listText(), "Field_1=VARCHAR(250)\r\nField_2=VARCHAR(250)\r\nField_3=VARCHAR(250)\r\n");
  QTest::mouseClick(w.form->cellTitleCheck, Qt::LeftButton);

  w.form->sheetCombo->setCurrentIndex(0);
  emit w.form->sheetCombo->activated(0);
  EXPECT_EQ(w.listText(), "not the active sheet=VARCHAR(250)\r\n");
  EXPECT_TRUE(w.dialogs.boxes.empty());
}

TEST(ColumnScan, TheOpenDialogStartsInTheProgramFolder) {
  Window w;
  w.browse(std::nullopt);
  ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(w.dialogs.fileRequests[0].filter,
            "Spreadsheets (*.xls *.xlsx *.xlsm *.ods *.fods);;Excel workbooks (*.xlsx);;"
            "Excel macro-enabled workbooks (*.xlsm);;OpenDocument spreadsheets (*.ods);;"
            "Flat OpenDocument spreadsheets (*.fods);;Excel files (*.xls);;All files (*)");
  EXPECT_EQ(w.dialogs.fileRequests[0].directory, w.programDir.path());
}

TEST(ColumnScan, EnableRulesAndTheFileBoxGuard) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  const QString rows = w.listText();

  // A cancelled dialog changes nothing.
  w.browse(std::nullopt);
  EXPECT_EQ(w.form->fileEdit->text(), fixture("scan_gap.xls"));
  EXPECT_EQ(w.listText(), rows);
  EXPECT_TRUE(w.form->convertButton->isEnabled());

  // Typing one letter empties the box, disables Convert, keeps the list; "Cell title" stays free.
  QTest::keyClick(w.form->fileEdit, Qt::Key_X);
  EXPECT_EQ(w.form->fileEdit->text(), "");
  EXPECT_TRUE(w.form->cellTitleCheck->isEnabled());
  EXPECT_FALSE(w.form->convertButton->isEnabled());
  EXPECT_EQ(w.listText(), rows);
}

TEST(ColumnScan, AFailedOpenShowsTheReadersMessageAfterTheCleanUpAndClearsTheRows) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  ASSERT_FALSE(w.listText().isEmpty());
  const QString notAWorkbook = w.programDir.filePath("notes.xls");
  QFile file(notAWorkbook);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("just some text\n");
  file.close();

  w.dialogs.onBox = [&](const ScriptedDialogs::Box&) {
    // The clean-up has run when the error shows.
    EXPECT_EQ(w.form->fileEdit->text(), notAWorkbook);
    EXPECT_TRUE(w.form->convertButton->isEnabled());
  };
  w.browse(notAWorkbook);
  ASSERT_EQ(w.dialogs.texts("error").size(), 1);
  EXPECT_TRUE(w.dialogs.texts("error")[0].contains("notes.xls")) << w.dialogs.texts("error")[0].toStdString();
  EXPECT_EQ(w.listText(), "") << "the last workbook's fields would seem to be this file's";
  EXPECT_EQ(w.form->sheetCombo->count(), 0);
}

TEST(FieldListClipboard, CopyPasteAndASecondScan) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  w.form->copyFieldsAction->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "A=VARCHAR(250)\r\nB=VARCHAR(250)\r\n");

  QApplication::clipboard()->setText("a=INT\r\nb");
  w.form->pasteFieldsAction->trigger();
  const auto& list = w.form->fieldList->fields();
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.name(0), "a");
  EXPECT_EQ(list.value(0), "INT");
  EXPECT_EQ(list.name(1), "");
  EXPECT_EQ(list.value(1), "b");
  EXPECT_EQ(list.rowProperties(0), nullptr);
  EXPECT_EQ(list.rowProperties(1), nullptr);

  // A clipboard without text changes nothing.
  auto* image = new QMimeData;
  image->setImageData(QImage(2, 2, QImage::Format_RGB32));
  QApplication::clipboard()->setMimeData(image);
  w.form->pasteFieldsAction->trigger();
  EXPECT_EQ(w.listText(), "a=INT\r\nb\r\n");

  // A second scan replaces the pasted rows.
  w.browse(fixture("scan_blank_first.xls"));
  EXPECT_EQ(w.listText(), "   =VARCHAR(250)\r\nx=VARCHAR(250)\r\n");
  EXPECT_NE(w.form->fieldList->fields().rowProperties(0), nullptr);
}

// A workbook dropped onto the window is read as Browse reads it; anything else is refused.
TEST(ColumnScan, ADroppedWorkbookIsReadAsBrowseReadsIt) {
  Window w;
  auto drop = [&](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.form.get(), &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.form.get(), &dropped);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form->workbookReading(); }, 60000));
    return true;
  };
  EXPECT_FALSE(drop({QUrl("https://example.org/a.xls")}));
  EXPECT_FALSE(drop({QUrl::fromLocalFile(w.programDir.path())})) << "a folder";
  EXPECT_FALSE(drop({QUrl::fromLocalFile(fixture("scan_gap.xls")), QUrl::fromLocalFile(fixture("scan_gap.xls"))}));
  EXPECT_TRUE(w.listText().isEmpty());
  EXPECT_TRUE(drop({QUrl::fromLocalFile(fixture("scan_gap.xls"))}));
  EXPECT_EQ(w.form->fileEdit->text(), fixture("scan_gap.xls"));
  EXPECT_EQ(w.listText(), "A=VARCHAR(250)\r\nB=VARCHAR(250)\r\n");
  EXPECT_EQ(w.form->tableEdit->text(), "scan_gap");
  EXPECT_TRUE(w.dialogs.fileRequests.empty()) << "no dialog";
}

// What a new session finds: the open dialog in the folder used last, the workbook among the
// recent ones, and its names and types as they were last converted, until "Reset types".
TEST(ColumnScan, TheLastFolderWorkbooksAndTypesAreRemembered) {
  QTemporaryDir config;
  const QString path = fixture("scan_gap.xls");
  {
    ScriptedDialogs dialogs;
    QTemporaryDir programDir;
    MainWindow form({&dialogs, programDir.path(), nullptr, config.path()});
    EXPECT_FALSE(form.recentWorkbooksAction->isEnabled());
    dialogs.fileAnswers.push_back(path);
    form.onBrowseClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.workbookReading(); }, 60000));
    QApplication::clipboard()->setText("A=INTEGER\r\nB=DATE\r\n");
    form.pasteFieldsAction->trigger();
    form.tableEdit->clear();  // ends the run before the server, which this test does not need
    form.onConvertClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.conversionRunning(); }, 10000));
    EXPECT_EQ(dialogs.texts("error"), QStringList{"The table has no name."});
  }
  Window w;
  w.form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&w.dialogs, w.programDir.path(), nullptr,
                                                                     config.path()});
  EXPECT_EQ(w.form->openDialogFolder, QFileInfo(path).absolutePath());
  EXPECT_TRUE(w.form->recentWorkbooksAction->isEnabled());
  w.browse(path);
  EXPECT_EQ(w.listText(), "A=INTEGER\r\nB=DATE\r\n");
  w.form->resetTypesAction->trigger();
  EXPECT_EQ(w.listText(), "A=VARCHAR(250)\r\nB=VARCHAR(250)\r\n");
}

// Each workbook comes back with the table its rows went to and the choice made for it; one
// never converted starts with its own name and "Replace it", whatever another had.
TEST(ColumnScan, EachWorkbookKeepsItsTableAndChoice) {
  QTemporaryDir config;
  Window w;
  w.form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&w.dialogs, w.programDir.path(), nullptr,
                                                                     config.path()});
  w.form->hostEdit->setText("127.0.0.1:1");  // refused at once: the choices are kept at Convert
  w.browse(fixture("scan_gap.xls"));
  w.form->tableEdit->setText("monthly");
  w.form->ifExistsCombo->setCurrentIndex(w.form->ifExistsCombo->findText("Add the rows"));
  w.form->onConvertClicked();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form->conversionRunning(); }, 20000));
  w.browse(fixture("run_four_rows.xls"));
  EXPECT_EQ(w.form->tableEdit->text(), "run_four_rows");
  EXPECT_EQ(w.form->ifExistsCombo->currentText(), "Replace it");
  w.browse(fixture("scan_gap.xls"));
  EXPECT_EQ(w.form->tableEdit->text(), "monthly");
  EXPECT_EQ(w.form->ifExistsCombo->currentText(), "Add the rows");
}

// After a Browse the keyboard is in the field list, from where Ctrl+Enter converts; a recent
// workbook deleted since is forgotten, not offered.
TEST(ColumnScan, BrowseReadsOffTheWindowsThreadLeavesTheFocusInTheFieldListAndForgetsFilesThatAreGone) {
  QTemporaryDir config;
  Window w;
  w.form = std::make_unique<MainWindow>(vardelo::app::WindowServices{&w.dialogs, w.programDir.path(), nullptr,
                                                                     config.path()});
  w.form->show();
  QApplication::setActiveWindow(w.form.get());
  const QString copy = w.programDir.filePath("gone.xls");
  ASSERT_TRUE(QFile::copy(fixture("scan_gap.xls"), copy));
  w.dialogs.fileAnswers.push_back(copy);
  QTest::keyClick(w.form.get(), Qt::Key_O, Qt::ControlModifier);
  // The workbook is read on a thread of its own: the window's thread is back at once, with the
  // controls that would need the workbook off until it is read.
  EXPECT_TRUE(w.form->workbookReading());
  EXPECT_EQ(w.form->fileEdit->text(), "Loading...");
  EXPECT_FALSE(w.form->browseButton->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w.form->workbookReading(); }, 60000));
  EXPECT_TRUE(w.form->browseButton->isEnabled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.form->fieldList->hasFocus(); }, 1000))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
  EXPECT_TRUE(w.form->recentWorkbooksAction->isEnabled());
  ASSERT_TRUE(QFile::remove(copy));
  w.form->recentWorkbooksAction->trigger();
  EXPECT_FALSE(w.form->recentWorkbooksAction->isEnabled());
  EXPECT_EQ(w.form->statusPanel->text(), " The recent workbooks are no longer there");
}

// Preview (F3): the rows as the table will hold them, each value as sent for its type, the
// misfits marked and counted over the whole sheet.
TEST(ColumnScan, PreviewShowsTheRowsAsTheTableWillHoldThem) {
  Window w;
  w.browse(fixture("run_strict.xls"));
  QApplication::clipboard()->setText("Amount=INTEGER\r\n");
  w.form->pasteFieldsAction->trigger();
  QString summary;
  QStringList cells, marks;
  w.dialogs.onModal = [&](QDialog& dialog) {
    auto* preview = qobject_cast<vardelo::app::PreviewWindow*>(&dialog);
    ASSERT_NE(preview, nullptr);
    summary = preview->summaryLabel->text();
    for (int r = 0; r < preview->rowsTable->rowCount(); ++r) {
      cells << preview->rowsTable->item(r, 0)->text();
      marks << preview->rowsTable->item(r, 0)->toolTip();
    }
  };
  QApplication::setActiveWindow(w.form.get());
  QTest::keyClick(w.form.get(), Qt::Key_F3);
  EXPECT_EQ(w.dialogs.modalCount, 1);
  EXPECT_EQ(summary,
            "The first 4 of 4 rows, as they would be sent. 1 value in the sheet does not fit its field's type; "
            "it is marked if shown.");
  EXPECT_EQ(cells, (QStringList{"1", "2", "three", "4"}));
  EXPECT_EQ(marks, (QStringList{"", "", "not a number", ""}));
}
