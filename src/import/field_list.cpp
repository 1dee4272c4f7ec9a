#include "import/field_list.h"

namespace vardelo::import {

QString FieldList::name(int index) const {
  const QString& text = line(index);
  const qsizetype eq = text.indexOf('=');
  return eq < 0 ? QString() : text.left(eq);
}

QString FieldList::value(int index) const {
  const QString& text = line(index);
  const qsizetype eq = text.indexOf('=');
  return eq < 0 ? text : text.mid(eq + 1);
}

void FieldList::setValue(int index, const QString& value) {
  // A line without "=" gains one, so that a typed "=" stays in the value.
  Line& l = lines_.at(index);
  l.text = name(index) + '=' + value;
}

QString FieldList::valueOf(const QString& name) const {
  for (int i = 0; i < count(); ++i) {
    const QString& text = line(i);
    const qsizetype eq = text.indexOf('=');
    if (eq < 0) continue;
    if (QStringView(text).left(eq).compare(name, Qt::CaseInsensitive) == 0) return text.mid(eq + 1);
  }
  return {};
}

void FieldList::append(const QString& line) { lines_.push_back({line, std::nullopt}); }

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
  for (const Line& l : lines_) out += l.text + QStringLiteral("\r\n");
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
