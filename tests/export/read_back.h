#pragma once
// Sheet files read back by other programs: python3-xlrd, python3-openpyxl, and gnumeric's
// ssconvert (through an .xlsx copy that openpyxl reads).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sstream>
#include <string>
#include <vector>

namespace vardelo::testing {

struct ReadBack {
  std::string title;
  // "kind value [format]" per cell; kind is number, text, date, time or empty, and the
  // format is left out when it is General.
  std::vector<std::vector<std::string>> rows;
};

inline ReadBack readWithScript(const char* script, const std::string& path) {
  QProcess reader;
  reader.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VARDELO_SOURCE_DIR "/tests/export/") + QLatin1String(script),
                QString::fromStdString(path)});
  EXPECT_TRUE(reader.waitForFinished(120000));
  EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
  const QJsonObject doc = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
  ReadBack back;
  back.title = doc["title"].toString().toStdString();
  for (const QJsonValue& row : doc["rows"].toArray()) {
    back.rows.emplace_back();
    for (const QJsonValue& cell : row.toArray()) {
      const QJsonArray c = cell.toArray();
      std::string shown = c[0].toString().toStdString() + " ";
      if (c[1].isDouble()) {
        std::ostringstream s;
        s.precision(17);
        s << c[1].toDouble();
        shown += s.str();
      } else {
        shown += c[1].toString().toStdString();
      }
      if (!c[2].toString().isEmpty() && c[2].toString() != "General")
        shown += " [" + c[2].toString().toStdString() + "]";
      back.rows.back().push_back(shown);
    }
  }
  return back;
}

inline ReadBack readWithXlrd(const std::string& path) { return readWithScript("read_sheet.py", path); }
inline ReadBack readWithOpenpyxl(const std::string& path) { return readWithScript("read_workbook.py", path); }

// gnumeric reads the file and writes it again as .xlsx beside it, under copyPath.
inline ReadBack readWithGnumeric(const std::string& path, const std::string& copyPath) {
  QProcess convert;
  convert.start(QStringLiteral("ssconvert"), {QString::fromStdString(path), QString::fromStdString(copyPath)});
  EXPECT_TRUE(convert.waitForFinished(120000));
  EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  return readWithOpenpyxl(copyPath);
}

}  // namespace vardelo::testing
