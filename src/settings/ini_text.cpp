/*
 * Reads and edits one section of INI text without building a model of the whole file. splitLines
 * cuts the text into views, sectionName and keyLine classify each line, and both public functions
 * walk those lines with the same first-section rule. Reading collects keys into a map, while
 * editing copies the lines into a new string and changes only the ones it was asked to. Since the
 * lines are views, the caller's text must outlive the walk.
 */
#include "settings/ini_text.h"

#include <algorithm>
#include <optional>

namespace vardelo::settings {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal reads as many characters of b as a has. Only A
// to Z fold, so the bytes of accented letters must match exactly.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// One line of the text: its content without the line end, and the line end itself.
struct Line {
  std::string_view content;
  std::string_view end;  // "\n", "\r\n" or "" for a last line without one
  std::size_t offset = 0;
};

// Content and end together give back every byte after the byte-order mark: "a\r\nb" becomes "a"
// with "\r\n", then "b" with "". A final line end starts no further empty line.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  // A leading byte-order mark belongs to no line's name.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    Line line;
    line.offset = start;
    if (end == std::string_view::npos) {
      line.content = text.substr(start);
      start = text.size();
    } else {
      std::size_t contentEnd = end;
      // The check against start keeps an empty line from looking at a byte before its own.
      if (contentEnd > start && text[contentEnd - 1] == '\r') --contentEnd;
      line.content = text.substr(start, contentEnd - start);
      line.end = text.substr(contentEnd, end + 1 - contentEnd);
      start = end + 1;
    }
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::string_view> sectionName(std::string_view content) {
  const std::string_view t = trimmed(content);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Whatever follows the bracket is ignored, so "[ system ] x" names "system".
  return trimmed(t.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
  std::size_t valueStart = 0;  // within the line's content
};

std::optional<KeyLine> keyLine(std::string_view content) {
  const std::string_view t = trimmed(content);
  if (t.empty() || t.front() == ';' || t.front() == '#' || t.front() == '[') return std::nullopt;
  // The first "=" divides the line, so a value may hold more of them: "a=b=c" is key "a" with
  // value "b=c".
  const auto equals = content.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  KeyLine k;
  k.key = trimmed(content.substr(0, equals));
  k.value = trimmed(content.substr(equals + 1));
  // Counted in the untrimmed content, so that an edit can keep everything before the value. For "
  // port = 3306" the "=" is at 7 and valueStart is 9, which keeps "  port = " as it stands.
  std::size_t v = equals + 1;
  while (v < content.size() && (content[v] == ' ' || content[v] == '\t')) ++v;
  k.valueStart = v;
  return k;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lower(x) < lower(y); });
}

IniSection readIniSection(std::string_view text, std::string_view section) {
  IniSection keys;
  bool inSection = false, sectionSeen = false;
  for (const Line& line : splitLines(text)) {
    if (const auto name = sectionName(line.content)) {
      // Only the first section of the name counts, as for editing.
      inSection = sameName(*name, section) && !sectionSeen;
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    // emplace does nothing for a key already in the map, which is how the first value wins over
    // repeats, also those differing only in case.
    if (const auto k = keyLine(line.content)) keys.emplace(std::string(k->key), std::string(k->value));
  }
  return keys;
}

std::string editIniSection(std::string_view text, std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& entries,
                           const std::vector<std::string>& removed) {
  const std::vector<Line> lines = splitLines(text);
  // New lines end the way most lines of the file end.
  const auto crlf = std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.end == "\r\n"; });
  // More than half of the lines must end in CR LF: two of three give "\r\n" (4 > 3), two of four
  // give "\n" (4 is not more than 4). Empty text gives "\n".
  const std::string_view newline = crlf * 2 > std::ptrdiff_t(lines.size()) ? "\r\n" : "\n";

  // Marks the entries that found their line; those still false after the walk become new lines.
  std::vector<bool> written(entries.size(), false);
  auto entryFor = [&](std::string_view key) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (sameName(entries[i].first, key)) return i;
    return std::nullopt;
  };
  auto isRemoved = [&](std::string_view key) {
    return std::any_of(removed.begin(), removed.end(), [&](const std::string& r) { return sameName(r, key); });
  };

  // Carries over the byte-order mark, which splitLines leaves out of the first line. Text without
  // lines is empty or only that mark, and is taken whole.
  std::string out(text.substr(0, lines.empty() ? text.size() : lines.front().offset));
  bool inSection = false, sectionSeen = false;
  std::size_t insertAt = std::string::npos;  // in out: after the section's last key line

  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& line = lines[n];
    if (const auto name = sectionName(line.content)) {
      // A later section of the same name is copied untouched, since readIniSection would not see
      // its keys either.
      inSection = sameName(*name, section) && !sectionSeen;
      if (inSection) sectionSeen = true;
      out.append(line.content).append(line.end);
      // Until a key line is met, new keys would go right below the header.
      if (inSection) insertAt = out.size();
      continue;
    }
    if (inSection) {
      if (const auto k = keyLine(line.content)) {
        // Tested before the entries, so a key in both lists loses its old lines here and is added
        // again as a new one.
        if (isRemoved(k->key)) continue;
        // Once an entry is written, a repeated line of its key falls through and is copied as it
        // was.
        if (const auto i = entryFor(k->key); i && !written[*i]) {
          written[*i] = true;
          // Everything after valueStart is replaced, including spaces behind the old value; the
          // indent, the key's spelling and the line end stay.
          out.append(line.content.substr(0, k->valueStart)).append(entries[*i].second).append(line.end);
          insertAt = out.size();
          continue;
        }
        out.append(line.content).append(line.end);
        insertAt = out.size();
        continue;
      }
    }
    out.append(line.content).append(line.end);
  }

  std::string added;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!written[i]) added.append(entries[i].first).append("=").append(entries[i].second).append(newline);
  }
  // With nothing to add, a missing section is not created either, so a call that only removes keys
  // leaves such a text unchanged.
  if (added.empty()) return out;
  // A seen section has set insertAt at its header at least, so it is a valid position in out.
  // Blank lines and comments after the last key stay behind the new keys: in "[system]", "port=1",
  // "", "[other]" a new key lands right after "port=1".
  if (sectionSeen) {
    // Only the file's last line can lack its end; it gets one before the new keys.
    if (insertAt > 0 && out[insertAt - 1] != '\n') added.insert(0, newline);
    out.insert(insertAt, added);
  } else {
    if (!out.empty() && out.back() != '\n') out.append(newline);
    out.append("[").append(section).append("]").append(newline).append(added);
  }
  return out;
}

}  // namespace vardelo::settings
