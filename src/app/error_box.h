#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vardelo::app {

class Dialogs;

// The text of the default error box: the message, with a full stop appended when its last
// byte sorts after "." (so after a letter, a digit or ":", but not after ")", "!", "." or a
// blank).
QString defaultErrorText(const QString& message);

// Runs a handler's body; an exception that escapes it is shown in the default error box and
// goes no further, so none crosses the event loop.
void runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& body);

}  // namespace vardelo::app
