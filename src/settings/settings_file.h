#pragma once
// The settings file main.ini: section "system" of a plain INI file, whose section and key
// names compare without regard to case. Everything else in the file is kept as it is.

#include <stdexcept>
#include <string>
#include <utility>

#include <vector>
#include "settings/ini_text.h"

namespace vardelo::settings {

// what() is "Unable to write to <full path>".
class SettingsWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SettingsFile {
 public:
  static constexpr const char* kSection = "system";

  // "<folder>/main.ini", the folder made absolute.
  static std::string pathInFolder(const std::string& folder);

  // Reads the file now; a missing or unreadable file reads as one without keys.
  explicit SettingsFile(std::string path);

  const std::string& path() const { return path_; }

  // The key's value in section "system"; fallback when the key is missing. A key present
  // with an empty value gives the empty text.
  std::string read(const std::string& key, const std::string& fallback) const;
  bool has(const std::string& key) const { return keys_.count(key) > 0; }

  // Sets the keys of section "system" in the order given and takes out the keys in
  // `removed`, creating the file, its folder and the section when missing, and saves the file
  // once; only those keys' lines change. The file is read again first, so that what another
  // program changed meanwhile survives. The file is replaced whole or not at all, keeping
  // its mode: on failure none of the keys is saved and SettingsWriteError is raised.
  void write(const std::vector<std::pair<std::string, std::string>>& entries,
             const std::vector<std::string>& removed = {}) const;

 private:
  std::string path_;
  IniSection keys_;  // section "system" as read at construction
};

}  // namespace vardelo::settings
