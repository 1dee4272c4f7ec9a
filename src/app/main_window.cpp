#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QDesktopServices>
#include <QLineEdit>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPointer>
#include <QShortcut>
#include <QStyle>
#include <QUrl>

#include "app/about_window.h"
#include "app/connection_group.h"
#include "app/placed_controls.h"
#include "db/option_files.h"
#include "app/dialogs.h"
#include "app/error_box.h"
#include "app/export_runner.h"
#include "app/field_list_editor.h"
#include "app/icon_button.h"
#include "app/layout_rules.h"
#include "app/panel_splitter.h"
#include "app/preview_window.h"
#include "app/progress_display.h"
#include "app/status_panel.h"
#include "console/console_actions.h"
#include "console/statement_runner.h"
#include "console/result_model.h"
#include "export/export_command.h"
#include "import/column_scan.h"
#include "import/conversion_run.h"
#include "import/existing_columns.h"
#include "import/sheet_preview.h"
#include "import/type_pick_list.h"
#include "import/type_suggestion.h"
#include "settings/connection_settings.h"
#include "settings/conversion_choices.h"
#include "settings/settings_location.h"
#include "settings/workbook_memory.h"
#include "texts/conversion_texts.h"
#include "workbook/workbook.h"
#include "workbook/workbook_keeper.h"

// The pictures are compiled into this static library, whose resource initialiser the linker
// would drop unless something calls it.
static void initAppResources() { Q_INIT_RESOURCE(resources); }

namespace vardelo::app {

using namespace texts;

namespace {

constexpr int kDesignClientWidth = 364;
constexpr int kDesignClientHeight = 569;
constexpr int kDesignSqlPanelHeight = 240;

}  // namespace

MainWindow::MainWindow(const WindowServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  initAppResources();
  memory_ = std::make_unique<settings::WorkbookMemory>(services.configDir);
  // Chosen once, so that the end writes the file the start read.
  settingsPath_ =
      settings::settingsFilePath(QDir::cleanPath(services.programDir).toStdString(), services.configDir.toStdString());
  setObjectName("Form1");
  setWindowTitle("Vardelo: Excel to MySQL");
  setWindowIcon(QIcon(":/icons/vardelo.svg"));
  QFont formFont = font();
  formFont.setPointSize(8);
  setFont(formFont);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  setBackgroundRole(QPalette::Button);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);

  pages = named(new QTabWidget(this), "PageControl1", "Pages");
  pages->setTabPosition(QTabWidget::South);
  importPage = named(new QWidget, "TabSheet1");
  consolePage = named(new QWidget, "TabSheet2");
  pages->addTab(importPage, "Select .xls");
  pages->addTab(consolePage, "Run SQL");
  top->addWidget(pages, 1);

  auto* page1 = new QVBoxLayout(importPage);
  page1->setContentsMargins(5, 5, 5, 5);
  page1->setSpacing(0);
  buildWorkbookGroup();
  buildFieldGroup();
  buildConnectGroup();
  page1->addWidget(workbookGroup);
  page1->addWidget(fieldGroup, 1);
  page1->addWidget(connectGroup);

  buildSqlPage();
  buildStatusStrip();
  top->addWidget(statusStrip);
  buildMenus();
  buildShortcuts();

  // The screen's order, top to bottom and left to right.
  const QList<QWidget*> tabOrder = {fileEdit,       browseButton,  sheetCombo,   tableEdit,   ifExistsCombo,
                                    cellTitleCheck, convertButton, cancelButton, aboutButton, fieldList,
                                    hostEdit,       databaseEdit,  userEdit,     passwordEdit, tlsCombo,
                                    connectionMoreButton};
  for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i) QWidget::setTabOrder(tabOrder[i], tabOrder[i + 1]);

  aboutWindow = new AboutWindow(this);
  aboutWindow->hide();

  resize(kDesignClientWidth, kDesignClientHeight);
  layout()->activate();
  setMinimumSize(contentMinimum());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kDesignClientWidth / 2, kDesignClientHeight / 2));
  }
  pages->setCurrentIndex(0);

  guarded([this] { onCreated(); });
}

MainWindow::~MainWindow() {
  // A workbook being read is read into this window's keeper: the reading ends first.
  if (workbookRead_) workbookRead_->waitForFinished();
  // A run still going reads the kept workbook and posts to this window: it ends first.
  conversion_.reset();
  // So does the console's statement: its socket shut, the server ends it.
  if (statementRunning()) connection.interrupt();
  statements_.reset();
  guarded([this] { onDestroying(); });
}

void MainWindow::buildWorkbookGroup() {
  workbookGroup = named(new QGroupBox("Excel file"), "GroupBox1");
  workbookGroup->setFixedHeight(211);
  fileLabel = placedLabel(workbookGroup, "Label1", "Directory:", 16, 20);
  fileEdit = placedEdit(workbookGroup, "Edit1", "Workbook file", 80, 16);
  fileLabel->setBuddy(fileEdit);

  recentWorkbooksAction = fileEdit->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  recentWorkbooksAction->setText("Recent workbooks");
  recentWorkbooksAction->setToolTip("Recent workbooks");
  connect(recentWorkbooksAction, &QAction::triggered, this, [this] { guarded([this] { showRecentWorkbooks(); }); });

  browseButton = named(new IconButton(QIcon(":/icons/browse.svg"), 16, "Browse", workbookGroup), "SpeedButton1");
  browseButton->setGeometry(305, 16, 24, 22);

  sheetLabel = placedLabel(workbookGroup, "sheetLabel", "Sheet:", 16, 45);
  sheetCombo = named(new QComboBox(workbookGroup), "sheetCombo", "Sheet");
  sheetCombo->setGeometry(80, 41, 225, 21);
  sheetCombo->setToolTip("The sheet whose rows are converted");
  sheetLabel->setBuddy(sheetCombo);
  tableLabel = placedLabel(workbookGroup, "tableLabel", "Table:", 16, 70);
  tableEdit = placedEdit(workbookGroup, "tableEdit", "Table", 80, 66);
  tableEdit->setToolTip("The table the rows go to");
  tableLabel->setBuddy(tableEdit);
  ifExistsLabel = placedLabel(workbookGroup, "ifExistsLabel", "If the table exists:", 16, 95);
  ifExistsCombo = named(new QComboBox(workbookGroup), "ifExistsCombo", "If the table exists");
  // Each item carries its choice, which main.ini keeps by word: the list's order is free.
  for (const auto& [text, choice] :
       {std::pair{"Replace it", import::IfTableExists::Replace},
        std::pair{"Empty it and add the rows", import::IfTableExists::Empty},
        std::pair{"Add the rows", import::IfTableExists::Add}, std::pair{"Stop", import::IfTableExists::Stop}})
    ifExistsCombo->addItem(QString::fromLatin1(text), static_cast<int>(choice));
  ifExistsCombo->setGeometry(130, 91, 175, 21);
  ifExistsLabel->setBuddy(ifExistsCombo);

  cellTitleCheck = named(new QCheckBox("Cell title", workbookGroup), "CheckBox1", "Cell title");
  cellTitleCheck->setGeometry(80, 117, 97, 17);
  cellTitleCheck->setChecked(true);
  cellTitleCheck->setToolTip("The cell has a title");

  convertButton =
      named(new IconButton(QIcon(":/icons/wand.svg"), 48, "Convert to MySQL", workbookGroup), "PngSpeedButton1");
  convertButton->setGeometry(80, 138, 65, 65);
  convertButton->setEnabled(false);
  cancelButton = named(new IconButton(QIcon(":/icons/cancel.svg"), 48, "Cancel", workbookGroup), "PngSpeedButton2");
  cancelButton->setGeometry(152, 138, 65, 65);
  // Only a run has something to cancel.
  cancelButton->setEnabled(false);
  aboutButton = named(new IconButton(QIcon(":/icons/about.svg"), 48, "About", workbookGroup), "PngSpeedButton3");
  aboutButton->setGeometry(224, 138, 65, 65);
  // A choice the user makes reads the field list again; Browse fills the box without that.
  connect(sheetCombo, &QComboBox::activated, this, [this] { guarded([this] { onSheetChoiceChanged(); }); });
  // Adding to a table that is there: the list shows the table's columns for the fields.
  connect(ifExistsCombo, &QComboBox::currentIndexChanged, this, [this] { guarded([this] { showTableColumns(); }); });
  connect(tableEdit, &QLineEdit::editingFinished, this, [this] { guarded([this] { showTableColumns(); }); });
  connect(cellTitleCheck, &QAbstractButton::clicked, this, [this] { guarded([this] { onSheetChoiceChanged(); }); });
  connect(aboutButton, &QToolButton::clicked, this, [this] { guarded([this] { onAboutClicked(); }); });
  connect(browseButton, &QToolButton::clicked, this, [this] { guarded([this] { onBrowseClicked(); }); });
  connect(convertButton, &QToolButton::clicked, this, [this] { guarded([this] { onConvertClicked(); }); });
  connect(cancelButton, &QToolButton::clicked, this, [this] { guarded([this] { onCancelClicked(); }); });
  connect(fileEdit, &QLineEdit::textChanged, this, [this] {
    if (fileEditWatched_) guarded([this] { onFileEditChanged(fileEdit); });
  });
}

void MainWindow::buildFieldGroup() {
  fieldGroup = named(new QGroupBox("Cell type"), "GroupBox2");
  auto* layout = new QVBoxLayout(fieldGroup);
  layout->setContentsMargins(2, 2, 2, 2);
  fieldList = named(new FieldListEditor(fieldGroup), "ValueListEditor1", "Field list");
  // Four rows at the least, also in the smallest window; more as it grows.
  fieldList->setMinimumHeight(fieldList->horizontalHeader()->sizeHint().height() +
                              4 * fieldList->verticalHeader()->defaultSectionSize() + 2 * fieldList->frameWidth());
  layout->addWidget(fieldList);
}

void MainWindow::buildConnectGroup() {
  connectGroup = new ConnectionGroup(*services_.dialogs);
  hostLabel = connectGroup->hostLabel;
  databaseLabel = connectGroup->databaseLabel;
  userLabel = connectGroup->userLabel;
  passwordLabel = connectGroup->passwordLabel;
  hostEdit = connectGroup->hostEdit;
  databaseEdit = connectGroup->databaseEdit;
  userEdit = connectGroup->userEdit;
  passwordEdit = connectGroup->passwordEdit;
  tlsLabel = connectGroup->tlsLabel;
  tlsCombo = connectGroup->tlsCombo;
  connectionMoreButton = connectGroup->moreButton;
}

db::ConnectionTarget MainWindow::connectionTarget() const { return connectGroup->target(); }

void MainWindow::buildSqlPage() {
  auto* page2 = new QVBoxLayout(consolePage);
  page2->setContentsMargins(5, 5, 5, 5);
  sqlGroup = named(new QGroupBox("SQL command "), "GroupBox3");
  page2->addWidget(sqlGroup);
  auto* groupLayout = new QVBoxLayout(sqlGroup);
  groupLayout->setContentsMargins(2, 2, 2, 2);

  sqlSplitter = named(new PanelSplitter(sqlGroup), "Splitter1", "Splitter");
  groupLayout->addWidget(sqlSplitter);

  sqlPanel = named(new QWidget, "Panel1");
  auto* panel1Layout = new QVBoxLayout(sqlPanel);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  panel1Layout->setSpacing(0);
  sqlEdit = named(new QPlainTextEdit(sqlPanel), "Memo1", "SQL text");
  sqlEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  sqlEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  sqlEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  panel1Layout->addWidget(sqlEdit, 1);
  sqlButtonBar = named(new QWidget(sqlPanel), "Panel4");
  sqlButtonBar->setFixedHeight(41);
  runButton = named(new QPushButton("Run", sqlButtonBar), "Button1", "Run");
  runButton->setGeometry(8, 8, 75, 25);
  executeButton = named(new QPushButton("Execute", sqlButtonBar), "Button2", "Execute");
  executeButton->setGeometry(88, 8, 75, 25);
  stopButton = named(new QPushButton("Stop", sqlButtonBar), "stopButton", "Stop");
  stopButton->setGeometry(168, 8, 75, 25);
  stopButton->setToolTip("Stop the statement the server is working on");
  stopButton->setEnabled(false);
  panel1Layout->addWidget(sqlButtonBar);

  resultGrid = named(new QTableView, "DBGrid1", "Query result");
  resultGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  resultGrid->horizontalHeader()->setFont(font());
  resultGrid->verticalHeader()->setDefaultSectionSize(resultGrid->fontMetrics().height() + 6);
  resultModel = new console::ResultGridModel(query, this);
  resultModel->setObjectName("DataSource1");
  resultGrid->setModel(resultModel);
  // The count follows the reading, until the next command's status takes the line.
  connect(resultModel, &console::ResultGridModel::rowsRead, this, [this] {
    if (statusPanel->text().startsWith(QStringLiteral(" Rows read: "))) showRowsRead();
  });
  resultGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  // The size rules may leave the grid only a few pixels; its size hint must not take them
  // from the panel above.
  resultGrid->setMinimumHeight(1);
  connect(resultGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, resultModel,
          [this](const QModelIndex& current) {
            if (current.isValid()) resultModel->setCurrentRow(current.row());
          });
  connect(resultModel, &console::ResultGridModel::currentRowChanged, resultGrid, [this](int row) {
    const int column = std::max(0, resultGrid->currentIndex().column());
    if (row >= 0 && row < resultModel->rowCount()) resultGrid->setCurrentIndex(resultModel->index(row, column));
  });
  connect(resultModel, &console::ResultGridModel::fetchFailed, this,
          [this](const QString& message) { guarded([&] { throw std::runtime_error(message.toStdString()); }); });
  connect(runButton, &QPushButton::clicked, this, [this] { guarded([this] { onRunClicked(); }); });
  connect(executeButton, &QPushButton::clicked, this, [this] { guarded([this] { onExecuteClicked(); }); });
  connect(stopButton, &QPushButton::clicked, this, [this] {
    guarded([this] { statements_->stop(connectionTarget(), connection); });
  });
  statements_ = std::make_unique<console::StatementRunner>();

  sqlSplitter->addWidget(sqlPanel);
  sqlSplitter->addWidget(resultGrid);
  sqlSplitter->setStretchFactor(0, 0);
  sqlSplitter->setStretchFactor(1, 1);
  sqlSplitter->canResize = [this](int proposed) { return sqlSplitterAccepts(proposed); };
  sqlSplitter->setTopHeight(kDesignSqlPanelHeight);
}

void MainWindow::buildStatusStrip() {
  statusStrip = named(new QWidget(this), "Panel2");
  statusStrip->setFixedHeight(19);
  auto* layout = new QHBoxLayout(statusStrip);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  statusPanel = named(new StatusPanel(statusStrip), "Panel3", "Status");
  // A fixed size spares the window a new layout each time the count changes.
  statusPanel->setFixedHeight(19);
  statusPanel->setBaseWidth(153);
  progressBar = named(new QProgressBar(statusStrip), "ProgressBar1", "Progress");
  progressBar->setRange(0, 100);
  progressBar->setValue(0);
  progressBar->setTextVisible(false);
  // The style would make it taller than the strip, and the strip would cut its lower edge.
  progressBar->setFixedHeight(19);
  progress_ = std::make_unique<ProgressDisplay>(progressBar);
  layout->addWidget(statusPanel);
  layout->addWidget(progressBar, 1);
}

void MainWindow::buildMenus() {
  resultMenu = named(new QMenu(this), "PopupMenu1");
  exportAction = resultMenu->addAction("Export to Excel");
  exportAction->setObjectName("ExporttoExcel1");
  resultGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(resultGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    resultGrid->setFocus(Qt::MouseFocusReason);
    resultMenu->popup(resultGrid->viewport()->mapToGlobal(pos));
  });

  fieldListMenu = named(new QMenu(this), "PopupMenu2");
  copyFieldsAction = fieldListMenu->addAction("Copy to Clipboard");
  copyFieldsAction->setObjectName("MenuItem1");
  pasteFieldsAction = fieldListMenu->addAction("Paste from Clipboard");
  pasteFieldsAction->setObjectName("PastefromClipboard1");
  suggestTypesAction = fieldListMenu->addAction("Suggest types");
  suggestTypesAction->setObjectName("SuggestTypes1");
  previewAction = fieldListMenu->addAction("Preview");
  previewAction->setObjectName("previewAction");
  previewAction->setShortcut(Qt::Key_F3);
  previewAction->setShortcutContext(Qt::WindowShortcut);
  addAction(previewAction);
  connect(previewAction, &QAction::triggered, this, [this] { guarded([this] { onPreviewTriggered(); }); });
  resetTypesAction = fieldListMenu->addAction("Reset types");
  resetTypesAction->setObjectName("resetTypesAction");
  connect(resetTypesAction, &QAction::triggered, this, [this] { guarded([this] { onResetTypesTriggered(); }); });
  // Not while a run or an export holds the field list, nor without fields or a workbook.
  connect(fieldListMenu, &QMenu::aboutToShow, this, [this] {
    suggestTypesAction->setEnabled(canSuggestTypes());
    previewAction->setEnabled(canSuggestTypes());
    resetTypesAction->setEnabled(!ownFieldList_ && fieldGroup->isEnabled() && !fieldList->fields().isEmpty());
  });
  connect(exportAction, &QAction::triggered, this, [this] { guarded([this] { onExportTriggered(); }); });
  connect(copyFieldsAction, &QAction::triggered, this, [this] { guarded([this] { onCopyFieldsTriggered(); }); });
  connect(pasteFieldsAction, &QAction::triggered, this, [this] { guarded([this] { onPasteFieldsTriggered(); }); });
  connect(suggestTypesAction, &QAction::triggered, this, [this] { guarded([this] { onSuggestTypesTriggered(); }); });
  fieldList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fieldList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { fieldListMenu->popup(fieldList->viewport()->mapToGlobal(pos)); });
}

void MainWindow::buildShortcuts() {
  auto shortcut = [this](QWidget* scope, const QKeySequence& keys, QAbstractButton* button) {
    auto* s = new QShortcut(keys, scope);
    s->setContext(scope == this ? Qt::WindowShortcut : Qt::WidgetWithChildrenShortcut);
    // click() does nothing while the button is disabled, so a shortcut obeys the same rules;
    // the status says why, since a key pressed shows nothing else.
    connect(s, &QShortcut::activated, button, [this, button] {
      if (button->isEnabled()) button->click();
      else statusPanel->setText(whyDisabled(button));
    });
    return s;
  };
  shortcut(this, QKeySequence(Qt::CTRL | Qt::Key_O), browseButton);
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    shortcut(importPage, QKeySequence(Qt::CTRL | key), convertButton);
    shortcut(consolePage, QKeySequence(Qt::CTRL | key), runButton);
    shortcut(consolePage, QKeySequence(Qt::CTRL | Qt::SHIFT | key), executeButton);
  }
  shortcut(consolePage, QKeySequence(Qt::Key_F5), runButton);
  cancelShortcut_ = shortcut(this, QKeySequence(Qt::Key_Escape), cancelButton);
  cancelShortcut_->setEnabled(false);

  browseButton->setToolTip(QStringLiteral("Browse (Ctrl+O)"));
  convertButton->setToolTip(QStringLiteral("Convert to MySQL (Ctrl+Enter)"));
  cancelButton->setToolTip(QStringLiteral("Cancel (Esc)"));
  runButton->setToolTip(QStringLiteral("Run the query (F5 or Ctrl+Enter)"));
  executeButton->setToolTip(QStringLiteral("Execute the command (Ctrl+Shift+Enter)"));
}

QString MainWindow::whyDisabled(const QAbstractButton* button) const {
  if (conversionRunning()) return QStringLiteral(" A conversion is running (Esc cancels it)");
  if (exportRunning()) return QStringLiteral(" An export is running");
  if (statementRunning()) return QStringLiteral(" The statement is still running (Stop ends it)");
  if (button == convertButton) return QStringLiteral(" Choose a workbook first (Ctrl+O)");
  return QStringLiteral(" Not now");
}

void MainWindow::guarded(const std::function<void()>& body) { runGuarded(*services_.dialogs, this, body); }

void MainWindow::onCreated() {
  auto folderOr = [this](const QString& remembered) {
    return !remembered.isEmpty() && QFileInfo(remembered).isDir() ? remembered : QDir::cleanPath(services_.programDir);
  };
  openDialogFolder = folderOr(memory_->dialogFolder("open"));
  exportDialogFolder = folderOr(memory_->dialogFolder("export"));
  recentWorkbooksAction->setEnabled(!memory_->recentWorkbooks().isEmpty());
  if (services_.passwordStore) {
    if (const std::string note = connectGroup->load(settingsPath_, *services_.passwordStore); !note.empty())
      statusPanel->setText(QString::fromStdString(note));
    const settings::ConversionChoices choices = settings::loadConversionChoices(settingsPath_);
    ifExistsCombo->setCurrentIndex(std::max(0, ifExistsCombo->findData(static_cast<int>(choices.ifExists))));
    cellTitleCheck->setChecked(choices.cellTitle);
  }
  cancelFlag_ = false;
}

void MainWindow::onDestroying() {
  auto closeDatabase = [this] {
    query.close();
    if (connection.isConnected()) connection.disconnect();
  };
  try {
    if (services_.passwordStore) {
      const std::optional<std::string> notRemembered =
          connectGroup->save(settingsPath_, *services_.passwordStore);
      settings::saveConversionChoices(
          settingsPath_, {static_cast<settings::ConversionChoices::IfTableExists>(ifExistsCombo->currentData().toInt()),
                          cellTitleCheck->isChecked()});
      if (notRemembered) services_.dialogs->plainMessage(this, QString::fromStdString(*notRemembered));
    }
  } catch (...) {
    closeDatabase();
    throw;
  }
  closeDatabase();
}


// Every format the reader opens first, then one entry per format, then every file (the reader
// finds the format by content, whatever the name).
constexpr const char* kWorkbookFilter =
    "Spreadsheets (*.xls *.xlsx *.xlsm *.ods *.fods);;Excel workbooks (*.xlsx);;"
    "Excel macro-enabled workbooks (*.xlsm);;OpenDocument spreadsheets (*.ods);;"
    "Flat OpenDocument spreadsheets (*.fods);;Excel files (*.xls);;All files (*)";

void MainWindow::onBrowseClicked() {
  const std::optional<QString> chosen =
      services_.dialogs->openFile(this, {QString(), openDialogFolder, QString::fromUtf8(kWorkbookFilter), {}});
  if (!chosen) return;
  openWorkbook(*chosen);
}

void MainWindow::openWorkbook(const QString& path) {
  if (workbookReading()) return;
  chosenWorkbookPath = path;
  openDialogFolder = QFileInfo(path).absolutePath();
  memory_->setDialogFolder("open", openDialogFolder);

  fileEditWatched_ = false;
  fileEdit->setText(QStringLiteral("Loading..."));
  // The previous workbook's sheets and fields go first: after a failure they would seem to
  // belong to the new path.
  sheetCombo->clear();
  ownFieldList_.reset();
  fieldList->modify([](import::FieldList& list) { list.clear(); });
  // The workbook is read on a thread of its own: a large one takes seconds, in which the
  // window goes on answering. Nothing that needs it, or would read another, may start.
  for (QWidget* control : {static_cast<QWidget*>(browseButton), static_cast<QWidget*>(convertButton),
                           static_cast<QWidget*>(sheetCombo)})
    control->setEnabled(false);
  recentWorkbooksAction->setEnabled(false);
  const std::string file = path.toStdString();
  workbookRead_ = std::make_unique<QFutureWatcher<WorkbookRead>>();
  connect(workbookRead_.get(), &QFutureWatcherBase::finished, this, [this, path] {
    const auto watcher = std::move(workbookRead_);
    guarded([&] { onWorkbookRead(path, watcher->result()); });
    emit workbookReadEnded();
  });
  // The reader's own errors (a WorkbookError with the part and offset) are carried across as
  // they are; the thread pool would keep only their being an exception.
  workbookRead_->setFuture(QtConcurrent::run([this, file]() -> WorkbookRead {
    try {
      return {workbooks_.open(file), nullptr};
    } catch (...) {
      return {nullptr, std::current_exception()};
    }
  }));
}

void MainWindow::onWorkbookRead(const QString& path, const WorkbookRead& read) {
  // The file box shows the chosen path again and the enable rules apply, also after a
  // failure; the failure is shown after that.
  struct CleanUp {
    MainWindow* form;
    ~CleanUp() {
      form->browseButton->setEnabled(!form->conversionRunning());
      form->sheetCombo->setEnabled(true);
      form->recentWorkbooksAction->setEnabled(!form->memory_->recentWorkbooks().isEmpty());
      form->fileEdit->setText(form->chosenWorkbookPath);
      form->fileEditWatched_ = true;
      form->onFileEditChanged(nullptr);
    }
  } cleanUp{this};
  if (read.failure) std::rethrow_exception(read.failure);
  const std::shared_ptr<const workbook::Workbook> book = read.book;
  // The workbook's own selected sheet first; hidden sheets are listed too, and marked.
  for (const workbook::SheetEntry& entry : book->sheets())
    sheetCombo->addItem(entry.hidden ? QString::fromStdString(entry.name) + " (hidden)"
                                     : QString::fromStdString(entry.name));
  sheetCombo->setCurrentIndex(static_cast<int>(book->sheetIndex()));
  // The table this workbook's rows went to last time, and what was done with it then: a
  // weekly workbook goes on into its table. A workbook not converted before starts afresh,
  // whatever was chosen for another.
  const std::optional<settings::WorkbookMemory::Target> target = memory_->target(path);
  tableEdit->setText(target ? target->table
                            : QString::fromStdString(import::defaultTableName(chosenWorkbookPath.toStdString())));
  const auto ifExists = target ? settings::ifExistsOf(target->ifExists.toStdString()) : std::nullopt;
  ifExistsCombo->setCurrentIndex(std::max(
      0, ifExistsCombo->findData(static_cast<int>(ifExists.value_or(settings::ConversionChoices::IfTableExists::Replace)))));
  scanFields(book->sheet());
  memory_->addRecentWorkbook(path);
  recentWorkbooksAction->setEnabled(true);
  // The types last converted from this workbook, for the same fields.
  if (const std::optional<QString> remembered = memory_->fieldList(path)) {
    import::FieldList earlier;
    earlier.setText(*remembered);
    // Only while the sheet's titles are still those names: a workbook saved again with other
    // titles would otherwise load its columns under the old names.
    bool sameNames = earlier.count() == fieldList->fields().count();
    for (int i = 0; sameNames && i < earlier.count(); ++i) sameNames = earlier.name(i) == fieldList->fields().name(i);
    if (sameNames) showFieldTypes(*remembered);
  }
  showTableColumns();
  // The next step is the fields' types, then Convert (Ctrl+Enter), which works from there.
  fieldList->setFocus();
}

void MainWindow::showRecentWorkbooks() {
  if (!browseButton->isEnabled()) return;
  // A workbook deleted or moved since is left out, and forgotten.
  QStringList gone;
  for (const QString& path : memory_->recentWorkbooks())
    if (!QFileInfo::exists(path)) gone << path;
  memory_->forgetRecentWorkbooks(gone);
  const QStringList recent = memory_->recentWorkbooks();
  recentWorkbooksAction->setEnabled(!recent.isEmpty());
  if (recent.isEmpty()) {
    statusPanel->setText(QStringLiteral(" The recent workbooks are no longer there"));
    return;
  }
  QMenu menu(this);
  menu.setAccessibleName("Recent workbooks");
  for (const QString& path : recent) menu.addAction(path);
  const QAction* chosen = menu.exec(fileEdit->mapToGlobal(QPoint(0, fileEdit->height())));
  if (chosen) openWorkbook(chosen->text());
}

void MainWindow::onPreviewTriggered() {
  if (!canSuggestTypes()) {
    statusPanel->setText(conversionRunning() ? QStringLiteral(" A conversion is running (Esc cancels it)")
                                             : QStringLiteral(" Preview needs a workbook and its fields (Ctrl+O)"));
    return;
  }
  // The types as the run would take them: one that does not parse is said as at Convert.
  const std::vector<import::TableColumn> columns = import::tableColumns(import::fieldColumns(fieldList->fields()));
  const std::shared_ptr<const workbook::Workbook> book =
      workbooks_.open(chosenWorkbookPath.toStdString(), chosenSheet());
  PreviewWindow window(import::previewSheet(book->sheet(), cellTitleCheck->isChecked(), columns), columns, this);
  services_.dialogs->execModal(window);
}

void MainWindow::onResetTypesTriggered() {
  fieldList->modify([](import::FieldList& list) {
    for (int i = 0; i < list.count(); ++i) list.setValue(i, QStringLiteral("VARCHAR(250)"));
  });
}

std::optional<std::size_t> MainWindow::chosenSheet() const {
  if (sheetCombo->currentIndex() < 0) return std::nullopt;
  return static_cast<std::size_t>(sheetCombo->currentIndex());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (droppedWorkbook(event->mimeData())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::optional<QString> path = droppedWorkbook(event->mimeData());
  if (!path) return;
  event->acceptProposedAction();
  guarded([&] { openWorkbook(*path); });
}

std::optional<QString> MainWindow::droppedWorkbook(const QMimeData* data) const {
  // One local file, and only while Browse could be used; the reader tells a workbook by its
  // content, as after Browse.
  if (!data || !data->hasUrls() || data->urls().size() != 1 || !browseButton->isEnabled()) return std::nullopt;
  const QUrl url = data->urls().front();
  if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return std::nullopt;
  return url.toLocalFile();
}

void MainWindow::onSheetChoiceChanged() {
  if (fileEdit->text().trimmed().isEmpty() || sheetCombo->currentIndex() < 0) return;
  const std::shared_ptr<const workbook::Workbook> book =
      workbooks_.open(chosenWorkbookPath.toStdString(), chosenSheet());
  ownFieldList_.reset();
  scanFields(book->sheet());
  showTableColumns();
}

void MainWindow::scanFields(const workbook::Sheet& sheet) {
  const bool cellTitle = cellTitleCheck->isChecked();
  fieldList->modify([&](import::FieldList& list) { import::scanColumns(sheet, cellTitle, list); });
  std::vector<std::string> titles;
  for (int i = 0; i < fieldList->fields().count(); ++i) titles.push_back(fieldList->fields().name(i).toStdString());
  scannedTitles_ = std::move(titles);
}

void MainWindow::onFileEditChanged(QObject* sender) {
  if (sender == fileEdit) fileEdit->clear();  // the box is filled by Browse only
  convertButton->setEnabled(!fileEdit->text().trimmed().isEmpty());
}

void MainWindow::onCopyFieldsTriggered() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(fieldList->fields().text());
}

void MainWindow::onPasteFieldsTriggered() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return;
  const QString text = data->text();
  // What is pasted becomes the user's own list, whatever the list showed.
  ownFieldList_.reset();
  fieldList->modify([&](import::FieldList& list) { list.setText(text); });
  showTableColumns();
}

void MainWindow::restoreOwnFieldList() {
  if (!ownFieldList_) return;
  showFieldTypes(*std::exchange(ownFieldList_, std::nullopt));
}

void MainWindow::showFieldTypes(const QString& text) {
  // A list's text holds no type lists; each row gets the pick list back, as after a scan.
  fieldList->modify([&](import::FieldList& list) {
    list.setText(text);
    for (int i = 0; i < list.count(); ++i) list.rowPropertiesFor(i).pickList = import::typePickList();
  });
}

void MainWindow::showTableColumns() {
  restoreOwnFieldList();
  const auto choice = static_cast<import::IfTableExists>(ifExistsCombo->currentData().toInt());
  if ((choice != import::IfTableExists::Add && choice != import::IfTableExists::Empty) ||
      fileEdit->text().trimmed().isEmpty() || fieldList->fields().isEmpty() || tableEdit->text().isEmpty())
    return;
  std::vector<import::ExistingColumn> existing;
  try {
    // The console's statement has the connection to itself until it ends.
    if (statementRunning()) return;
    connectionTarget().applyTo(connection);
    connection.connectAsConfigured();
    existing = import::existingColumns(connection, tableEdit->text().toStdString());
  } catch (const std::exception&) {
    // Shown only: the run asks the server again and says what it finds.
    statusPanel->setText(QStringLiteral(" The table's columns could not be read"));
    return;
  }
  if (existing.empty()) return;  // no such table: the run makes it
  ownFieldList_ = fieldList->fields().text();
  fieldList->modify([&](import::FieldList& list) {
    for (int i = 0; i < list.count(); ++i) {
      const auto found = std::find_if(existing.begin(), existing.end(), [&](const import::ExistingColumn& c) {
        return QString::fromStdString(c.name).compare(list.name(i), Qt::CaseInsensitive) == 0;
      });
      list.setValue(i, found == existing.end() ? QStringLiteral("(no column in the table)")
                                               : QString::fromStdString(found->type));
      // The table's own type, shown, not chosen here.
      import::RowProperties& prop = list.rowPropertiesFor(i);
      prop.pickList.clear();
      prop.readOnly = true;
    }
  });
}

bool MainWindow::canSuggestTypes() const {
  return !ownFieldList_ && fieldGroup->isEnabled() && !fieldList->fields().isEmpty() &&
         !fileEdit->text().trimmed().isEmpty();
}

void MainWindow::onSuggestTypesTriggered() {
  if (!canSuggestTypes()) return;
  // The file the run reads, not the file box's text.
  const std::shared_ptr<const workbook::Workbook> book =
      workbooks_.open(chosenWorkbookPath.toStdString(), chosenSheet());
  const auto types = import::suggestTypes(book->sheet(), cellTitleCheck->isChecked(),
                                          static_cast<std::uint32_t>(fieldList->fields().count()));
  fieldList->modify([&](import::FieldList& list) {
    for (int i = 0; i < list.count(); ++i)
      if (types[i]) list.setValue(i, QString::fromStdString(*types[i]));
  });
}

QList<QWidget*> MainWindow::runControls() const {
  return {browseButton, sheetCombo, tableEdit,     ifExistsCombo, cellTitleCheck, fieldGroup,
          connectGroup, fileEdit,   convertButton, runButton,     executeButton,  resultGrid};
}

void MainWindow::setRunControlsEnabled(bool enabled) {
  for (QWidget* control : runControls()) control->setEnabled(enabled);
  cancelButton->setEnabled(!enabled);
  // The console's statement still running keeps its buttons.
  if (statementRunning()) {
    runButton->setEnabled(false);
    executeButton->setEnabled(false);
  }
  cancelShortcut_->setEnabled(!enabled);
}

void MainWindow::onConvertClicked() {
  if (conversion_) return;
  import::ConversionInput input;
  input.fileBoxText = fileEdit->text().toStdString();
  input.workbookPath = chosenWorkbookPath.toStdString();
  if (input.fileBoxText.empty()) return;
  input.workbooks = &workbooks_;
  input.cellTitle = cellTitleCheck->isChecked();
  input.table = tableEdit->text().toStdString();
  input.ifExists = static_cast<import::IfTableExists>(ifExistsCombo->currentData().toInt());
  input.titles = scannedTitles_;
  input.sheet = chosenSheet();
  // The user's own list, also while the table's columns are shown in its place.
  import::FieldList own;
  own.setText(ownFieldList_.value_or(fieldList->fields().text()));
  memory_->setFieldList(chosenWorkbookPath, own.text());
  if (!tableEdit->text().isEmpty())
    memory_->setTarget(chosenWorkbookPath,
                     {tableEdit->text(), QString::fromLatin1(settings::ifExistsWord(
                                             static_cast<settings::ConversionChoices::IfTableExists>(
                                                 ifExistsCombo->currentData().toInt())))});
  input.fields = import::fieldColumns(own);
  const db::ConnectionTarget target = connectionTarget();

  cancelFlag_ = false;
  setRunControlsEnabled(false);
  conversion_ = std::make_unique<import::ConversionWorker>(target, std::move(input));
  import::ConversionWorker* worker = conversion_.get();
  // Progress after Cancel would hide that Cancel was taken.
  connect(worker, &import::ConversionWorker::checkProgressed, this, [this](quint64 checked, quint64 total) {
    if (cancelFlag_) return;
    statusPanel->setText(checkingStatus(checked, total));
    progress_->show(checked, total);
  });
  connect(worker, &import::ConversionWorker::rowsStored, this, [this](quint64 stored, quint64 total) {
    if (cancelFlag_) return;
    statusPanel->setText(storedStatus(stored, total));
    progress_->show(stored, total);
  });
  connect(worker, &import::ConversionWorker::questionAsked, this, [this, worker](const import::SheetCheck& check) {
    const int chosen = services_.dialogs->choose(
        this, checkQuestion(check), {QStringLiteral("Convert anyway"), texts::setAsideAnswer(), QStringLiteral("Cancel")});
    worker->answer(chosen == 0   ? import::CheckAnswer::ConvertAnyway
                   : chosen == 1 ? import::CheckAnswer::SetAside
                                 : import::CheckAnswer::Stop);
  });
  connect(worker, &import::ConversionWorker::finished, this,
          [this](const import::ConversionOutcome& outcome) { guarded([&] { onConversionFinished(outcome); }); });
  progress_->start();
  worker->start();
}

void MainWindow::onConversionFinished(const import::ConversionOutcome& outcome) {
  // The worker is let go after its signal has returned. Its thread may still be dropping the
  // table the run replaced: the worker goes once that is done, or with the window, which
  // then waits for it.
  struct Release {
    MainWindow* form;
    ~Release() {
      import::ConversionWorker* worker = form->conversion_.release();
      worker->setParent(form);
      worker->deleteWhenDone();
      emit form->conversionEnded();
      if (form->closeWhenStopped_) form->close();
    }
  } release{this};
  cancelShortcut_->setEnabled(false);
  statusPanel->clear();
  setRunControlsEnabled(true);
  if (closeWhenStopped_) return;
  // The closing box comes with the table's count after the swap (what the server counts, not
  // what was sent), and with the controls back already.
  progress_->clear();
  if (outcome.succeeded() && outcome.storedRows > 0)
    statusPanel->setText(
        storedStatus(outcome.rowsAdded ? outcome.storedRows : outcome.rowsInTable.value_or(outcome.storedRows),
                     outcome.expectedRows));
  // The question to close is answered first: it closes itself, and these words follow it.
  if (closeQuestionOpen_) {
    heldOutcome_ = outcome;
    services_.dialogs->closeQuestion();
    return;
  }
  tellOutcome(outcome);
}

void MainWindow::tellOutcome(const import::ConversionOutcome& outcome) {
  if (outcome.failure == import::ConversionOutcome::Failure::WorkbookChanged) {
    statusPanel->clear();
    if (services_.dialogs->question(this, texts::workbookChangedQuestion(outcome), QStringLiteral("Read it again"),
                                    QStringLiteral("Cancel")))
      openWorkbook(chosenWorkbookPath);
    return;
  }
  const ClosingBox box = closingBox(outcome);
  // Rows set aside are the user's next work: the box offers their folder.
  if (box.kind == ClosingBox::Kind::Information && outcome.rowsSetAside > 0) {
    if (services_.dialogs->choose(this, box.text, {QStringLiteral("Open the folder"), QStringLiteral("OK")}) == 0)
      QDesktopServices::openUrl(
          QUrl::fromLocalFile(QFileInfo(QString::fromStdString(outcome.setAsideFile)).absolutePath()));
    statusPanel->clear();
    return;
  }
  switch (box.kind) {
    case ClosingBox::Kind::None: break;
    case ClosingBox::Kind::Information: services_.dialogs->information(this, box.text); break;
    case ClosingBox::Kind::Plain: services_.dialogs->plainMessage(this, box.text); break;
    case ClosingBox::Kind::Error: services_.dialogs->errorBox(this, box.text); break;
  }
  statusPanel->clear();
}

void MainWindow::onCancelClicked() {
  if (!conversion_ || cancelFlag_) return;
  cancelFlag_ = true;
  statusPanel->setText(cancellingStatus());
  conversion_->cancel();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const bool exporting = exportRunning();
  if (!conversion_ && !exporting) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
  if (closeWhenStopped_) return;
  closeQuestionOpen_ = true;
  const bool stop = services_.dialogs->question(this, exporting ? stopExportQuestion() : stopRunQuestion(),
                                                QStringLiteral("Stop and close"), QStringLiteral("Keep working"));
  closeQuestionOpen_ = false;
  // The run ended while the question was open, which then closed itself: its words say what
  // happened, and the window stays for the user to read them.
  if (heldOutcome_) {
    const import::ConversionOutcome outcome = std::move(*heldOutcome_);
    heldOutcome_.reset();
    tellOutcome(outcome);
    return;
  }
  if (!stop) return;
  // The work may have ended while the question was up.
  if (!conversion_ && !exportRunning()) {
    close();
    return;
  }
  closeWhenStopped_ = true;
  if (conversion_) onCancelClicked();
  if (exportRunning()) {
    connect(this, &MainWindow::exportEnded, this, &QWidget::close, Qt::QueuedConnection);
    stopExport();
  }
}

void MainWindow::onRunClicked() { startStatement(true); }

void MainWindow::onExecuteClicked() { startStatement(false); }

bool MainWindow::statementRunning() const { return statements_ && statements_->running(); }

void MainWindow::startStatement(bool asQuery) {
  if (statementRunning() || exportRunning()) return;
  statusPanel->clear();
  console::prepareQuery(connection, connectionTarget(), query,
                        console::splitStatementLines(sqlEdit->toPlainText().toStdString()));
  setStatementRunning(true);
  statusPanel->setText(asQuery ? QStringLiteral(" Running the query...") : QStringLiteral(" Executing..."));
  statements_->start(
      [this, asQuery] {
        if (asQuery) console::sendPreparedQuery(connection, query);
        else console::sendPreparedCommand(connection, query);
      },
      [this, asQuery](std::exception_ptr failure) { onStatementEnded(asQuery, failure); });
}

void MainWindow::onStatementEnded(bool asQuery, std::exception_ptr failure) {
  setStatementRunning(false);
  statusPanel->clear();
  if (statements_->stopped()) {
    // A statement stopped may still have sent a result (SLEEP() ends early without an error)
    // whose rows would then fail to come: none of it is shown.
    try {
      if (!failure && asQuery) {
        query.openSentResult();
        query.close();
      }
    } catch (const std::exception&) {
      // What the stop cut short.
    }
    statusPanel->setText(QStringLiteral(" Stopped"));
  } else {
    guarded([&] {
      if (failure) std::rethrow_exception(failure);
      if (!asQuery) {
        statusPanel->setText(QStringLiteral(" Rows affected: %1").arg(static_cast<qulonglong>(query.rowsAffected())));
        return;
      }
      query.openSentResult();
      showRowsRead();
    });
  }
  emit statementEnded();
}

void MainWindow::setStatementRunning(bool running) {
  // A conversion that holds the controls gives them back at its end.
  const bool free = !running && !conversion_;
  runButton->setEnabled(free);
  executeButton->setEnabled(free);
  stopButton->setEnabled(running);
}

void MainWindow::showRowsRead() {
  if (!query.active()) return;
  // The grid reads the rest as it is scrolled, so the count says how far it has read.
  const auto rows = static_cast<qlonglong>(query.fetchedCount());
  statusPanel->setText(query.allFetched() ? QStringLiteral(" Rows: %1").arg(rows)
                                          : QStringLiteral(" Rows read: %1").arg(rows));
}

void MainWindow::onExportTriggered() {
  if (focusWidget() != resultGrid || exportRunning()) return;
  const QString xlsFilter = QStringLiteral("Excel files (*.xls)");
  const QString xlsxFilter = QStringLiteral("Excel workbook (*.xlsx)");
  // The extension is added here, by the format the name or the filter says, not by the dialog.
  const std::optional<SaveChoice> choice =
      services_.dialogs->saveFile(this, {QString(), exportDialogFolder, xlsFilter + ";;" + xlsxFilter, QString()});
  if (!choice) return;
  exportDialogFolder = QFileInfo(choice->path).absolutePath();
  memory_->setDialogFolder("export", exportDialogFolder);
  const exporting::ExportTarget target = exporting::exportTarget(
      QFileInfo(choice->path).absoluteFilePath().toStdString(),
      choice->filter == xlsxFilter ? exporting::ExportFormat::Xlsx : exporting::ExportFormat::Xls);
  std::unique_ptr<exporting::ExportWalk> walk = exporting::exportWalk(query, exportHooks(), target);
  if (!exportRunner_) {
    exportRunner_ = std::make_unique<ExportRunner>();
    connect(exportRunner_.get(), &ExportRunner::ended, this, &MainWindow::exportEnded);
  }
  // The walk goes on from the event loop: nothing that would start other work, change the
  // result or start a second export may run meanwhile. Each control gets back the state it
  // had (Convert stays off without a workbook), and the grid the keyboard focus that
  // disabling it took; then the end is told.
  std::vector<std::pair<QPointer<QWidget>, bool>> states;
  const QPointer<QWidget> focused = focusWidget();
  for (QWidget* control : runControls()) {
    states.emplace_back(control, control->isEnabled());
    control->setEnabled(false);
  }
  exportAction->setEnabled(false);
  const QString fileName = QFileInfo(choice->path).fileName();
  exportRunner_->start(std::move(walk), [this, states, focused, fileName, format = target.format](const ExportOutcome& outcome) {
    for (const auto& [control, enabled] : states)
      if (control) control->setEnabled(enabled);
    exportAction->setEnabled(true);
    if (focused) focused->setFocus();
    guarded([&] {
      if (outcome.error) std::rethrow_exception(outcome.error);
      if (outcome.completed)
        statusPanel->setText(exportedStatus(exportRows_, fileName));
      if (outcome.completed && outcome.alteredCells > 0)
        services_.dialogs->information(
            this, QString::fromStdString(exporting::alteredCellsNotice(outcome.alteredCells, format)));
    });
  });
}

bool MainWindow::workbookReading() const { return workbookRead_ != nullptr; }

bool MainWindow::exportRunning() const { return exportRunner_ && exportRunner_->running(); }

void MainWindow::stopExport() {
  if (exportRunner_) exportRunner_->cancel();
}

exporting::ExportHooks MainWindow::exportHooks() {
  exporting::ExportHooks hooks;
  hooks.progressStarted = [this](std::int64_t maximum) {
    exportRows_ = static_cast<std::uint64_t>(std::max<std::int64_t>(maximum, 0));
    progress_->start();
    progress_->show(0, exportRows_);
  };
  hooks.progressMoved = [this](std::int64_t walked) {
    progress_->show(static_cast<std::uint64_t>(std::max<std::int64_t>(walked, 0)), exportRows_);
  };
  hooks.progressEnded = [this] { progress_->clear(); };
  return hooks;
}

QSize MainWindow::contentMinimum() const {
  // The groups place their controls by hand, so the layout knows their heights but not how wide
  // their controls reach: that is read from the controls.
  int width = kMinClientWidth;
  for (const QGroupBox* group : {workbookGroup, static_cast<QGroupBox*>(connectGroup)}) {
    int right = 0;
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      right = std::max(right, child->geometry().right() + 1);
    // The window is as much wider than the group as it is now, and the group as wide as its
    // farthest control with a margin as wide as its left one.
    width = std::max(width, this->width() - group->width() + right + 8);
  }
  const int height = std::max(kMinClientHeight, layout()->minimumSize().height());
  return {width, height};
}

int MainWindow::sqlPanelHeight() const { return sqlSplitter->topHeight(); }

void MainWindow::setSqlPanelHeight(int height) { sqlSplitter->setTopHeight(height); }

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!inResize_) guarded([this] { onResized(); });
}

void MainWindow::onResized() {
  const WindowLayout before{width(), height(), sqlPanelHeight(), false};
  const WindowLayout after = applyResizeRules(before);
  // The splitter keeps its handle right below the statement panel itself: only sizes change here.
  if (after.sqlPanelHeight != before.sqlPanelHeight) setSqlPanelHeight(after.sqlPanelHeight);
  if (after.clientWidth != before.clientWidth || after.clientHeight != before.clientHeight) {
    inResize_ = true;
    resize(after.clientWidth, after.clientHeight);
    inResize_ = false;
  }
}

bool MainWindow::sqlSplitterAccepts(int newSize) { return vardelo::app::sqlSplitterAccepts(newSize); }

void MainWindow::onAboutClicked() { services_.dialogs->execModal(*aboutWindow); }

}  // namespace vardelo::app
