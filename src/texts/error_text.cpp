/*
 * Finishes the text of an error box, judging by its last UTF-8 byte.
 */
#include "texts/error_text.h"

#include <QByteArray>

namespace vardelo::texts {

QString defaultErrorText(const QString& message) {
  const QByteArray bytes = message.toUtf8();
  // Compared unsigned, so that a last byte above 127, as in "é", still sorts after ".".
  if (!bytes.isEmpty() && static_cast<unsigned char>(bytes.back()) > '.') return message + '.';
  return message;
}

}  // namespace vardelo::texts
