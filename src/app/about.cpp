/*
 * Builds a fixed-size modal dialog by absolute coordinates, with a raised panel of labels and an
 * OK button that accepts it. One label acts as a link: a left click or Enter, Return or Space on
 * it emits a signal carrying the label, and the handler opens whatever text that label shows. Each
 * time the dialog is shown, focus goes back to the OK button.
 */
#include "about.h"

#include <QDesktopServices>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

namespace vardelo::app {

const char* const TFormAbout::kWebAddress = "https://sourceforge.net/projects/zeoslib/";

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that took the press, even when the pointer has left it. The
  // rect() test therefore lets a user drag off the link to cancel the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked(this);
  QLabel::mouseReleaseEvent(event);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit clicked(this);
    // Returning without the base call leaves the event accepted. Passed on, Enter would reach the
    // dialog, whose default button would close it.
    return;
  }
  QLabel::keyPressEvent(event);
}

namespace {

QLabel* placedLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  label->adjustSize();
  return label;
}

}  // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(297, 338);
  setModal(true);

  PanelMain = new QFrame(this);
  PanelMain->setObjectName("PanelMain");
  PanelMain->setFrameStyle(QFrame::Panel | QFrame::Raised);
  PanelMain->setLineWidth(2);
  PanelMain->setGeometry(9, 8, 280, 273);

  LabelTitle = placedLabel(PanelMain, "Vardelo conversion util", 58, 16);
  QFont bold = LabelTitle->font();
  bold.setBold(true);
  LabelTitle->setFont(bold);
  LabelTitle->setStyleSheet("color: black");
  // The first measurement used the plain font; bold text is wider and would be cut off without a
  // second one.
  LabelTitle->adjustSize();
  LabelVersion = placedLabel(PanelMain, "Version 1.1", 113, 31);
  LabelNotice = placedLabel(PanelMain, "Made for people who keep\ntheir data in spreadsheets.", 65, 47);
  Label1 = placedLabel(PanelMain, "Special thanks:", 6, 96);
  QFont underlined = Label1->font();
  underlined.setUnderline(true);
  Label1->setFont(underlined);
  Label1->adjustSize();
  Label7 = placedLabel(PanelMain, "ZeosLib Development Group", 22, 123);

  Label4 = new LinkLabel(QString::fromLatin1(kWebAddress), PanelMain);
  Label4->setObjectName("Label4");
  QFont linkFont = Label4->font();
  linkFont.setUnderline(true);
  Label4->setFont(linkFont);
  Label4->setStyleSheet("color: blue");
  Label4->setAlignment(Qt::AlignCenter);
  Label4->setCursor(Qt::PointingHandCursor);
  Label4->setFocusPolicy(Qt::StrongFocus);
  Label4->setAccessibleName("Project web page");
  // Centred across the panel, so that a long address stays whole.
  Label4->adjustSize();
  Label4->setGeometry(4, 140, 272, Label4->height());
  connect(Label4, &LinkLabel::clicked, this, &TFormAbout::LabelURLClick);

  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(111, 304, 75, 25);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The link takes focus too, so without this Enter could open the address instead of closing the
  // dialog.
  Button1->setFocus();
}

void TFormAbout::LabelURLClick(LinkLabel* sender) {
  QDesktopServices::openUrl(QUrl(sender->text()));
}

}  // namespace vardelo::app
