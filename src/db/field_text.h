#pragma once
// How a field's value reads: the text the result grid shows, and the readings of the sheet
// export. Pure functions of the field type and the value as the server sent it.

#include <QLocale>

#include <cstdint>
#include <string>

#include "db/dataset.h"

namespace vardelo::db {

// The grid's text: integers in decimal; floats in general format with up to 15 significant
// digits; dates in the locale's short date format, times in its long time format,
// date-times as both with the time left out at midnight; NULL empty; long text and blob fields
// "(MEMO)" and "(BLOB)", "(Memo)" and "(Blob)" when NULL. Values the forms cannot read (a
// zero date, a time beyond 24 hours) show as the server sent them.
std::string displayText(FieldKind type, const RawValue& value, const QLocale& locale = QLocale::system());

// The text a value has for editing; for long text fields this is the marker, not the content.
std::string editText(FieldKind type, const RawValue& value, const QLocale& locale = QLocale::system());

// The value as an integer: NULL gives 0; a decimal value is rounded, halves to the even
// neighbour; values beyond 64 bits are held at the nearest limit.
std::int64_t integerValue(const RawValue& value);

// The value as a float: NULL, and a text that is not a number, give 0.
double floatValue(const RawValue& value);

// The whole text: NULL gives the empty text.
std::string stringValue(const RawValue& value);

// General format with up to 15 significant digits and the locale's decimal separator,
// e.g. "0.1", "1234567.5", "1.84467440737096E19", "1E-5".
std::string formatFloat(double value, const QLocale& locale = QLocale::system());

}  // namespace vardelo::db
