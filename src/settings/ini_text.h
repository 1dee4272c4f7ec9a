#pragma once
// An INI file's text read and edited line by line: an edit changes only the lines of the
// keys it sets or removes, and every other byte (comments, lines without "=", repeated keys,
// spaces around "=", CR LF line ends) stays as it was. Section and key names compare without
// regard to ASCII case; a key read twice in a section gives its first value.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vardelo::settings {

struct CaseInsensitiveLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

// The keys of one section with their first values, read in one pass over the text.
using IniSection = std::map<std::string, std::string, CaseInsensitiveLess>;
IniSection readIniSection(std::string_view text, std::string_view section);

// The text with each key of `entries` set in `section` (the first line of the key when there
// are several; new keys after the section's last key, a new section at the end) and every
// line of each key in `removed` taken out of that section.
std::string editIniSection(std::string_view text, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& entries,
                           const std::vector<std::string>& removed = {});

}  // namespace vardelo::settings
