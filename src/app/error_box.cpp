/*
 * Turns exceptions from a handler's body into an error box, with fixed words for those not derived
 * from std::exception.
 */
#include "app/error_box.h"

#include <exception>

#include "app/dialogs.h"

namespace vardelo::app {

void runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    dialogs.errorBox(parent, defaultErrorText(QString::fromUtf8(e.what())));
  } catch (...) { dialogs.errorBox(parent, defaultErrorText(QStringLiteral("Unknown error"))); }
}

}  // namespace vardelo::app
