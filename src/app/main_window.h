#pragma once
// The main window: the "Select .xls" page with the workbook, field list and connection
// groups, the "Run SQL" console page, and the status strip.

#include <QWidget>
#include <functional>

#include "db/connection.h"
#include "db/query.h"
#include "export/sheet_writer.h"
#include "workbook/workbook_keeper.h"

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
class QShortcut;

namespace vardelo::console {
class ResultGridModel;
}
namespace vardelo::settings {
class PasswordStore;
struct ConnectionBoxes;
}  // namespace vardelo::settings

namespace vardelo::app {

class Dialogs;
class FieldListEditor;
class PanelSplitter;
class StatusPanel;
class AboutWindow;
class IconButton;

struct WindowServices {
  Dialogs* dialogs = nullptr;
  QString programDir;  // the program's folder: where main.ini lives and the open dialog starts
  settings::PasswordStore* passwordStore = nullptr;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Controls, named as the window's definition names them.
  QTabWidget* pages;
  QWidget* importPage;
  QWidget* consolePage;
  QGroupBox* workbookGroup;
  QLabel* fileLabel;
  QLineEdit* fileEdit;
  IconButton* browseButton;
  QCheckBox* cellTitleCheck;
  IconButton* convertButton;
  IconButton* cancelButton;
  IconButton* aboutButton;
  QGroupBox* fieldGroup;
  FieldListEditor* fieldList;
  QGroupBox* connectGroup;
  QLabel* hostLabel;
  QLabel* databaseLabel;
  QLabel* userLabel;
  QLabel* passwordLabel;
  QLineEdit* hostEdit;
  QLineEdit* databaseEdit;
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
  QGroupBox* sqlGroup;
  QWidget* sqlPanel;
  QPlainTextEdit* sqlEdit;
  QWidget* sqlButtonBar;
  QPushButton* runButton;
  QPushButton* executeButton;
  PanelSplitter* sqlSplitter;
  QTableView* resultGrid;
  QWidget* statusStrip;
  StatusPanel* statusPanel;
  QProgressBar* progressBar;
  QMenu* resultMenu;
  QAction* exportAction;
  QMenu* fieldListMenu;
  QAction* copyFieldsAction;
  QAction* pasteFieldsAction;
  QAction* suggestTypesAction;
  AboutWindow* aboutWindow;

  // The initial folder of the open dialog (the program's folder) and the file last chosen.
  QString openDialogFolder;
  QString chosenWorkbookPath;
  bool cancelFlag() const { return cancelFlag_; }

  db::Connection connection;
  db::Query query{connection};
  console::ResultGridModel* resultModel;

  // Handlers. Those a user's action triggers run through guarded() from their signals.
  void onCreated();
  void onDestroying();
  void onResized();
  bool sqlSplitterAccepts(int newSize);
  void onAboutClicked();
  void onBrowseClicked();
  void onFileEditChanged(QObject* sender);
  void onCopyFieldsTriggered();
  void onPasteFieldsTriggered();
  void onSuggestTypesTriggered();
  void onConvertClicked();
  void onCancelClicked();
  void onBeforeConnect();
  void onRunClicked();
  void onExecuteClicked();
  void onExportTriggered();

  QString settingsPath() const;
  // The four connection boxes' texts, untrimmed.
  settings::ConnectionBoxes connectionBoxes() const;

  int sqlPanelHeight() const;
  void setSqlPanelHeight(int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void buildWorkbookGroup();
  void buildFieldGroup();
  void buildConnectGroup();
  void buildSqlPage();
  void buildStatusStrip();
  void buildMenus();
  void buildShortcuts();
  exporting::ExportHooks exportHooks();
  // Runs a handler body; what escapes it goes to the default error box.
  void guarded(const std::function<void()>& body);

  // Whether "Suggest types" may run: fields, a workbook, and no run holding the list.
  bool canSuggestTypes() const;
  // The controls that a conversion run disables, in the order it disables them.
  QList<QWidget*> runControls() const;

  WindowServices services_;
  bool cancelFlag_ = false;
  QShortcut* cancelShortcut_ = nullptr;  // Escape: only while a conversion runs
  bool inResize_ = false;
  bool fileEditWatched_ = true;
  // The workbook Browse read, for the Convert and "Suggest types" that follow.
  workbook::WorkbookKeeper workbooks_;
};

}  // namespace vardelo::app
