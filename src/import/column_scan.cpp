#include "import/column_scan.h"

#include "import/type_pick_list.h"
#include "workbook/workbook.h"

namespace vardelo::import {

bool isBlank(const std::string& text) {
  for (unsigned char c : text)
    if (c > 32) return false;
  return true;
}

void scanColumns(const workbook::Sheet& sheet, bool cellTitle, FieldList& list) {
  list.clear();
  std::uint32_t column = 1;
  do {
    const QString name =
        cellTitle ? QString::fromStdString(sheet.displayedText(1, column)) : QStringLiteral("Field_%1").arg(column);
    // The title is the name whole, also when it holds "=".
    list.appendField(name, kDefaultFieldType);
    RowProperties& prop = list.rowPropertiesFor(list.count() - 1);
    prop.pickList = typePickList();
    // A type may also be typed in: the run checks what it reads before anything is sent.
    prop.readOnly = false;
    ++column;
  } while (!isBlank(sheet.valueText(1, column)));
}

}  // namespace vardelo::import
