/*
 * Remembers dialog folders, recent workbooks, field lists and load targets in one JSON object,
 * read once at construction. Qt's JSON values are copies, so every setter takes its part out of
 * data_, changes it, and must insert it again before save() writes the whole object. Readers check
 * or convert types as they go, so a missing or misshapen part reads as nothing remembered. Two
 * objects with the same file do not see each other's changes, and the last to save wins.
 */
#include "settings/workbook_memory.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace vardelo::settings {

namespace {
constexpr const char* kFolders = "dialogFolders";
constexpr const char* kRecentKey = "recentWorkbooks";
constexpr const char* kTargets = "targets";
constexpr const char* kFields = "fieldLists";
// The order in which field lists were set, oldest first, so that the oldest go first.
constexpr const char* kFieldOrder = "fieldListOrder";
// A file larger than this is not ours to read.
constexpr qint64 kLargestFile = 16 * 1024 * 1024;
}  // namespace

WorkbookMemory::WorkbookMemory(QString folder) {
  // file_ stays empty, which makes save() return at once: the memory then lasts only as long as
  // the object.
  if (folder.isEmpty()) return;
  file_ = QDir(folder).filePath(QStringLiteral("workbooks.json"));
  QFile file(file_);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestFile) return;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
  if (document.isObject()) data_ = document.object();
}

QString WorkbookMemory::dialogFolder(const QString& dialog) const {
  // Each missing level converts to an empty object and at last to an empty string, so an unknown
  // dialog gives "".
  return data_.value(kFolders).toObject().value(dialog).toString();
}

void WorkbookMemory::setDialogFolder(const QString& dialog, const QString& folder) {
  QJsonObject folders = data_.value(kFolders).toObject();
  // Spares a write of the file when the same folder is chosen again.
  if (folders.value(dialog).toString() == folder) return;
  folders.insert(dialog, folder);
  data_.insert(kFolders, folders);
  save();
}

QStringList WorkbookMemory::recentWorkbooks() const {
  QStringList paths;
  for (const QJsonValue& v : data_.value(kRecentKey).toArray())
    if (v.isString() && paths.size() < kRecent) paths << v.toString();
  return paths;
}

void WorkbookMemory::addRecentWorkbook(const QString& path) {
  QStringList paths = recentWorkbooks();
  // Removed before it is put in front, so a known path moves instead of appearing twice: A, B, C
  // with C added becomes C, A, B.
  paths.removeAll(path);
  paths.prepend(path);
  while (paths.size() > kRecent) paths.removeLast();
  data_.insert(kRecentKey, QJsonArray::fromStringList(paths));
  save();
}

void WorkbookMemory::forgetRecentWorkbooks(const QStringList& gone) {
  QStringList paths = recentWorkbooks();
  qsizetype removed = 0;
  // removeAll returns how many it took out, so the file is written only when a listed path really
  // went.
  for (const QString& path : gone) removed += paths.removeAll(path);
  if (removed == 0) return;
  data_.insert(kRecentKey, QJsonArray::fromStringList(paths));
  save();
}

std::optional<QString> WorkbookMemory::fieldList(const QString& workbookPath) const {
  const QJsonValue v = data_.value(kFields).toObject().value(workbookPath);
  // An empty text that was stored comes back as "", distinct from nullopt for a workbook without a
  // list.
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

void WorkbookMemory::setFieldList(const QString& workbookPath, const QString& text) {
  QJsonObject lists = data_.value(kFields).toObject();
  QStringList order;
  // QJsonObject sorts by key and cannot tell which list is oldest, hence this separate array.
  // Setting a list again makes it the newest: A, B, C with A set becomes B, C, A, and B is the
  // next to go.
  for (const QJsonValue& v : data_.value(kFieldOrder).toArray()) order << v.toString();
  order.removeAll(workbookPath);
  order << workbookPath;
  lists.insert(workbookPath, text);
  while (order.size() > kFieldLists) lists.remove(order.takeFirst());
  data_.insert(kFields, lists);
  data_.insert(kFieldOrder, QJsonArray::fromStringList(order));
  save();
}

std::optional<WorkbookMemory::Target> WorkbookMemory::target(const QString& workbookPath) const {
  const QJsonObject entry = data_.value(kTargets).toObject().value(workbookPath).toObject();
  // The table decides whether a target exists; a missing "ifExists" gives an empty word instead.
  if (!entry.value("table").isString()) return std::nullopt;
  return Target{entry.value("table").toString(), entry.value("ifExists").toString()};
}

void WorkbookMemory::setTarget(const QString& workbookPath, const Target& target) {
  QJsonObject targets = data_.value(kTargets).toObject();
  targets.insert(workbookPath, QJsonObject{{"table", target.table}, {"ifExists", target.ifExists}});
  // Kept for the workbooks whose field lists are kept.
  const QJsonObject lists = data_.value(kFields).toObject();
  // keys() returns its own list, so removing from targets does not disturb the loop. The workbook
  // just set is spared even without a field list, or its target would be lost at once; a later
  // call for another workbook drops it if it still has none.
  for (const QString& path : targets.keys())
    if (path != workbookPath && !lists.contains(path)) targets.remove(path);
  data_.insert(kTargets, targets);
  save();
}

// A failure is not reported: the change stays in data_ and the next save tries again with
// everything. QSaveFile replaces the old file only at a successful commit, so a failed write
// leaves the previous one whole.
void WorkbookMemory::save() const {
  if (file_.isEmpty()) return;
  QDir().mkpath(QFileInfo(file_).absolutePath());
  QSaveFile file(file_);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(data_).toJson(QJsonDocument::Compact));
  file.commit();
}

}  // namespace vardelo::settings
