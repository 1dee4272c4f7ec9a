#pragma once
// The conversion run's statements, built as text from the table name and the field rows.

#include <string>
#include <string_view>
#include <vector>

#include "import/column_type.h"

namespace vardelo::import {

struct FieldColumn {
  std::string name;  // the field row's name
  std::string type;  // the type found for that name, as typed
};

// A column of the table to create: its name and its parsed type.
struct TableColumn {
  std::string name;
  ColumnType type;
};

// The file's name without its folder, cut before its last "." (kept whole without one).
std::string tableNameFromPath(std::string_view path);
// The first `count` characters of a UTF-8 text, as the server counts a name's characters.
std::string firstCharacters(std::string_view utf8, std::size_t count);
// The table a workbook's rows go to unless the user names another: the file's name without
// its extension, cut to the 64 characters the server takes.
std::string defaultTableName(std::string_view path);

// A MySQL quoted identifier: backquotes around, every backquote inside doubled.
std::string quoteIdentifier(std::string_view name);

std::string dropStatement(std::string_view table);
// The fields with their types parsed; throws FieldTypeError for the first type that does not
// parse.
std::vector<TableColumn> tableColumns(const std::vector<FieldColumn>& fields);

// The table in utf8mb4 whatever the server's default, so that every text of a workbook fits.
std::string createStatement(std::string_view table, const std::vector<TableColumn>& columns);

// The bytes a row of the table that createStatement makes takes at most, as the server counts
// them against its row limit (texts and blobs by their pointers only), counted low where a
// type's size is not certain, so that a table over the limit is never one the server takes.
std::uint64_t rowBytes(const std::vector<TableColumn>& columns);
// A count with a comma between each three digits: "65,535".
std::string withThousands(std::uint64_t n);
// The server's limit on those bytes, for every engine.
constexpr std::uint64_t kRowByteLimit = 65'535;

// The insert statement around its value slots: the text is pieces[0], the row's `LUP`,
// pieces[1], value 1, ..., value n, pieces[n + 1]. Values are put in by position, so nothing
// in a name can act as a slot.
std::vector<std::string> insertStatementPieces(std::string_view table, const std::vector<FieldColumn>& fields);

// The load of `LUP` and the fields from a local file in UTF-8 with tab-separated fields,
// backslash escapes and \N for NULL, one row a line. The separators are written in hex so
// that the statement means the same with or without NO_BACKSLASH_ESCAPES. withLup false:
// the fields only, and the server numbers the rows. asBytes: the file is read as bytes
// (CHARACTER SET binary), which only columns in UTF-8 may take (textsInUtf8mb4).
std::string loadStatement(std::string_view table, const std::vector<FieldColumn>& fields, bool withLup = true,
                          bool asBytes = false);

// Whether every column of a table that createStatement makes holds its texts in the table's
// utf8mb4: none names a character set or collation of its own, and none is of a national
// type (utf8mb3). The server may then store the bytes of UTF-8 texts as they come, which
// spares it decoding each character, and stores the same texts.
bool textsInUtf8mb4(const std::vector<TableColumn>& columns);

}  // namespace vardelo::import
