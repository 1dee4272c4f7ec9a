#pragma once
// Types for the field rows from the values of their columns: the narrowest entry of the type
// pick list that every value fits, read the way a spreadsheet user would name the column.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vardelo::workbook {
class Sheet;
}

namespace vardelo::import {

// One type a column, for sheet columns 1 to columnCount over the rows a run would insert;
// nothing for a column without a value (the row keeps its type). For a sheet still being
// read, waitForRow is called before each row is read and returns once it can be.
std::vector<std::optional<std::string>> suggestTypes(const workbook::Sheet& sheet, bool cellTitle,
                                                     std::uint32_t columnCount,
                                                     const std::function<void(std::uint32_t row)>& waitForRow = {});

// Whether a number's displayed text shows only the number: digits without leading zeros,
// with at most a sign or parentheses, thousands separators, a decimal point, an exponent, a
// percent sign or a currency symbol. Anything else (a zip code's leading zero, a phone
// number's dashes) is text the user would lose in a numeric column.
bool showsOnlyTheNumber(const std::string& displayedText);

}  // namespace vardelo::import
