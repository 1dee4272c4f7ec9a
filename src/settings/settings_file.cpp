#include "settings/settings_file.h"

#include <SimpleIni.h>

#include <QDir>
#include <QFile>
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

// CSimpleIniA compares section and key names without regard to ASCII case.
void parse(CSimpleIniA& ini, const std::string& text) {
  ini.SetUnicode(true);    // UTF-8; a leading byte-order mark is skipped
  ini.SetMultiKey(false);  // a repeated key: the first one counts, as on reading
  ini.SetSpaces(false);    // key=value, as the file was always written
  ini.LoadData(text.data(), text.size());
}

bool isBlank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

bool isCommentOrBlank(std::string_view line) {
  const auto start = line.find_first_not_of(" \t\r");
  return start == std::string_view::npos || line[start] == ';' || line[start] == '#';
}

// SimpleIni keeps a comment with the section or key below it, so comments after the last
// key of the file would be dropped on saving; they are carried over by hand.
std::string trailingComments(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::size_t first = lines.size();
  while (first > 0 && isCommentOrBlank(lines[first - 1])) --first;
  // In a file of nothing but comments, SimpleIni keeps the first group as the file's comment.
  if (first == 0) {
    while (first < lines.size() && !isBlank(lines[first])) ++first;
  }
  std::string block;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (block.empty() && isBlank(lines[i])) continue;
    block.append(lines[i]).append("\n");
  }
  return block;
}

}  // namespace

std::string SettingsFile::pathInFolder(const std::string& folder) {
  const QString absolute = QDir(toQString(folder)).absolutePath();
  return QDir(absolute).filePath(QStringLiteral("main.ini")).toStdString();
}

SettingsFile::SettingsFile(std::string path) : path_(std::move(path)) {
  text_ = readWholeFile(path_).value_or(std::string());
}

std::string SettingsFile::read(const std::string& key, const std::string& fallback) const {
  CSimpleIniA ini;
  parse(ini, text_);
  const char* value = ini.GetValue(kSection, key.c_str(), nullptr);
  return value ? std::string(value) : fallback;
}

void SettingsFile::write(const std::vector<std::pair<std::string, std::string>>& entries) const {
  const SettingsWriteError failure("Unable to write to " + path_);
  // Saving over a file that could not be read would lose its other sections.
  const std::optional<std::string> current = readWholeFile(path_);
  if (!current) throw failure;

  CSimpleIniA ini;
  parse(ini, *current);
  for (const auto& [key, value] : entries) {
    if (ini.SetValue(kSection, key.c_str(), value.c_str()) < 0) throw failure;
  }
  std::string text;
  if (ini.Save(text, false) < 0) throw failure;
  if (const std::string comments = trailingComments(*current); !comments.empty()) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += comments;
  }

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
