#include "import/column_scan.h"

#include "import/set_aside.h"
#include "import/type_pick_list.h"
#include "workbook/workbook.h"

namespace vardelo::import {

bool isBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > 32) return false;
  return true;
}

void scanColumns(const workbook::Sheet& sheet, bool cellTitle, FieldList& list) {
  std::vector<std::string> names;
  std::uint32_t column = 1;
  do {
    // The title is the name whole, also when it holds "=".
    names.push_back(cellTitle ? sheet.displayedText(1, column) : "Field_" + std::to_string(column));
    ++column;
  } while (!isBlank(sheet.valueText(1, column)));
  // A workbook of rows set aside, loaded again once mended: its last three columns say where
  // each row came from and why it was set aside, and are no fields.
  if (cellTitle && names.size() > kSetAsideTitles.size() && endsWithSetAsideColumns(names))
    names.resize(names.size() - kSetAsideTitles.size());
  list.clear();
  for (const std::string& name : names) {
    list.appendField(QString::fromStdString(name), kDefaultFieldType);
    RowProperties& prop = list.rowPropertiesFor(list.count() - 1);
    prop.pickList = typePickList();
    // A type may also be typed in: the run checks what it reads before anything is sent.
    prop.readOnly = false;
  }
}

}  // namespace vardelo::import
