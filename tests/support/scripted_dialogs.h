#pragma once
// Dialogs for tests: each call is recorded, file dialogs answer from a queue, and a modal
// dialog runs an optional action (e.g. checks or clicks) before it is closed.

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>

#include "app/dialogs.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '{';
  for (const QString& t : texts) *os << " \"" << t.toStdString() << '"';
  *os << " }";
}

namespace vardelo::test {

class ScriptedDialogs : public app::Dialogs {
 public:
  struct Box {
    QString kind;  // "error", "plain", "information", "question"
    QString text;
  };

  std::deque<std::optional<QString>> fileAnswers;  // nullopt = cancelled
  std::deque<QString> filterAnswers;               // save dialogs; none: the first filter
  std::vector<app::FileDialogRequest> fileRequests;
  std::vector<Box> boxes;
  std::deque<bool> questionAnswers;       // true: the first button; none: the default
  std::function<void(const Box&)> onBox;  // runs while the box would be shown
  std::function<void(QDialog&)> onModal;  // runs while the dialog would be shown
  // Runs while a question is open, before its answer: the event loop may turn in it, as under a
  // real question.
  std::function<void()> whileQuestionOpen;
  int questionsClosed = 0;  // by closeQuestion(), while open
  int modalCount = 0;

  std::optional<QString> openFile(QWidget*, const app::FileDialogRequest& request) override {
    return nextFile(request);
  }
  std::optional<app::SaveChoice> saveFile(QWidget*, const app::FileDialogRequest& request) override {
    const std::optional<QString> path = nextFile(request);
    QString filter = request.filter.section(QStringLiteral(";;"), 0, 0);
    if (!filterAnswers.empty()) {
      filter = filterAnswers.front();
      filterAnswers.pop_front();
    }
    if (!path) return std::nullopt;
    return app::SaveChoice{*path, filter};
  }
  void errorBox(QWidget*, const QString& text) override { box("error", text); }
  void plainMessage(QWidget*, const QString& text) override { box("plain", text); }
  void information(QWidget*, const QString& text) override { box("information", text); }
  // The last question's buttons: the first, then the default.
  QStringList questionButtons;
  // The answers to choose(), by index; none: questionAnswers' true for the first answer and
  // false for the last, else the last.
  std::deque<int> choiceAnswers;
  int choose(QWidget*, const QString& text, const QStringList& answers) override {
    questionButtons = answers;
    box("question", text);
    const int last = static_cast<int>(answers.size()) - 1;
    if (!choiceAnswers.empty()) {
      const int answer = choiceAnswers.front();
      choiceAnswers.pop_front();
      return answer;
    }
    if (questionAnswers.empty()) return last;
    const bool first = questionAnswers.front();
    questionAnswers.pop_front();
    return first ? 0 : last;
  }
  void closeQuestion() override {
    if (!questionOpen_) return;
    ++questionsClosed;
    closedWhileOpen_ = true;
  }
  bool question(QWidget*, const QString& text, const QString& goOn, const QString& stop) override {
    questionButtons = {goOn, stop};
    box("question", text);
    questionOpen_ = true;
    closedWhileOpen_ = false;
    if (whileQuestionOpen) whileQuestionOpen();
    questionOpen_ = false;
    if (questionAnswers.empty()) return false;
    const bool answer = questionAnswers.front();
    questionAnswers.pop_front();
    return answer && !closedWhileOpen_;
  }
  int execModal(QDialog& dialog) override {
    ++modalCount;
    dialog.show();
    if (onModal) onModal(dialog);
    dialog.hide();
    return QDialog::Accepted;
  }

  QStringList texts(const QString& kind) const {
    QStringList out;
    for (const Box& b : boxes)
      if (b.kind == kind) out << b.text;
    return out;
  }

 private:
  bool questionOpen_ = false;
  bool closedWhileOpen_ = false;
  std::optional<QString> nextFile(const app::FileDialogRequest& request) {
    fileRequests.push_back(request);
    std::optional<QString> answer;
    if (!fileAnswers.empty()) {
      answer.swap(fileAnswers.front());
      fileAnswers.pop_front();
    }
    return answer;
  }
  void box(const QString& kind, const QString& text) {
    boxes.push_back({kind, text});
    if (onBox) onBox(boxes.back());
  }
};

}  // namespace vardelo::test
