#pragma once
// Which main.ini the window and vardelo-load use. Both ask this one rule, so that they share
// their settings whether the program runs from its build tree or is installed system-wide.

#include <functional>
#include <string>

namespace vardelo::settings {

// "Vardelo" in the user's configuration folder (~/.config/Vardelo, or under
// $XDG_CONFIG_HOME), whichever program asks: the window's application name is "Vardelo", and
// vardelo-load has to find the same folder. Empty when the system names no such folder.
std::string userConfigFolder();

// Whether this user can make a new file in the folder: it is a folder, and writable and
// searchable for us (a read-only file system counts as unwritable, also for root).
bool takesNewFiles(const std::string& folder);

// The main.ini of the program in programFolder, to read at start and to write at the end:
//  1. the one beside the program, when there is one (written in place);
//  2. else the one beside the program, when its folder takes new files;
//  3. else the one in configFolder: an installed program's folder is not the user's to write;
//  4. without a configFolder, the one beside the program all the same.
// The path is absolute. takesFiles is asked about the program's folder only (tests pass
// their own, since root writes where permission bits say no).
std::string settingsFilePath(const std::string& programFolder, const std::string& configFolder,
                             const std::function<bool(const std::string&)>& takesFiles = takesNewFiles);

}  // namespace vardelo::settings
