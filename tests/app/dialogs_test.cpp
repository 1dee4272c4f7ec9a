// The desktop's boxes show the texts they are given as they are: a workbook title or a
// server message that looks like markup is not rendered as a heading or an image.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/dialogs.h"

TEST(DesktopDialogs, EveryBoxShowsItsTextAsPlainText) {
  vardelo::app::DesktopDialogs dialogs;
  const QString text = "<h1>BIG</h1><img src=\"x.png\">";
  std::vector<std::function<void()>> boxes = {
      [&] { dialogs.errorBox(nullptr, text); },
      [&] { dialogs.plainMessage(nullptr, text); },
      [&] { dialogs.information(nullptr, text); },
      [&] { dialogs.question(nullptr, text, "Convert anyway", "Cancel"); },
  };
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      EXPECT_EQ(box->text(), text);
      box->reject();
    });
    boxes[i]();
    EXPECT_TRUE(seen);
  }
}

// A question the program closes (what it asked about has ended) answers with its second
// button, and closing when none is open does nothing.
TEST(DesktopDialogs, AQuestionClosedByTheProgramAnswersWithItsSecondButton) {
  vardelo::app::DesktopDialogs dialogs;
  dialogs.closeQuestion();
  bool open = false;
  QTimer::singleShot(0, [&] {
    open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    dialogs.closeQuestion();
  });
  EXPECT_FALSE(dialogs.question(nullptr, "A conversion is running. Stop it and close?", "Stop and close",
                                "Keep working"));
  EXPECT_TRUE(open);
}
