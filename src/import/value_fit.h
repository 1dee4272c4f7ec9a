#pragma once
// Whether a value, as the value rules send it, fits a column of its type the way a strict
// MySQL/MariaDB server stores it. The check before a run and the type suggestion both ask
// this, so that what is suggested is never refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/cell_value.h"
#include "import/column_type.h"

namespace vardelo::import {

// The TIMESTAMP range as a session sees it: the server converts what it is sent from the
// session's time zone, so the range moves with it. UTC's unless a server said otherwise.
struct TimestampRange {
  // YYYYMMDDhhmmss of the first and last moment.
  std::int64_t low = 19700101000001;
  std::int64_t high = 20380119031407;
  // From the server's texts of the first and last moment ("1970-01-01 02:00:01"); UTC's
  // range where a text is not one.
  static TimestampRange fromTexts(std::string_view low, std::string_view high);
};

// Why the value does not fit a column of the type, in a few words ("not a whole number",
// "more than 8 characters"); nothing when it fits or when the type is one this does not know
// (the server then decides).
std::optional<std::string> unfitReason(const ColumnType& type, const SqlValue& value,
                                       const TimestampRange& timestamps = {});

// Whether a column of the type stores the value as it is sent. The fit rules let a CHAR or
// VARCHAR take a text whose blanks run past its length, as the server does without an error,
// but the server then cuts those blanks: a suggested type must hold them.
bool storesWhole(const ColumnType& type, const SqlValue& value);

}  // namespace vardelo::import
