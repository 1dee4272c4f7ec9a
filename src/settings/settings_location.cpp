/*
 * Chooses the one main.ini path to use from the program's folder and the user's configuration
 * folder. The choice looks at the file system but creates nothing; the folder may still be missing
 * when the path is returned.
 */
#include "settings/settings_location.h"

#include "settings/settings_file.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vardelo::settings {

std::string userConfigFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  // Without this, the folder name would be joined to an empty base and become a relative path.
  if (base.isEmpty()) return {};
  return QDir(base).filePath(QStringLiteral("Vardelo")).toStdString();
}

bool takesNewFiles(const std::string& folder) {
  // A new file needs write and search permission on the folder.
  return QFileInfo(QString::fromStdString(folder)).isDir() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string settingsFilePath(const std::string& programFolder, const std::string& configFolder,
                             const std::function<bool(const std::string&)>& takesFiles) {
  const std::string beside = SettingsFile::pathInFolder(programFolder);
  // An existing file is taken before takesFiles is asked, so it wins even in a folder that takes
  // no new files.
  if (QFileInfo::exists(QString::fromStdString(beside)) || configFolder.empty()) return beside;
  const std::string folder = QDir::cleanPath(QDir(QString::fromStdString(programFolder)).absolutePath()).toStdString();
  return takesFiles(folder) ? beside : SettingsFile::pathInFolder(configFolder);
}

}  // namespace vardelo::settings
