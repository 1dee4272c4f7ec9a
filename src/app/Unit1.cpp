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

#include "about.h"
#include "dialogs.h"
#include "error_box.h"
#include "layout_rules.h"
#include "panel_splitter.h"
#include "png_speed_button.h"

// The pictures are compiled into this static library, whose resource initialiser the linker
// would drop unless something calls it.
static void initAppResources() { Q_INIT_RESOURCE(resources); }

namespace vardelo::app {

namespace {

constexpr int kDesignClientWidth = 364;
constexpr int kDesignClientHeight = 495;
constexpr int kDesignPanel1Height = 240;

template <typename W>
W* named(W* widget, const char* name, const QString& accessibleName = {}) {
  widget->setObjectName(QString::fromLatin1(name));
  if (!accessibleName.isEmpty()) widget->setAccessibleName(accessibleName);
  return widget;
}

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

TForm1::TForm1(const FormServices& services, QWidget* parent) : QWidget(parent), services_(services) {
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

  QWidget::setTabOrder(Edit1, CheckBox1);
  QWidget::setTabOrder(CheckBox1, Edit01);
  QWidget::setTabOrder(Edit01, Edit02);
  QWidget::setTabOrder(Edit02, Edit03);
  QWidget::setTabOrder(Edit03, Edit04);

  FormAbout = new TFormAbout(this);
  FormAbout->hide();

  setMinimumSize(kMinClientWidth, kMinClientHeight);
  resize(kDesignClientWidth, kDesignClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(kDesignClientWidth / 2, kDesignClientHeight / 2));
  }
  PageControl1->setCurrentIndex(0);

  guarded([this] { FormCreate(); });
}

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
  PngSpeedButton1->setEnabled(false);
  PngSpeedButton2 = named(new TPngSpeedButton(QIcon(":/icons/cancel.svg"), 48, "Cancel", GroupBox1), "PngSpeedButton2");
  PngSpeedButton2->setGeometry(152, 64, 65, 65);
  PngSpeedButton3 = named(new TPngSpeedButton(QIcon(":/icons/about.svg"), 48, "About", GroupBox1), "PngSpeedButton3");
  PngSpeedButton3->setGeometry(224, 64, 65, 65);
  connect(PngSpeedButton3, &QToolButton::clicked, this, [this] { guarded([this] { PngSpeedButton3Click(); }); });
}

void TForm1::buildCellTypeGroup() {
  GroupBox2 = named(new QGroupBox("Cell type"), "GroupBox2");
  auto* layout = new QVBoxLayout(GroupBox2);
  layout->setContentsMargins(2, 2, 2, 2);
  ValueListEditor1 = named(new QTableView(GroupBox2), "ValueListEditor1", "Field list");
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

  Splitter1->addWidget(Panel1);
  Splitter1->addWidget(DBGrid1);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->canResize = [this](int proposed) { return Splitter1CanResize(proposed); };
  Splitter1->setTopHeight(kDesignPanel1Height);
}

void TForm1::buildStatusStrip() {
  Panel2 = named(new QWidget(this), "Panel2");
  Panel2->setFixedHeight(19);
  auto* layout = new QHBoxLayout(Panel2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Panel3 = named(new QLabel(Panel2), "Panel3", "Status");
  Panel3->setFixedWidth(153);
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel3->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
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
    DBGrid1->setFocus(Qt::MouseFocusReason);
    PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(pos));
  });

  PopupMenu2 = named(new QMenu(this), "PopupMenu2");
  MenuItem1 = PopupMenu2->addAction("Copy to Clipboard");
  MenuItem1->setObjectName("MenuItem1");
  PastefromClipboard1 = PopupMenu2->addAction("Paste from Clipboard");
  PastefromClipboard1->setObjectName("PastefromClipboard1");
  ValueListEditor1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ValueListEditor1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu2->popup(ValueListEditor1->mapToGlobal(pos)); });
}

void TForm1::guarded(const std::function<void()>& body) { runGuarded(*services_.dialogs, this, body); }

void TForm1::FormCreate() {
  OpenDialog1InitialDir = services_.programDir;
  cancelFlag_ = false;
}

void TForm1::FormDestroy() {}

int TForm1::panel1Height() const { return Splitter1->topHeight(); }

void TForm1::setPanel1Height(int height) { Splitter1->setTopHeight(height); }

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!inResize_) guarded([this] { FormResize(); });
}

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

bool TForm1::Splitter1CanResize(int newSize) { return vardelo::app::Splitter1CanResize(newSize); }

void TForm1::PngSpeedButton3Click() { services_.dialogs->execModal(*FormAbout); }

}  // namespace vardelo::app
