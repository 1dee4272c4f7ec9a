#pragma once
// The field list's content: ordered lines "name=value", each with optional row properties
// (a pick list and a read-only flag) that belong to their line.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace vardelo::import {

struct RowProperties {
  QStringList pickList;
  bool readOnly = false;
};

class FieldList {
 public:
  int count() const { return static_cast<int>(lines_.size()); }
  bool isEmpty() const { return lines_.empty(); }
  const QString& line(int index) const { return lines_.at(index).text; }

  // The text before the first "="; a line without "=" has an empty name.
  QString name(int index) const;
  // The text after the first "="; a line without "=" is all value.
  QString value(int index) const;
  void setValue(int index, const QString& value);

  // The value of the first line whose name equals name without regard to case; lines
  // without "=" never match. Empty when none does.
  QString valueOf(const QString& name) const;

  void append(const QString& line);
  void clear();

  // Row properties of a line, or null; created on first use of rowPropertiesFor.
  const RowProperties* rowProperties(int index) const;
  RowProperties& rowPropertiesFor(int index);

  // Lines each followed by CR LF.
  QString text() const;
  // Replaces every line (and every row property) by the lines of text, which end at CR LF,
  // a lone CR or a lone LF; a final line end adds no empty line.
  void setText(const QString& text);

 private:
  struct Line {
    QString text;
    std::optional<RowProperties> prop;
  };
  std::vector<Line> lines_;
};

}  // namespace vardelo::import
