#include "settings/settings_file.h"

#include "settings/ini_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace vardelo::settings {
namespace {

QString toQString(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// nullopt when the file exists but cannot be read; "" when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path) {
  QFile file(toQString(path));
  if (!file.exists()) return std::string();
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes.toStdString();
}

}  // namespace

std::string SettingsFile::pathInFolder(const std::string& folder) {
  const QString absolute = QDir(toQString(folder)).absolutePath();
  return QDir(absolute).filePath(QStringLiteral("main.ini")).toStdString();
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {
  // Parsed once: every read then looks the key up.
  keys_ = readIniSection(readWholeFile(path_).value_or(std::string()), kSection);
}

std::string SettingsFile::read(const std::string& key, const std::string& fallback) const {
  const auto found = keys_.find(key);
  return found == keys_.end() ? fallback : found->second;
}

void SettingsFile::write(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::vector<std::string>& removed) const {
  const SettingsWriteError failure("Unable to write to " + path_);
  // Saving over a file that could not be read would lose its other sections.
  const std::optional<std::string> current = readWholeFile(path_);
  if (!current) throw failure;

  const std::string text = editIniSection(*current, kSection, entries, removed);

  // The user's configuration folder may not be there yet at the first save.
  QDir().mkpath(QFileInfo(toQString(path_)).absolutePath());
  // Written beside the file and renamed over it, so a failed save leaves the old file whole.
  // A folder that takes no new file but holds a writable main.ini is written in place.
  QSaveFile file(toQString(path_));
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) throw failure;
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    file.cancelWriting();
    throw failure;
  }
  if (!file.commit()) throw failure;
}

}  // namespace vardelo::settings
