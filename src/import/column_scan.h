#pragma once

#include "import/field_list.h"

namespace vardelo::workbook {
class Sheet;
}

namespace vardelo::import {

// Empties the list and gives it one line per column of the sheet's first row, up to the
// first column after the first whose value text is blank: the column's displayed text as
// the name (or "Field_" and its number when there is no title row), the default type as the
// value, and the type pick list as a read-only row property. A title is the name whole. The
// three columns a set-aside workbook ends with ("Sheet row", "Fields", "Reasons") are left out.
void scanColumns(const workbook::Sheet& sheet, bool cellTitle, FieldList& list);

// True when text holds nothing but characters of code 0 to 32.
bool isBlank(const std::string& text);

}  // namespace vardelo::import
