#include "app/error_box.h"

#include <exception>

#include "app/dialogs.h"

namespace vardelo::app {

QString defaultErrorText(const QString& message) {
  const QByteArray bytes = message.toUtf8();
  if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.') return message + '.';
  return message;
}

void runGuarded(Dialogs& dialogs, QWidget* parent, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    dialogs.errorBox(parent, defaultErrorText(QString::fromUtf8(e.what())));
  } catch (...) { dialogs.errorBox(parent, defaultErrorText(QStringLiteral("Unknown error"))); }
}

}  // namespace vardelo::app
