#pragma once
// How the columns of a result become fields: their type and their unique names.

#include <string>
#include <string_view>
#include <vector>

#include "db/dataset.h"

namespace vardelo::db {

// What the client library reports of a column.
struct ColumnInfo {
  unsigned int typeCode = 0;
  bool isUnsigned = false;  // flag 32
  bool isBinary = false;    // of the binary character set (63), not merely a binary collation
  unsigned int decimals = 0;
  unsigned long length = 0;       // in bytes, as the client reports it
  unsigned int bytesPerChar = 1;  // of the column's character set
};

// The field type of a column; Unknown for a type code we do not handle.
FieldKind fieldKindOf(const ColumnInfo& column);

// Whether the grid shows the column's values as the server sent them (see FieldDef).
bool shownAsSent(const ColumnInfo& column);

// Field names for the column names: a name already taken (compared without regard to
// letter case) becomes the first free "name_1", "name_2", ...
std::vector<std::string> uniqueFieldNames(const std::vector<std::string>& columnNames);

}  // namespace vardelo::db
