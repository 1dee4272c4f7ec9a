#include "import/field_list.h"

namespace vardelo::import {

QString FieldList::line(int index) const {
  const Line& l = lines_.at(index);
  return l.hasEquals ? l.name + '=' + l.value : l.value;
}

QString FieldList::name(int index) const { return lines_.at(index).name; }

QString FieldList::value(int index) const { return lines_.at(index).value; }

void FieldList::setValue(int index, const QString& value) {
  // A line without "=" gains one, so that a typed "=" stays in the value.
  Line& l = lines_.at(index);
  l.value = value;
  l.hasEquals = true;
}

QString FieldList::valueOf(const QString& name) const {
  for (const Line& l : lines_)
    if (l.hasEquals && l.name.compare(name, Qt::CaseInsensitive) == 0) return l.value;
  return {};
}

void FieldList::append(const QString& line) {
  const qsizetype eq = line.indexOf('=');
  if (eq < 0) lines_.push_back({QString(), line, false, std::nullopt});
  else lines_.push_back({line.left(eq), line.mid(eq + 1), true, std::nullopt});
}

void FieldList::setName(int index, const QString& name) {
  Line& l = lines_.at(index);
  l.name = name;
  l.hasEquals = true;
}

void FieldList::appendField(const QString& name, const QString& value) {
  lines_.push_back({name, value, true, std::nullopt});
}

void FieldList::clear() { lines_.clear(); }

const RowProperties* FieldList::rowProperties(int index) const {
  const auto& prop = lines_.at(index).prop;
  return prop ? &*prop : nullptr;
}

RowProperties& FieldList::rowPropertiesFor(int index) {
  auto& prop = lines_.at(index).prop;
  if (!prop) prop.emplace();
  return *prop;
}

QString FieldList::text() const {
  QString out;
  for (int i = 0; i < count(); ++i) out += line(i) + QStringLiteral("\r\n");
  return out;
}

void FieldList::setText(const QString& text) {
  lines_.clear();
  qsizetype start = 0;
  const qsizetype n = text.size();
  while (start < n) {
    qsizetype end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    append(text.mid(start, end - start));
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

}  // namespace vardelo::import
