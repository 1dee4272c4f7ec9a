#pragma once

#include <QString>
#include <functional>

#include "texts/error_text.h"

class QWidget;

namespace vardelo::app {

class Dialogs;

using texts::defaultErrorText;

// Runs a handler's body; an exception that escapes it is shown in the default error box and
// goes no further, so none crosses the event loop.
void runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& body);

}  // namespace vardelo::app
