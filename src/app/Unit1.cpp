/*
 * Builds the main window in code and ties its controls to the workbook reader, the conversion, the
 * SQL console and the export. The constructor makes the widgets first and then lets FormCreate
 * fill the connection boxes; the destructor saves those boxes and closes the database. Browse
 * scans the chosen workbook into the field list and unlocks Convert, which hands the list and the
 * path to the conversion. Convert, Run, Execute and the export share ZROQuery, whose rows the grid
 * shows through DataSource1. Button clicks and menu actions run inside guarded(), so their
 * failures take one path.
 */
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>

#include "about.h"
#include "column_scan.h"
#include "console_actions.h"
#include "export/export_command.h"
#include "result_model.h"
#include "settings/connection_settings.h"
#include "conversion_run.h"
#include "settings/settings_file.h"
#include "value_list_editor.h"
#include "workbook.h"
#include "dialogs.h"
#include "error_box.h"
#include "layout_rules.h"
#include "panel_splitter.h"
#include "png_speed_button.h"
#include "status_panel.h"

// The pictures are compiled into this static library, whose resource initialiser the linker
// would drop unless something calls it.
static void initAppResources() { Q_INIT_RESOURCE(resources); }

namespace vardelo::app {

namespace {

// The window's starting client size, and the starting height of the SQL panel above the grid. The
// lower limit on the size is set separately, by kMinClientWidth and kMinClientHeight.
constexpr int kDesignClientWidth = 364;
constexpr int kDesignClientHeight = 495;
constexpr int kDesignPanel1Height = 240;

// Returns the widget it was given, with its own type, so that creating, naming and storing it fit
// in one expression. With no accessible name given, the widget's own is left untouched.
template <typename W>
W* named(W* widget, const char* name, const QString& accessibleName = {}) {
  widget->setObjectName(QString::fromLatin1(name));
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

// For group boxes without a layout: left and top count from the parent's corner, and adjustSize()
// is needed because no layout will give the label a size.
QLabel* placedLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = named(new QLabel(text, parent), name);
  label->move(left, top);
  label->adjustSize();
  return label;
}

QLineEdit* placedEdit(QWidget* parent, const char* name, const QString& accessibleName, int left, int top) {
  auto* edit = named(new QLineEdit(parent), name, accessibleName);
  edit->setGeometry(left, top, 225, 21);
  return edit;
}

}  // namespace

// The order matters. The group builders run before their boxes are added to page1,
// buildStatusStrip() makes the Panel2 added right after it, and buildMenus() hangs menus on the
// grid and the field list, so both must exist by then.
TForm1::TForm1(const FormServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  // Must come before the first ":/icons" path is used, which is the window icon just below.
  initAppResources();
  setObjectName("Form1");
  setWindowTitle("Vardelo: Excel to MySQL");
  setWindowIcon(QIcon(":/icons/vardelo.svg"));
  QFont formFont = font();
  formFont.setPointSize(8);
  setFont(formFont);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);

  PageControl1 = named(new QTabWidget(this), "PageControl1", "Pages");
  PageControl1->setTabPosition(QTabWidget::South);
  // The pages are made without a parent; addTab() hands them to the tab widget, which then owns
  // them.
  TabSheet1 = named(new QWidget, "TabSheet1");
  TabSheet2 = named(new QWidget, "TabSheet2");
  PageControl1->addTab(TabSheet1, "Select .xls");
  PageControl1->addTab(TabSheet2, "Run SQL");
  top->addWidget(PageControl1, 1);

  auto* page1 = new QVBoxLayout(TabSheet1);
  page1->setContentsMargins(5, 5, 5, 5);
  page1->setSpacing(0);
  buildExcelFileGroup();
  buildCellTypeGroup();
  buildConnectGroup();
  page1->addWidget(GroupBox1);
  page1->addWidget(GroupBox2, 1);
  page1->addWidget(GroupBox4);

  buildSqlPage();
  buildStatusStrip();
  top->addWidget(Panel2);
  buildMenus();

  // Qt accepts a tab order only between widgets of the same window. The group boxes are created
  // without a parent, so this has to wait until page1 has adopted them.
  QWidget::setTabOrder(Edit1, CheckBox1);
  QWidget::setTabOrder(CheckBox1, Edit01);
  QWidget::setTabOrder(Edit01, Edit02);
  QWidget::setTabOrder(Edit02, Edit03);
  QWidget::setTabOrder(Edit03, Edit04);

  // Made once and kept hidden; PngSpeedButton3Click shows this same form each time.
  FormAbout = new TFormAbout(this);
  FormAbout->hide();

  setMinimumSize(kMinClientWidth, kMinClientHeight);
  resize(kDesignClientWidth, kDesignClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Centres the design size in the area left free by panels and docks. With 1920 x 1040 free at
    // the origin, the centre is (959, 519), and taking off (182, 247) puts the window at (777,
    // 272).
    move(area.center() - QPoint(kDesignClientWidth / 2, kDesignClientHeight / 2));
  }
  PageControl1->setCurrentIndex(0);

  // Comes last because it writes to the connection boxes, and goes through guarded() since reading
  // the settings may fail.
  guarded([this] { FormCreate(); });
}

// FormDestroy() rethrows a failed save, and an exception leaving a destructor would end the
// program, hence guarded(). The boxes can still be read here, because the child widgets are
// deleted only afterwards, by the base class.
TForm1::~TForm1() { guarded([this] { FormDestroy(); }); }

void TForm1::buildExcelFileGroup() {
  GroupBox1 = named(new QGroupBox("Excel file"), "GroupBox1");
  GroupBox1->setFixedHeight(137);
  Label1 = placedLabel(GroupBox1, "Label1", "Directory:", 16, 20);
  Edit1 = placedEdit(GroupBox1, "Edit1", "Workbook file", 80, 16);
  Label1->setBuddy(Edit1);

  SpeedButton1 = named(new TPngSpeedButton(QIcon(":/icons/browse.svg"), 16, "Browse", GroupBox1), "SpeedButton1");
  SpeedButton1->setGeometry(305, 16, 24, 22);

  CheckBox1 = named(new QCheckBox("Cell title", GroupBox1), "CheckBox1", "Cell title");
  CheckBox1->setGeometry(80, 43, 97, 17);
  CheckBox1->setChecked(true);
  CheckBox1->setToolTip("The cell has a title");

  PngSpeedButton1 =
      named(new TPngSpeedButton(QIcon(":/icons/wand.svg"), 48, "Convert to MySQL", GroupBox1), "PngSpeedButton1");
  PngSpeedButton1->setGeometry(80, 64, 65, 65);
  // Nothing can be converted until a file is chosen; Edit1Change() switches the button on once the
  // box holds a path.
  PngSpeedButton1->setEnabled(false);
  PngSpeedButton2 = named(new TPngSpeedButton(QIcon(":/icons/cancel.svg"), 48, "Cancel", GroupBox1), "PngSpeedButton2");
  PngSpeedButton2->setGeometry(152, 64, 65, 65);
  PngSpeedButton3 = named(new TPngSpeedButton(QIcon(":/icons/about.svg"), 48, "About", GroupBox1), "PngSpeedButton3");
  PngSpeedButton3->setGeometry(224, 64, 65, 65);
  connect(PngSpeedButton3, &QToolButton::clicked, this, [this] { guarded([this] { PngSpeedButton3Click(); }); });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { SpeedButton1Click(); }); });
  connect(PngSpeedButton1, &QToolButton::clicked, this, [this] { guarded([this] { PngSpeedButton1Click(); }); });
  connect(PngSpeedButton2, &QToolButton::clicked, this, [this] { guarded([this] { PngSpeedButton2Click(); }); });
  // Answers typing and pasting as well as setText(). SpeedButton1Click lowers edit1ChangeAttached_
  // while it writes to the box itself, or its own text would be erased at once.
  connect(Edit1, &QLineEdit::textChanged, this, [this] {
    if (edit1ChangeAttached_) guarded([this] { Edit1Change(Edit1); });
  });
}

void TForm1::buildCellTypeGroup() {
  GroupBox2 = named(new QGroupBox("Cell type"), "GroupBox2");
  auto* layout = new QVBoxLayout(GroupBox2);
  layout->setContentsMargins(2, 2, 2, 2);
  ValueListEditor1 = named(new import::TValueListEditor(GroupBox2), "ValueListEditor1", "Field list");
  layout->addWidget(ValueListEditor1);
}

void TForm1::buildConnectGroup() {
  GroupBox4 = named(new QGroupBox("MySQL connect"), "GroupBox4");
  GroupBox4->setFixedHeight(119);
  Label2 = placedLabel(GroupBox4, "Label2", "Host:", 16, 20);
  Label5 = placedLabel(GroupBox4, "Label5", "Database:", 16, 44);
  Label3 = placedLabel(GroupBox4, "Label3", "User name:", 16, 68);
  Label4 = placedLabel(GroupBox4, "Label4", "Password:", 16, 92);
  Edit01 = placedEdit(GroupBox4, "Edit01", "Host", 80, 16);
  Edit02 = placedEdit(GroupBox4, "Edit02", "Database", 80, 40);
  Edit03 = placedEdit(GroupBox4, "Edit03", "User name", 80, 64);
  Edit04 = placedEdit(GroupBox4, "Edit04", "Password", 80, 88);
  // Starting values: FormCreate() passes them to the settings loader and replaces them with what
  // it returns. Without a password store they stay as they are.
  Edit01->setText("localhost");
  Edit02->setText("test");
  Edit03->setText("root");
  Edit04->setEchoMode(QLineEdit::Password);
  Label2->setBuddy(Edit01);
  Label5->setBuddy(Edit02);
  Label3->setBuddy(Edit03);
  Label4->setBuddy(Edit04);
}

void TForm1::buildSqlPage() {
  auto* page2 = new QVBoxLayout(TabSheet2);
  page2->setContentsMargins(5, 5, 5, 5);
  GroupBox3 = named(new QGroupBox("SQL command "), "GroupBox3");
  page2->addWidget(GroupBox3);
  auto* groupLayout = new QVBoxLayout(GroupBox3);
  groupLayout->setContentsMargins(2, 2, 2, 2);

  Splitter1 = named(new PanelSplitter(GroupBox3), "Splitter1", "Splitter");
  groupLayout->addWidget(Splitter1);

  Panel1 = named(new QWidget, "Panel1");
  auto* panel1Layout = new QVBoxLayout(Panel1);
  panel1Layout->setContentsMargins(0, 0, 0, 0);
  panel1Layout->setSpacing(0);
  Memo1 = named(new QPlainTextEdit(Panel1), "Memo1", "SQL text");
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  panel1Layout->addWidget(Memo1, 1);
  Panel4 = named(new QWidget(Panel1), "Panel4");
  Panel4->setFixedHeight(41);
  Button1 = named(new QPushButton("Run", Panel4), "Button1", "Run");
  Button1->setGeometry(8, 8, 75, 25);
  Button2 = named(new QPushButton("Execute", Panel4), "Button2", "Execute");
  Button2->setGeometry(88, 8, 75, 25);
  panel1Layout->addWidget(Panel4);

  DBGrid1 = named(new QTableView, "DBGrid1", "Query result");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->horizontalHeader()->setFont(font());
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  DataSource1 = new console::ResultGridModel(ZROQuery, this);
  DataSource1->setObjectName("DataSource1");
  DBGrid1->setModel(DataSource1);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // setModel() gives the grid a new selection model, so this connection has to follow it. Together
  // with the next one it keeps the grid and DataSource1 on the same row. They do not chase each
  // other, because setting the index that is already current emits nothing.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, DataSource1,
          [this](const QModelIndex& current) {
            if (current.isValid()) DataSource1->setCurrentRow(current.row());
          });
  connect(DataSource1, &console::ResultGridModel::currentRowChanged, DBGrid1, [this](int row) {
    // With no current cell the column is -1, which becomes 0; otherwise the cursor stays in its
    // column while the row moves.
    const int column = std::max(0, DBGrid1->currentIndex().column());
    if (row >= 0 && row < DataSource1->rowCount()) DBGrid1->setCurrentIndex(DataSource1->index(row, column));
  });
  // The model reports a failed fetch by signal. Throwing the message inside guarded() sends it the
  // same way as a failure in a click handler.
  connect(DataSource1, &console::ResultGridModel::fetchFailed, this,
          [this](const QString& message) { guarded([&] { throw std::runtime_error(message.toStdString()); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });

  Splitter1->addWidget(Panel1);
  Splitter1->addWidget(DBGrid1);
  // Panel1 keeps its height when the window grows or shrinks, and the grid takes up the
  // difference.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  // The splitter asks this with the proposed height of the upper panel.
  Splitter1->canResize = [this](int proposed) { return Splitter1CanResize(proposed); };
  Splitter1->setTopHeight(kDesignPanel1Height);
}

void TForm1::buildStatusStrip() {
  Panel2 = named(new QWidget(this), "Panel2");
  Panel2->setFixedHeight(19);
  auto* layout = new QHBoxLayout(Panel2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel3 = named(new StatusPanel(Panel2), "Panel3", "Status");
  // A fixed size spares the window a new layout each time the count changes.
  Panel3->setFixedSize(153, 19);
  ProgressBar1 = named(new QProgressBar(Panel2), "ProgressBar1", "Progress");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  layout->addWidget(Panel3);
  layout->addWidget(ProgressBar1, 1);
}

void TForm1::buildMenus() {
  PopupMenu1 = named(new QMenu(this), "PopupMenu1");
  ExporttoExcel1 = PopupMenu1->addAction("Export to Excel");
  ExporttoExcel1->setObjectName("ExporttoExcel1");
  DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DBGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // ExporttoExcel1Click() does nothing unless the grid holds the focus, so the right click has
    // to give it the focus before the menu opens.
    DBGrid1->setFocus(Qt::MouseFocusReason);
    // For a scrolling view such as the grid, the position counts from the viewport and not from
    // the widget's frame, so the viewport has to map it. The field list's menu below does the
    // same.
    PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
  });

  PopupMenu2 = named(new QMenu(this), "PopupMenu2");
  MenuItem1 = PopupMenu2->addAction("Copy to Clipboard");
  MenuItem1->setObjectName("MenuItem1");
  PastefromClipboard1 = PopupMenu2->addAction("Paste from Clipboard");
  PastefromClipboard1->setObjectName("PastefromClipboard1");
  connect(ExporttoExcel1, &QAction::triggered, this, [this] { guarded([this] { ExporttoExcel1Click(); }); });
  connect(MenuItem1, &QAction::triggered, this, [this] { guarded([this] { MenuItem1Click(); }); });
  connect(PastefromClipboard1, &QAction::triggered, this, [this] { guarded([this] { PastefromClipboard1Click(); }); });
  ValueListEditor1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ValueListEditor1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu2->popup(ValueListEditor1->viewport()->mapToGlobal(pos)); });
  // The boxes are read when the connection calls this, so edits made since the last connect are
  // used without any handler on the boxes.
  ZConnection1.BeforeConnect = [this] { ZConnection1BeforeConnect(); };
}

void TForm1::guarded(const std::function<void()>& body) { runGuarded(*services_.dialogs, this, body); }

// Depends on OpenDialog1InitialDir, so it is valid only after FormCreate() has set that folder.
// Loading and saving both come here and so use the same file.
QString TForm1::settingsPath() const {
  return QString::fromStdString(settings::SettingsFile::pathInFolder(OpenDialog1InitialDir.toStdString()));
}

// The values are matched by position: host, database, user, password. That is the order of Edit01
// to Edit04, though not the order of their labels' numbers.
settings::ConnectionBoxes TForm1::connectionBoxes() const {
  return {Edit01->text().toStdString(), Edit02->text().toStdString(), Edit03->text().toStdString(),
          Edit04->text().toStdString()};
}

void TForm1::FormCreate() {
  // Has to be first, since settingsPath() is built from it.
  OpenDialog1InitialDir = QDir::cleanPath(services_.programDir);
  if (services_.passwordStore) {
    const settings::ConnectionBoxes boxes =
        settings::loadConnectionSettings(settingsPath().toStdString(), connectionBoxes(), *services_.passwordStore);
    Edit01->setText(QString::fromStdString(boxes.host));
    Edit02->setText(QString::fromStdString(boxes.database));
    Edit03->setText(QString::fromStdString(boxes.user));
    Edit04->setText(QString::fromStdString(boxes.password));
  }
  cancelFlag_ = false;
}

// Closes the database whether or not the settings could be saved. A failed save is rethrown after
// the closing, so that guarded() in the destructor still receives it.
void TForm1::FormDestroy() {
  // The query is closed before the connection it ran on.
  auto closeDatabase = [this] {
    ZROQuery.Close();
    if (ZConnection1.Connected()) ZConnection1.Disconnect();
  };
  try {
    if (services_.passwordStore)
      settings::saveConnectionSettings(settingsPath().toStdString(), connectionBoxes(), *services_.passwordStore);
  } catch (...) {
    closeDatabase();
    throw;
  }
  closeDatabase();
}

void TForm1::ZConnection1BeforeConnect() {
  const settings::ConnectionBoxes boxes = connectionBoxes();
  ZConnection1.HostName = boxes.host;
  ZConnection1.Database = boxes.database;
  ZConnection1.User = boxes.user;
  ZConnection1.Password = boxes.password;
}

void TForm1::SpeedButton1Click() {
  const std::optional<QString> chosen =
      services_.dialogs->openFile(this, {QString(), OpenDialog1InitialDir, QStringLiteral("Excel files (*.xls)"), {}});
  // A cancelled dialog leaves the earlier file, its field list and the buttons as they were.
  if (!chosen) return;
  OpenDialog1FileName = *chosen;

  // From here to the end of the clean-up Edit1Change() does not answer the box; otherwise it would
  // wipe "Loading..." as if it had been typed.
  edit1ChangeAttached_ = false;
  Edit1->setText(QStringLiteral("Loading..."));
  // Opening and scanning block the event loop, so the text has to be painted now.
  QApplication::processEvents();
  // The file box shows the chosen path again and the enable rules apply, also after a
  // failure; the failure is shown after that.
  struct CleanUp {
    TForm1* form;
    // The order is needed: the path is written while the handler is still detached, then the
    // handler is attached again. The call with nullptr applies the enable rules without clearing
    // the path, because the sender is not Edit1.
    ~CleanUp() {
      form->Edit1->setText(form->OpenDialog1FileName);
      form->edit1ChangeAttached_ = true;
      form->Edit1Change(nullptr);
    }
  } cleanUp{this};
  const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::open(OpenDialog1FileName.toStdString());
  const bool cellTitle = CheckBox1->isChecked();
  ValueListEditor1->modify(
      [&](import::ValueList& list) { import::scanColumns(book->activeSheet(), cellTitle, list); });
}

// Typing "a" into an empty box arrives with Edit1 as sender. clear() then emits textChanged again
// and enters this once more with an empty box, where clearing changes nothing and the recursion
// ends. The box is left empty, Cell title enabled and Convert disabled.
void TForm1::Edit1Change(QObject* sender) {
  if (sender == Edit1) Edit1->clear();  // the box is filled by Browse only
  // Cell title and Convert are always set to opposite states here: while a path is shown, the
  // title choice used for the column scan stays locked. A box holding only spaces counts as empty.
  CheckBox1->setEnabled(Edit1->text().trimmed().isEmpty());
  PngSpeedButton1->setEnabled(!CheckBox1->isEnabled());
}

void TForm1::MenuItem1Click() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(ValueListEditor1->Strings().text());
}

void TForm1::PastefromClipboard1Click() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  // Without text on the clipboard the field list is kept; with text, setText() is given all of it.
  if (!data || !data->hasText()) return;
  const QString text = data->text();
  ValueListEditor1->modify([&](import::ValueList& list) { list.setText(text); });
}

// What a conversion locks; disabling a group box also disables everything in it. Cancel is left
// out because it must stay clickable during the run. CheckBox1 is left out because Edit1Change()
// has it disabled whenever Convert is enabled, and switching it on after the run would unlock it
// beside a chosen file.
QList<QWidget*> TForm1::runControls() const {
  return {SpeedButton1, GroupBox2, GroupBox4, Edit1, PngSpeedButton1, Button1, Button2, DBGrid1};
}

void TForm1::PngSpeedButton1Click() {
  // Clears a Cancel clicked earlier, even while nothing was running, which would otherwise count
  // against this run.
  cancelFlag_ = false;
  for (QWidget* control : runControls()) control->setEnabled(false);
  // Being a destructor, this unlocks the window and empties the status on a normal end, a
  // cancelled run and an exception alike.
  struct CleanUp {
    TForm1* form;
    ~CleanUp() {
      form->Panel3->clear();
      for (QWidget* control : form->runControls()) control->setEnabled(true);
    }
  } cleanUp{this};

  import::ConversionInput input;
  input.fileBoxText = Edit1->text().toStdString();
  input.workbookPath = OpenDialog1FileName.toStdString();
  input.cellTitle = CheckBox1->isChecked();
  input.fields = import::fieldColumns(ValueListEditor1->Strings());
  import::ConversionHooks hooks;
  // The conversion runs on the window's own thread, so a click on Cancel is delivered only when
  // events are processed. That click sets cancelFlag_, which the next hook reports back to the
  // conversion.
  hooks.processEvents = [] { QApplication::processEvents(); };
  hooks.cancelled = [this] { return cancelFlag_; };
  hooks.setStatus = [this](const QString& text) { Panel3->setText(text); };
  hooks.plainMessage = [this](const QString& text) { services_.dialogs->plainMessage(this, text); };
  hooks.information = [this](const QString& text) { services_.dialogs->information(this, text); };
  import::runConversion(ZConnection1, ZROQuery, input, hooks);
}

void TForm1::PngSpeedButton2Click() { cancelFlag_ = true; }

// Run and Execute take the same memo text, connection and query object; they differ only in the
// console function they call.
void TForm1::Button1Click() {
  console::runQuery(ZConnection1, ZROQuery, console::memoLines(Memo1->toPlainText().toStdString()));
}

void TForm1::Button2Click() {
  console::executeCommand(ZConnection1, ZROQuery, console::memoLines(Memo1->toPlainText().toStdString()));
}

void TForm1::ExporttoExcel1Click() {
  // focusWidget() is the child this window remembers as focused, so it is still the grid while the
  // popup menu is open.
  if (focusWidget() != DBGrid1) return;
  const std::optional<QString> path = services_.dialogs->saveFile(
      this, {QString(), OpenDialog1InitialDir, QStringLiteral("Excel files (*.xls)"), QStringLiteral("xls")});
  if (!path) return;
  // Makes a relative name absolute against the current directory before the export gets it. The
  // returned count decides whether a notice follows: 0 shows none.
  const std::int64_t altered = exporting::exportResult(ZROQuery, ProgressBar1, QFileInfo(*path).absoluteFilePath().toStdString());
  if (altered > 0)
    services_.dialogs->information(this, QString::fromStdString(exporting::alteredCellsNotice(altered)));
}

int TForm1::panel1Height() const { return Splitter1->topHeight(); }

void TForm1::setPanel1Height(int height) { Splitter1->setTopHeight(height); }

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // FormResize() may itself call resize(), which brings another resize event here; inResize_ stops
  // that one from applying the rules again.
  if (!inResize_) guarded([this] { FormResize(); });
}

// Takes the present sizes, lets applyResizeRules() work out the permitted ones, and sets only
// those that differ, so a layout that already fits causes no further resizing.
void TForm1::FormResize() {
  const WindowLayout before{width(), height(), panel1Height(), false};
  const WindowLayout after = applyResizeRules(before);
  // The splitter keeps its handle below the panel by construction, so rule 1 needs no move here.
  if (after.panel1Height != before.panel1Height) setPanel1Height(after.panel1Height);
  if (after.clientWidth != before.clientWidth || after.clientHeight != before.clientHeight) {
    inResize_ = true;
    resize(after.clientWidth, after.clientHeight);
    inResize_ = false;
  }
}

// The member hides the free function of the same name, so the full qualification is needed;
// without it this would call itself without end.
bool TForm1::Splitter1CanResize(int newSize) { return vardelo::app::Splitter1CanResize(newSize); }

void TForm1::PngSpeedButton3Click() { services_.dialogs->execModal(*FormAbout); }

}  // namespace vardelo::app
