#pragma once
// Run and Execute end on a thread of their own: a test turns the event loop, as the program
// does, until the console's statement has ended and its result or failure is shown.

#include <QTest>

#include "app/main_window.h"

namespace vardelo::testing {

inline bool statementEnds(app::MainWindow& form, int milliseconds = 60000) {
  return QTest::qWaitFor([&] { return !form.statementRunning(); }, milliseconds);
}

}  // namespace vardelo::testing
