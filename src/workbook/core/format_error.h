#pragma once
// The fault every format layer throws when the bytes are not what the format allows. The
// layers say what is wrong and its kind of fault; openWorkbookBytes adds the file's name.

#include <stdexcept>
#include <string>

#include "workbook/workbook.h"

namespace vardelo::workbook {

class FormatError : public std::runtime_error {
 public:
  FormatError(WorkbookErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  WorkbookErrorKind kind() const { return kind_; }

 private:
  WorkbookErrorKind kind_;
};

}  // namespace vardelo::workbook
