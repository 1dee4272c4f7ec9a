#pragma once

#include <QString>

namespace vardelo::texts {

// The text of the default error box: the message, with a full stop appended when its last
// byte sorts after "." (so after a letter, a digit or ":", but not after ")", "!", "." or a
// blank).
QString defaultErrorText(const QString& message);

}  // namespace vardelo::texts
