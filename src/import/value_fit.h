#pragma once
// Whether a value, as the value rules send it, fits a column of its type the way a strict
// MySQL/MariaDB server stores it. The check before a run and the type suggestion both ask
// this, so that what is suggested is never refused.

#include <optional>
#include <string>

#include "import/cell_value.h"
#include "import/column_type.h"

namespace vardelo::import {

// Why the value does not fit a column of the type, in a few words ("not a whole number",
// "more than 8 characters"); nothing when it fits or when the type is one this does not know
// (the server then decides).
std::optional<std::string> unfitReason(const ColumnType& type, const SqlValue& value);

}  // namespace vardelo::import
