#pragma once
// The main window: the "Select .xls" page with the workbook, field list and connection
// groups, the "Run SQL" console page, and the status strip.

#include <QFutureWatcher>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/query.h"
#include "export/sheet_writer.h"
#include "import/conversion_worker.h"
#include "settings/connection_settings.h"
#include "workbook/workbook_keeper.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QShortcut;

namespace vardelo::console {
class ResultGridModel;
class StatementRunner;
}
namespace vardelo::settings {
class PasswordStore;
class WorkbookMemory;
}  // namespace vardelo::settings

namespace vardelo::app {

class ProgressDisplay;

class Dialogs;
class FieldListEditor;
class PanelSplitter;
class StatusPanel;
class AboutWindow;
class ConnectionGroup;
class IconButton;
class ExportRunner;

struct WindowServices {
  Dialogs* dialogs = nullptr;
  QString programDir;  // the program's folder: where main.ini lives and the open dialog starts
  settings::PasswordStore* passwordStore = nullptr;
  // Where the user's workbooks, dialog folders and field lists are remembered, and main.ini
  // when programDir takes no new file; empty: nowhere.
  QString configDir = {};
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(const WindowServices& services, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Controls; each one's object name is the name the architecture page lists for it.
  QTabWidget* pages;
  QWidget* importPage;
  QWidget* consolePage;
  QGroupBox* workbookGroup;
  QLabel* fileLabel;
  QLineEdit* fileEdit;
  IconButton* browseButton;
  QLabel* sheetLabel;
  QComboBox* sheetCombo;
  QLabel* tableLabel;
  QLineEdit* tableEdit;
  QLabel* ifExistsLabel;
  QComboBox* ifExistsCombo;
  QCheckBox* cellTitleCheck;
  IconButton* convertButton;
  IconButton* cancelButton;
  IconButton* aboutButton;
  QGroupBox* fieldGroup;
  FieldListEditor* fieldList;
  ConnectionGroup* connectGroup;
  QLabel* hostLabel;
  QLabel* databaseLabel;
  QLabel* userLabel;
  QLabel* passwordLabel;
  QLineEdit* hostEdit;
  QLineEdit* databaseEdit;
  QLineEdit* userEdit;
  QLineEdit* passwordEdit;
  QLabel* tlsLabel;
  QComboBox* tlsCombo;
  QPushButton* connectionMoreButton;
  QGroupBox* sqlGroup;
  QWidget* sqlPanel;
  QPlainTextEdit* sqlEdit;
  QWidget* sqlButtonBar;
  QPushButton* runButton;
  QPushButton* executeButton;
  QPushButton* stopButton;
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
  QAction* resetTypesAction;
  QAction* previewAction;
  QAction* recentWorkbooksAction;  // the file box's button: the last workbooks chosen
  AboutWindow* aboutWindow;

  // The folders the open and the export dialogs start in (the folder each used last, else the
  // program's folder) and the file last chosen.
  QString openDialogFolder;
  QString exportDialogFolder;
  QString chosenWorkbookPath;
  bool cancelFlag() const { return cancelFlag_; }
  // Whether the console's statement is with the server.
  bool statementRunning() const;
  // Whether a conversion is under way; conversionEnded() is emitted once it has ended and
  // its closing box has been answered.
  bool conversionRunning() const { return conversion_ != nullptr; }
  // Whether a workbook Browse chose is still being read; workbookReadEnded() follows.
  bool workbookReading() const;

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
  // The chosen sheet or "Cell title" changed: the field list is read again from the sheet.
  void onSheetChoiceChanged();
  // Reads the workbook at path into the field list, as Browse does once a file is chosen.
  void openWorkbook(const QString& path);
  // What the reading thread hands back: the workbook, or what its reading threw.
  struct WorkbookRead {
    std::shared_ptr<const workbook::Workbook> book;
    std::exception_ptr failure;
  };
  void onWorkbookRead(const QString& path, const WorkbookRead& read);
  std::unique_ptr<QFutureWatcher<WorkbookRead>> workbookRead_;
  std::optional<QString> droppedWorkbook(const QMimeData* data) const;
  void onCopyFieldsTriggered();
  void onPasteFieldsTriggered();
  void onSuggestTypesTriggered();
  void onConvertClicked();
  void onCancelClicked();
  void onRunClicked();
  void onExecuteClicked();
  void showRowsRead();
  void onExportTriggered();
  // Whether an export is under way; exportEnded() is emitted once it has ended (written,
  // refused, failed or stopped) and its box, if any, has been answered.
  bool exportRunning() const;
  // Stops the export under way, leaving no file; it ends from the event loop, after this returns.
  void stopExport();

  // What the window's close asks while a conversion runs, and its buttons.
  static QString stopRunQuestion() { return QStringLiteral("A conversion is running. Stop it and close?"); }
  static QString stopExportQuestion() { return QStringLiteral("An export is running. Stop it and close?"); }

  // The four connection boxes' texts, untrimmed.
  // The sheet chosen in the sheet box, by its place in the workbook; none before Browse.
  std::optional<std::size_t> chosenSheet() const;

  int sqlPanelHeight() const;
  void setSqlPanelHeight(int height);

 signals:
  void conversionEnded();
  // Run or Execute has ended (its result shown, or its failure said).
  void statementEnded();
  void workbookReadEnded();
  void exportEnded();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // While a conversion runs, asks before it is stopped; the window closes once it has ended.
  void closeEvent(QCloseEvent* event) override;
  // A workbook file dropped onto the window is opened as Browse opens one.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildWorkbookGroup();
  void buildFieldGroup();
  void buildConnectGroup();
  void buildSqlPage();
  void buildStatusStrip();
  void buildMenus();
  void buildShortcuts();
  exporting::ExportHooks exportHooks();
  // Steps the export under way from the event loop; made at the first export, and let go
  // before the query it walks.
  std::unique_ptr<ExportRunner> exportRunner_;
  // Runs a handler body; what escapes it goes to the default error box.
  void guarded(const std::function<void()>& body);

  // Whether "Suggest types" may run: fields, a workbook, and no run holding the list.
  bool canSuggestTypes() const;
  // The controls that a conversion run disables, in the order it disables them.
  QList<QWidget*> runControls() const;

  // The end of a conversion: controls back, the closing box, and a close asked for meanwhile.
  void onConversionFinished(const import::ConversionOutcome& outcome);
  // The closing words of a run, or the question of a workbook saved again.
  void tellOutcome(const import::ConversionOutcome& outcome);
  // While "Stop it and close?" is open, a run's end waits for it here.
  bool closeQuestionOpen_ = false;
  std::optional<import::ConversionOutcome> heldOutcome_;
  std::unique_ptr<ProgressDisplay> progress_;
  std::unique_ptr<settings::WorkbookMemory> memory_;
  void showRecentWorkbooks();
  void onResetTypesTriggered();
  void onPreviewTriggered();
  // "Add the rows" to a table that is there: each field's row shows the table's column type
  // (or that it has none), read only; the user's own list is kept aside for the run.
  void showTableColumns();
  void restoreOwnFieldList();
  // Shows a list of name=TYPE lines chosen earlier, each row with its type list.
  void showFieldTypes(const QString& text);
  std::optional<QString> ownFieldList_;
  // The sheet's titles as the field list was last made from them: Convert stops when the
  // workbook was saved again with others.
  std::optional<std::vector<std::string>> scannedTitles_;
  void scanFields(const workbook::Sheet& sheet);
  std::uint64_t exportRows_ = 0;  // the rows the export running walks
  void setRunControlsEnabled(bool enabled);

  WindowServices services_;
  // Why a button a shortcut reached is off, for the status.
  QString whyDisabled(const QAbstractButton* button) const;
  // The smallest window that shows every control whole.
  QSize contentMinimum() const;
  // Run and Execute on a thread of their own; Stop ends them.
  std::unique_ptr<console::StatementRunner> statements_;
  void startStatement(bool asQuery);
  void onStatementEnded(bool asQuery, std::exception_ptr failure);
  void setStatementRunning(bool running);
  // The connection the boxes make; throws db::DbError for a port or TLS setting that means
  // nothing.
  db::ConnectionTarget connectionTarget() const;
  // main.ini: beside the program, or in configDir when the program's folder is not ours to write.
  std::string settingsPath_;
  // The conversion under way, on its own thread and connection.
  std::unique_ptr<import::ConversionWorker> conversion_;
  // The window was closed during a run and the user chose to stop it: close at its end.
  bool closeWhenStopped_ = false;
  bool cancelFlag_ = false;
  QShortcut* cancelShortcut_ = nullptr;  // Escape: only while a conversion runs
  bool inResize_ = false;
  bool fileEditWatched_ = true;
  // The workbook Browse read, for the Convert and "Suggest types" that follow.
  workbook::WorkbookKeeper workbooks_;
};

}  // namespace vardelo::app
