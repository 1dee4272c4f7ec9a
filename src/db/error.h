#pragma once
// The one exception type of the database layer; what() is the text the user sees.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vardelo::db {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text with characters of code 0 to 32 removed at both ends; the client library's
// messages sometimes carry a trailing line break or padding.
std::string trimControl(std::string_view text);

}  // namespace vardelo::db
