#pragma once
// The main window: the "Select .xls" page with the workbook, field list and connection
// groups, the "Run SQL" console page, and the status strip.

#include <QWidget>
#include <functional>

#include "connection.h"
#include "read_only_query.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace vardelo::import {
class TValueListEditor;
}
namespace vardelo::console {
class ResultGridModel;
}
namespace vardelo::settings {
class PasswordStore;
struct ConnectionBoxes;
}

namespace vardelo::app {

class Dialogs;
class PanelSplitter;
class StatusPanel;
class TFormAbout;
class TPngSpeedButton;

struct FormServices {
  Dialogs* dialogs = nullptr;
  QString programDir;  // the program's folder: where main.ini lives and the open dialog starts
  settings::PasswordStore* passwordStore = nullptr;
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(const FormServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Controls, named as the window's definition names them.
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLineEdit* Edit1;
  TPngSpeedButton* SpeedButton1;
  QCheckBox* CheckBox1;
  TPngSpeedButton* PngSpeedButton1;
  TPngSpeedButton* PngSpeedButton2;
  TPngSpeedButton* PngSpeedButton3;
  QGroupBox* GroupBox2;
  import::TValueListEditor* ValueListEditor1;
  QGroupBox* GroupBox4;
  QLabel* Label2;
  QLabel* Label5;
  QLabel* Label3;
  QLabel* Label4;
  QLineEdit* Edit01;
  QLineEdit* Edit02;
  QLineEdit* Edit03;
  QLineEdit* Edit04;
  QGroupBox* GroupBox3;
  QWidget* Panel1;
  QPlainTextEdit* Memo1;
  QWidget* Panel4;
  QPushButton* Button1;
  QPushButton* Button2;
  PanelSplitter* Splitter1;
  QTableView* DBGrid1;
  QWidget* Panel2;
  StatusPanel* Panel3;
  QProgressBar* ProgressBar1;
  QMenu* PopupMenu1;
  QAction* ExporttoExcel1;
  QMenu* PopupMenu2;
  QAction* MenuItem1;
  QAction* PastefromClipboard1;
  TFormAbout* FormAbout;

  // The initial folder of the open dialog (the program's folder) and the file last chosen.
  QString OpenDialog1InitialDir;
  QString OpenDialog1FileName;
  bool cancelFlag() const { return cancelFlag_; }

  db::TZConnection ZConnection1;
  db::TZReadOnlyQuery ZROQuery{ZConnection1};
  console::ResultGridModel* DataSource1;

  // Handlers. Those a user's action triggers run through guarded() from their signals.
  void FormCreate();
  void FormDestroy();
  void FormResize();
  bool Splitter1CanResize(int newSize);
  void PngSpeedButton3Click();
  void SpeedButton1Click();
  void Edit1Change(QObject* sender);
  void MenuItem1Click();
  void PastefromClipboard1Click();
  void PngSpeedButton1Click();
  void PngSpeedButton2Click();
  void ZConnection1BeforeConnect();
  void Button1Click();
  void Button2Click();
  void ExporttoExcel1Click();

  QString settingsPath() const;
  // The four connection boxes' texts, untrimmed.
  settings::ConnectionBoxes connectionBoxes() const;

  int panel1Height() const;
  void setPanel1Height(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildExcelFileGroup();
  void buildCellTypeGroup();
  void buildConnectGroup();
  void buildSqlPage();
  void buildStatusStrip();
  void buildMenus();
  // Runs a handler body; what escapes it goes to the default error box.
  void guarded(const std::function<void()>& body);

  // The controls that a conversion run disables, in the order it disables them.
  QList<QWidget*> runControls() const;

  FormServices services_;
  bool cancelFlag_ = false;
  bool inResize_ = false;
  bool edit1ChangeAttached_ = true;
};

}  // namespace vardelo::app
