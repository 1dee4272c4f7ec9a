/*
 * Ends a failed read with a Damaged FormatError whose message adds the record type, padded as in
 * 0x000A, and the record's offset.
 */
#include "workbook/biff/byte_reader.h"

#include <cstdio>

namespace vardelo::workbook {

std::string hex16(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", unsigned(value));
  return text;
}

void ByteReader::fail(const std::string& what) const {
  throw FormatError(WorkbookErrorKind::Damaged,
                    what + " (record " + hex16(type_) + " at offset " + std::to_string(offset_) + ")");
}

}  // namespace vardelo::workbook
