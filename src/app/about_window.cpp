/*
 * Builds a fixed-size modal dialog that names the linked libraries with their licences and offers
 * a link to the folder of licence texts. The upper labels sit at fixed coordinates, while the
 * library list and the link are each placed below the measured bottom of the label before them, so
 * the order of construction matters. Activating the link by mouse or keyboard emits a signal with
 * the label, and the handler opens the label's own text through the desktop.
 */
#include "app/about_window.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace vardelo::app {

// Where Debian keeps each library's copyright and licence text.
const char* const AboutWindow::kLicenceFolder = "/usr/share/doc";

// The libraries the program links, each with the licence it is used under (Qt is also offered
// under the GPL; the LGPL is the one taken here).
const char* const AboutWindow::kLibraries =
    "Qt (LGPL-3.0)\n"
    "MariaDB Connector/C (LGPL-2.0 or later)\n"
    "libgsf (LGPL-2.1)\n"
    "expat (MIT)\n"
    "libxlsxwriter (BSD-2-Clause)\n"
    "QtKeychain (BSD-2-Clause)";

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    // Stopping here keeps the key from travelling up to the dialog, where Enter would press the
    // default OK button.
    emit clicked(this);
    return;
  }
  QLabel::keyPressEvent(event);
}

namespace {

QLabel* placedLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  // The object names differ from the member names, for example "Label7" for thanksToLabel. Code
  // that finds a widget by name must use the string given here.
  label->setObjectName(QString::fromLatin1(name));
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(297, 338);
  setModal(true);

  framePanel = new QFrame(this);
  framePanel->setObjectName("PanelMain");
  framePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  framePanel->setLineWidth(2);
  framePanel->setGeometry(9, 8, 280, 273);

  titleLabel = placedLabel(framePanel, "LabelTitle", "Vardelo conversion util", 58, 16);
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  titleLabel->setStyleSheet("color: black");
  titleLabel->adjustSize();
  versionLabel = placedLabel(framePanel, "LabelVersion", "Version 1.1", 113, 31);
  noticeLabel = placedLabel(framePanel, "LabelNotice", "Made for people who keep\ntheir data in spreadsheets.", 65, 47);
  thanksLabel = placedLabel(framePanel, "Label1", "Built with these libraries:", 6, 88);
  QFont underlined = thanksLabel->font();
  underlined.setUnderline(true);
  thanksLabel->setFont(underlined);
  thanksLabel->adjustSize();
  // The heading must have its final font and size before this line reads its bottom edge. QRect's
  // bottom() is top + height - 1, so a heading 16 pixels high at 88 ends at 103 and the list
  // starts at 109.
  thanksToLabel =
      placedLabel(framePanel, "Label7", QString::fromLatin1(kLibraries), 22, thanksLabel->geometry().bottom() + 6);

  webLinkLabel = new LinkLabel(QString::fromLatin1(kLicenceFolder), framePanel);
  webLinkLabel->setObjectName("Label4");
  QFont linkFont = webLinkLabel->font();
  linkFont.setUnderline(true);
  webLinkLabel->setFont(linkFont);
  webLinkLabel->setStyleSheet("color: blue");
  webLinkLabel->setAlignment(Qt::AlignCenter);
  webLinkLabel->setCursor(Qt::PointingHandCursor);
  webLinkLabel->setFocusPolicy(Qt::StrongFocus);
  webLinkLabel->setAccessibleName("Folder of the libraries' licence texts");
  webLinkLabel->setToolTip("Each library's copyright and licence text, in the folder named after its package");
  // Centred across the panel, so that a long address stays whole.
  webLinkLabel->adjustSize();
  // Only the height comes from adjustSize(); the width is set to 272, which leaves 4 pixels on
  // each side of the 280-pixel panel. A further line in the list moves the link down, but the
  // panel stays 273 high, so the two must fit in it together.
  webLinkLabel->setGeometry(4, thanksToLabel->geometry().bottom() + 8, 272, webLinkLabel->height());
  connect(webLinkLabel, &LinkLabel::clicked, this, &AboutWindow::onWebLinkClicked);

  okButton = new QPushButton("OK", this);
  okButton->setObjectName("Button1");
  okButton->setGeometry(111, 304, 75, 25);
  okButton->setDefault(true);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  okButton->setFocus();
}

void AboutWindow::onWebLinkClicked(LinkLabel* sender) {
  // A QUrl built directly from a bare path would have no scheme. The visible text is also the
  // target, so changing the caption changes what opens.
  QDesktopServices::openUrl(QUrl::fromUserInput(sender->text()));  // a folder's path: a file address
}

}  // namespace vardelo::app
