/*
 * Keeps the lines in a vector and finds values by name through a hash index from folded name to
 * line number. Changes that could make the index wrong only mark it stale, and the next valueOf()
 * rebuilds it.
 */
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
  // The index holds line numbers, not values, so it goes stale only when the line first becomes
  // one that lookups can find.
  if (!l.hasEquals) indexed_ = false;
  l.hasEquals = true;
}

QString FieldList::valueOf(const QString& name) const {
  if (!indexed_) {
    firstOfName_.clear();
    // emplace leaves an entry already there alone, so the first line wins: with "A=1" and "a=2",
    // both names find 1.
    for (int i = 0; i < count(); ++i)
      if (lines_[std::size_t(i)].hasEquals) firstOfName_.emplace(caseFolded(lines_[std::size_t(i)].name), i);
    indexed_ = true;
  }
  const auto it = firstOfName_.find(caseFolded(name));
  return it != firstOfName_.end() ? lines_[std::size_t(it->second)].value : QString();
}

std::u32string caseFolded(const QString& text) {
  std::u32string folded;
  folded.reserve(std::size_t(text.size()));
  // Folding whole code points keeps a surrogate pair together as one character.
  for (const char32_t c : text.toUcs4()) folded.push_back(QChar::toCaseFolded(c));
  return folded;
}

void FieldList::append(const QString& line) {
  indexed_ = false;
  const qsizetype eq = line.indexOf('=');
  // "a=b=c" becomes the name "a" and the value "b=c".
  if (eq < 0) lines_.push_back({QString(), line, false, std::nullopt});
  else lines_.push_back({line.left(eq), line.mid(eq + 1), true, std::nullopt});
}

void FieldList::setName(int index, const QString& name) {
  Line& l = lines_.at(index);
  l.name = name;
  l.hasEquals = true;
  indexed_ = false;
}

void FieldList::appendField(const QString& name, const QString& value) {
  indexed_ = false;
  lines_.push_back({name, value, true, std::nullopt});
}

void FieldList::clear() {
  lines_.clear();
  indexed_ = false;
}

const RowProperties* FieldList::rowProperties(int index) const {
  const auto& prop = lines_.at(index).prop;
  return prop ? &*prop : nullptr;
}

// The reference points into lines_, so adding or clearing lines can leave it dangling.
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
  indexed_ = false;
  qsizetype start = 0;
  const qsizetype n = text.size();
  while (start < n) {
    qsizetype end = start;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    append(text.mid(start, end - start));
    // CR LF counts as one line end: "a", CR LF, CR LF, "b" gives "a", an empty line and "b".
    if (end < n && text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

}  // namespace vardelo::import
