#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "Unit1.h"
#include "png_speed_button.h"
#include "scripted_dialogs.h"
#include "value_list_editor.h"

using vardelo::app::TForm1;
using vardelo::test::ScriptedDialogs;

namespace {

QString fixture(const char* name) { return QStringLiteral(VARDELO_SOURCE_DIR "/tests/import/fixtures/") + name; }

struct Window {
  QTemporaryDir programDir;
  ScriptedDialogs dialogs;
  std::unique_ptr<TForm1> form;
  Window() {
    form = std::make_unique<TForm1>(vardelo::app::FormServices{&dialogs, programDir.path()});
    form->show();
  }
  void browse(const std::optional<QString>& answer) {
    dialogs.fileAnswers.push_back(answer);
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
  }
  QString listText() const { return form->ValueListEditor1->Strings().text(); }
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
    w.form->CheckBox1->setChecked(c.cellTitle);
    w.browse(fixture(c.file));
    EXPECT_TRUE(w.dialogs.boxes.empty()) << c.file << ": " << w.dialogs.boxes.front().text.toStdString();
    EXPECT_EQ(w.listText(), c.lines) << c.file << " title " << c.cellTitle;
    const auto& list = w.form->ValueListEditor1->Strings();
    for (int i = 0; i < list.count(); ++i) {
      EXPECT_EQ(list.value(i), "VARCHAR(250)") << "a title never reaches the type";
      ASSERT_NE(list.itemProp(i), nullptr);
      EXPECT_EQ(list.itemProp(i)->PickList.size(), 22);
      EXPECT_TRUE(list.itemProp(i)->ReadOnly);
    }
    EXPECT_EQ(w.form->Edit1->text(), fixture(c.file));
    EXPECT_FALSE(w.form->CheckBox1->isEnabled());
    EXPECT_EQ(w.form->CheckBox1->isChecked(), c.cellTitle) << "a disabled box keeps its state";
    EXPECT_TRUE(w.form->PngSpeedButton1->isEnabled());
  }
}

TEST(ColumnScan, TheOpenDialogStartsInTheProgramFolder) {
  Window w;
  w.browse(std::nullopt);
  ASSERT_EQ(w.dialogs.fileRequests.size(), 1u);
  EXPECT_EQ(w.dialogs.fileRequests[0].filter, "Excel files (*.xls)");
  EXPECT_EQ(w.dialogs.fileRequests[0].directory, w.programDir.path());
}

TEST(ColumnScan, EnableRulesAndTheFileBoxGuard) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  const QString rows = w.listText();

  // A cancelled dialog changes nothing.
  w.browse(std::nullopt);
  EXPECT_EQ(w.form->Edit1->text(), fixture("scan_gap.xls"));
  EXPECT_EQ(w.listText(), rows);
  EXPECT_TRUE(w.form->PngSpeedButton1->isEnabled());

  // Typing one letter empties the box, frees "Cell title", disables Convert, keeps the list.
  QTest::keyClick(w.form->Edit1, Qt::Key_X);
  EXPECT_EQ(w.form->Edit1->text(), "");
  EXPECT_TRUE(w.form->CheckBox1->isEnabled());
  EXPECT_FALSE(w.form->PngSpeedButton1->isEnabled());
  EXPECT_EQ(w.listText(), rows);
}

TEST(ColumnScan, AFailedOpenShowsTheReadersMessageAfterTheCleanUpAndKeepsTheRows) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  const QString rows = w.listText();
  const QString notAWorkbook = w.programDir.filePath("notes.xls");
  QFile file(notAWorkbook);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("just some text\n");
  file.close();

  w.dialogs.onBox = [&](const ScriptedDialogs::Box&) {
    // The clean-up has run when the error shows.
    EXPECT_EQ(w.form->Edit1->text(), notAWorkbook);
    EXPECT_TRUE(w.form->PngSpeedButton1->isEnabled());
  };
  w.browse(notAWorkbook);
  ASSERT_EQ(w.dialogs.texts("error").size(), 1);
  EXPECT_TRUE(w.dialogs.texts("error")[0].contains("notes.xls")) << w.dialogs.texts("error")[0].toStdString();
  EXPECT_EQ(w.listText(), rows);
}

TEST(FieldListClipboard, CopyPasteAndASecondScan) {
  Window w;
  w.browse(fixture("scan_gap.xls"));
  w.form->MenuItem1->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "A=VARCHAR(250)\r\nB=VARCHAR(250)\r\n");

  QApplication::clipboard()->setText("a=INT\r\nb");
  w.form->PastefromClipboard1->trigger();
  const auto& list = w.form->ValueListEditor1->Strings();
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.name(0), "a");
  EXPECT_EQ(list.value(0), "INT");
  EXPECT_EQ(list.name(1), "");
  EXPECT_EQ(list.value(1), "b");
  EXPECT_EQ(list.itemProp(0), nullptr);
  EXPECT_EQ(list.itemProp(1), nullptr);

  // A clipboard without text changes nothing.
  auto* image = new QMimeData;
  image->setImageData(QImage(2, 2, QImage::Format_RGB32));
  QApplication::clipboard()->setMimeData(image);
  w.form->PastefromClipboard1->trigger();
  EXPECT_EQ(w.listText(), "a=INT\r\nb\r\n");

  // A second scan replaces the pasted rows.
  w.browse(fixture("scan_blank_first.xls"));
  EXPECT_EQ(w.listText(), "   =VARCHAR(250)\r\nx=VARCHAR(250)\r\n");
  EXPECT_NE(w.form->ValueListEditor1->Strings().itemProp(0), nullptr);
}
