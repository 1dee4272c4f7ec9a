#pragma once

#include <QStringList>

namespace vardelo::import {

// The MySQL column types offered for every scanned field, in the order shown.
const QStringList& typePickList();

// The type a scanned field starts with.
inline const char* const kDefaultFieldType = "VARCHAR(250)";

}  // namespace vardelo::import
