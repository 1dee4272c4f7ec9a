#pragma once
// What the window remembers of the user's workbooks between sessions, in a file of its own in
// the user's configuration folder (not main.ini, which vardelo-load reads too): the folder
// each file dialog last used, the last ten workbooks chosen, and the field list chosen for
// each workbook with the table its rows went to, by its path (the last hundred workbooks).

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vardelo::settings {

class WorkbookMemory {
 public:
  static constexpr int kRecent = 10;
  static constexpr int kFieldLists = 100;

  // Reads "<folder>/workbooks.json"; an empty folder remembers nothing and writes nothing.
  explicit WorkbookMemory(QString folder);

  QString dialogFolder(const QString& dialog) const;
  void setDialogFolder(const QString& dialog, const QString& folder);

  // Most recent first.
  QStringList recentWorkbooks() const;
  void addRecentWorkbook(const QString& path);
  // Takes the paths out of the recent workbooks, with one write.
  void forgetRecentWorkbooks(const QStringList& paths);

  // The field list text (name=TYPE lines) last converted from the workbook at path.
  std::optional<QString> fieldList(const QString& workbookPath) const;
  void setFieldList(const QString& workbookPath, const QString& text);

  // The table the workbook's rows last went to, and what was done with a table that existed
  // (a word of ifExistsWord()), kept as long as its field list.
  struct Target {
    QString table;
    QString ifExists;
  };
  std::optional<Target> target(const QString& workbookPath) const;
  void setTarget(const QString& workbookPath, const Target& target);

 private:
  // Written at once, whole or not at all; a file that cannot be written is only not
  // remembered.
  void save() const;

  QString file_;
  QJsonObject data_;
};

}  // namespace vardelo::settings
