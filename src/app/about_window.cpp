#include "app/about_window.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace vardelo::app {

const char* const AboutWindow::kWebAddress = "https://sourceforge.net/projects/zeoslib/";

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit clicked(this);
    return;
  }
  QLabel::keyPressEvent(event);
}

namespace {

QLabel* placedLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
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
  thanksLabel = placedLabel(framePanel, "Label1", "Special thanks:", 6, 96);
  QFont underlined = thanksLabel->font();
  underlined.setUnderline(true);
  thanksLabel->setFont(underlined);
  thanksLabel->adjustSize();
  thanksToLabel = placedLabel(framePanel, "Label7", "ZeosLib Development Group", 22, 123);

  webLinkLabel = new LinkLabel(QString::fromLatin1(kWebAddress), framePanel);
  webLinkLabel->setObjectName("Label4");
  QFont linkFont = webLinkLabel->font();
  linkFont.setUnderline(true);
  webLinkLabel->setFont(linkFont);
  webLinkLabel->setStyleSheet("color: blue");
  webLinkLabel->setAlignment(Qt::AlignCenter);
  webLinkLabel->setCursor(Qt::PointingHandCursor);
  webLinkLabel->setFocusPolicy(Qt::StrongFocus);
  webLinkLabel->setAccessibleName("Project web page");
  // Centred across the panel, so that a long address stays whole.
  webLinkLabel->adjustSize();
  webLinkLabel->setGeometry(4, 140, 272, webLinkLabel->height());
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

void AboutWindow::onWebLinkClicked(LinkLabel* sender) { QDesktopServices::openUrl(QUrl(sender->text())); }

}  // namespace vardelo::app
