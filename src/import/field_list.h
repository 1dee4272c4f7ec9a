#pragma once
// The field list's content: ordered lines of a name and a value, written "name=value", each
// with optional row properties (a pick list and a read-only flag) that belong to their line.
// Name and value are held apart, so that a name may hold "=".

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <unordered_map>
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
  // The line as its text form writes it.
  QString line(int index) const;

  // The text before the first "="; a line without "=" has an empty name.
  QString name(int index) const;
  // The text after the first "="; a line without "=" is all value.
  QString value(int index) const;
  void setValue(int index, const QString& value);
  // The name whole, also when it holds "=".
  void setName(int index, const QString& name);

  // The value of the first line whose name equals name without regard to case; lines
  // without "=" never match. Empty when none does.
  QString valueOf(const QString& name) const;

  // A line of text, split at its first "=".
  void append(const QString& line);
  // A line of the name, whole, and the value.
  void appendField(const QString& name, const QString& value);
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
    QString name;
    QString value;
    bool hasEquals = false;  // a line without "=" has no name and never matches a lookup
    std::optional<RowProperties> prop;
  };
  std::vector<Line> lines_;
  // The first line with "=" of each name, by caseFolded(name): made when valueOf() is first
  // asked after a change, so that each field of a list of thousands is looked up at once
  // rather than by a walk over the lines before it.
  mutable std::unordered_map<std::u32string, int> firstOfName_;
  mutable bool indexed_ = false;
};

// The text as a comparison without regard to case sees it, character by character: two names
// compare equal that way when these are equal.
std::u32string caseFolded(const QString& text);

}  // namespace vardelo::import
