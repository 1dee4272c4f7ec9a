#include "workbook/zip/record_pieces.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

#include "workbook/core/format_error.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vardelo::workbook {

namespace {

// The length of the predefined or character reference at text[i] (an '&'), or 0 where it is
// none of those, or names a character XML does not allow.
std::size_t referenceLength(const unsigned char* p, const unsigned char* end) {
  static constexpr std::string_view kNamed[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  const std::string_view rest(reinterpret_cast<const char*>(p), std::size_t(end - p));
  for (const std::string_view named : kNamed)
    if (rest.substr(0, named.size()) == named) return named.size();
  if (rest.size() < 4 || rest[1] != '#') return 0;
  const bool hex = rest[2] == 'x';
  std::size_t i = hex ? 3 : 2;
  std::uint32_t value = 0;
  const std::size_t first = i;
  for (; i < rest.size() && i - first < 8; ++i) {
    const char c = rest[i];
    const char lower = char(c | 0x20);
    if (c >= '0' && c <= '9') value = value * (hex ? 16 : 10) + std::uint32_t(c - '0');
    else if (hex && lower >= 'a' && lower <= 'f') value = value * 16 + std::uint32_t(lower - 'a' + 10);
    else break;
  }
  if (i == first || i - first > (hex ? 6 : 7) || i >= rest.size() || rest[i] != ';') return 0;
  const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
                       (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
  return allowed ? i + 1 : 0;
}

// The length of the UTF-8 sequence at p (a byte from 0x80), or 0 where it is malformed or
// encodes a character XML does not allow.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned c = p[0];
  auto follows = [&](std::size_t k) { return end - p > std::ptrdiff_t(k) && (p[k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return follows(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!follows(1) || !follows(2)) return 0;
    const unsigned v = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    return v < 0x800 || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF ? 0 : 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!follows(1) || !follows(2) || !follows(3)) return 0;
    const unsigned v = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return v >= 0x10000 && v <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

// Whether the bytes are plain markup as far as a look at each byte tells (no comment,
// CDATA section, processing instruction or declaration; references and UTF-8 that expat
// takes; no control character); adds their line breaks to lines.
bool plainBytes(std::string_view bytes, std::uint64_t& lines) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = begin + bytes.size();
  const auto* p = begin;
  std::uint64_t breaks = 0;
  while (p < end) {
#ifdef __SSE2__
    // Sixteen bytes at a time while none needs a look: ASCII from the space on, other than
    // & ! ? and ]. The signed compare catches the bytes from 0x80 with the controls.
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i looked = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('!')), _mm_cmpeq_epi8(v, _mm_set1_epi8('?'))),
                       _mm_cmpeq_epi8(v, _mm_set1_epi8(']'))));
      const int mask = _mm_movemask_epi8(looked);
      if (mask != 0) {
        p += __builtin_ctz(unsigned(mask));
        break;
      }
      p += 16;
    }
    if (p == end) break;
#endif
    const unsigned c = *p;
    std::size_t length = 1;
    if (c >= 0x80) {
      length = utf8Length(p, end);
    } else if (c < 0x20) {
      if (c == '\n') ++breaks;
      else if (c != '\t' && c != '\r') length = 0;
    } else if (c == '&') {
      length = referenceLength(p, end);
    } else if (c == '!' || c == '?') {
      if (p > begin && p[-1] == '<') length = 0;
    } else if (c == ']') {
      if (end - p >= 3 && p[1] == ']' && p[2] == '>') length = 0;
    }
    if (length == 0) return false;
    p += length;
  }
  lines += breaks;
  return true;
}

bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == ':' || (static_cast<unsigned char>(c) & 0x80);
}

// Where the tag whose name ends before `at` closes (after its '>', past any white space), or
// npos where another name character or anything else follows, and 0 if the bytes end first.
std::size_t tagClose(std::string_view bytes, std::size_t at) {
  if (at < bytes.size() && nameCharacter(bytes[at])) return std::string_view::npos;
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r'))
    ++at;
  if (at == bytes.size()) return 0;
  return bytes[at] == '>' ? at + 1 : std::string_view::npos;
}

// Where needle first occurs in bytes from `from`, or npos.
std::size_t find(std::string_view bytes, std::string_view needle, std::size_t from) {
  if (from >= bytes.size()) return std::string_view::npos;
  const void* at = memmem(bytes.data() + from, bytes.size() - from, needle.data(), needle.size());
  return at ? std::size_t(static_cast<const char*>(at) - bytes.data()) : std::string_view::npos;
}

// Whether two of the attributes (name, value, name, value, ...) have the same name. A record
// has a few, compared pair by pair; an element with thousands is sorted by name instead, so
// that its check takes n log n steps, not n squared.
bool repeatsAName(const std::vector<const char*>& attributes, std::vector<std::string_view>& names) {
  constexpr std::size_t kFewNames = 16;
  const std::size_t count = attributes.size() / 2;
  if (count <= kFewNames) {
    for (std::size_t i = 2; i < attributes.size(); i += 2)
      for (std::size_t k = 0; k < i; k += 2)
        if (std::strcmp(attributes[k], attributes[i]) == 0) return true;
    return false;
  }
  names.clear();
  for (std::size_t i = 0; i < attributes.size(); i += 2) names.emplace_back(attributes[i]);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Follows the start and end tags of plain markup: given the elements open where the bytes
// start, gives those open where they end; false where an end tag ends what is not open.
bool followTags(std::string_view bytes, std::vector<std::string>& open) {
  std::vector<std::string_view> stack(open.begin(), open.end());
  for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at)) {
    ++at;
    const bool end = at < bytes.size() && bytes[at] == '/';
    if (end) ++at;
    const std::size_t name = at;
    while (at < bytes.size() && nameCharacter(bytes[at])) ++at;
    const std::string_view tag = bytes.substr(name, at - name);
    if (end) {
      if (stack.empty() || stack.back() != tag) return false;
      stack.pop_back();
      continue;
    }
    // On to the tag's close, past quoted values, which may hold '>' and '/'.
    char quote = 0;
    for (; at < bytes.size(); ++at) {
      const char c = bytes[at];
      if (quote) quote = c == quote ? 0 : quote;
      else if (c == '"' || c == '\'') quote = c;
      else if (c == '>') break;
    }
    if (at == bytes.size() || tag.empty()) return false;
    if (bytes[at - 1] != '/') stack.push_back(tag);
  }
  open = std::vector<std::string>(stack.begin(), stack.end());
  return true;
}

constexpr unsigned kParseFlags = pugi::parse_fragment | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                 pugi::parse_eol | pugi::parse_ws_pcdata;

}  // namespace

RecordPieces::RecordPieces(XmlHandler& handler, std::string part, std::string_view container,
                           std::string_view record, int depth, std::uint64_t start)
    : handler_(handler), part_(std::move(part)), endTag_("</" + std::string(container)), depth_(depth),
      delivered_(start) {
  const std::size_t colon = container.rfind(':');
  recordEnd_ = "</" + std::string(colon == std::string_view::npos ? "" : container.substr(0, colon + 1)) +
               std::string(record);
}

std::size_t RecordPieces::containerEnd(std::size_t from) const {
  const std::string_view bytes(pending_);
  for (std::size_t at = find(bytes, endTag_, from); at != std::string_view::npos;
       at = find(bytes, endTag_, at + 1)) {
    const std::size_t close = tagClose(bytes, at + endTag_.size());
    if (close == 0) return std::string_view::npos;  // not known yet
    if (close != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

std::size_t RecordPieces::recordEnd(std::size_t from, std::size_t to) const {
  const std::string_view bytes = std::string_view(pending_).substr(0, to);
  for (std::size_t at = find(bytes, recordEnd_, from); at != std::string_view::npos;
       at = find(bytes, recordEnd_, at + 1)) {
    const std::size_t close = tagClose(bytes, at + recordEnd_.size());
    if (close != 0 && close != std::string_view::npos) return close;
  }
  return 0;
}

std::optional<std::string> RecordPieces::feed(const char* data, std::size_t size, bool last) {
  pending_.append(data, size);
  std::size_t from = 0;
  std::optional<std::string> rest;
  while (!rest) {
    std::size_t to = pending_.size() - from > kPieceBytes ? recordEnd(from + kPieceBytes, pending_.size()) : 0;
    if (to == 0) {
      // The content's last records: up to the end tag, once it has come. It is looked for
      // only here, as "</table:table" starts every cell's end tag too. An end tag in a piece
      // cut past it fails to parse (what it ends is not open there), and expat reads on.
      const std::size_t end = containerEnd(std::max(from, searchedEnd_));
      // The end tag may start in the last bytes, its name not complete yet.
      searchedEnd_ = pending_.size() > endTag_.size() + 64 ? pending_.size() - endTag_.size() - 64 : 0;
      if (end != std::string_view::npos) rest = handOver(end > from && !deliver(from, end) ? from : end);
      else if (last || pending_.size() - from > kLongestPiece) rest = handOver(from);
      break;
    }
    if (!deliver(from, to)) rest = handOver(from);
    else from = to;
  }
  if (!rest) {
    pending_.erase(0, from);
    delivered_ += from;
    searchedEnd_ = searchedEnd_ > from ? searchedEnd_ - from : 0;
  }
  return rest;
}

std::string RecordPieces::handOver(std::size_t from) {
  std::string rest = pending_.substr(from);
  delivered_ += from;
  pending_.clear();
  return rest;
}

bool RecordPieces::parse(pugi::xml_document& document, std::string_view piece, const std::vector<std::string>& after) {
  // pugixml parses in place: a copy, so that a piece it refuses goes to expat as it came.
  scratch_.clear();
  for (const std::string& name : open_) {
    scratch_.push_back('<');
    scratch_.insert(scratch_.end(), name.begin(), name.end());
    scratch_.push_back('>');
  }
  prefixBytes_ = scratch_.size();
  scratch_.insert(scratch_.end(), piece.begin(), piece.end());
  for (auto name = after.rbegin(); name != after.rend(); ++name) {
    scratch_.insert(scratch_.end(), {'<', '/'});
    scratch_.insert(scratch_.end(), name->begin(), name->end());
    scratch_.push_back('>');
  }
  if (!document.load_buffer_inplace(scratch_.data(), scratch_.size(), kParseFlags, pugi::encoding_utf8)) return false;
  for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling())
    if (n.type() != pugi::node_element && n.type() != pugi::node_pcdata) return false;
  return true;
}

bool RecordPieces::deliver(std::size_t from, std::size_t to) {
  std::uint64_t lines = 0;
  const std::string_view piece(pending_.data() + from, to - from);
  if (!plainBytes(piece, lines)) return false;
  // Most pieces end inside the elements they start in: tried first, as it needs no look at
  // the tags. Where it parses, the end tags matched, so the elements open are the same.
  pugi::xml_document document;
  std::vector<std::string> after = open_;
  if (!parse(document, piece, after)) {
    if (!followTags(piece, after) || !parse(document, piece, after)) return false;
  }
  deliverChildren(document, depth_ + 1, from, open_.size(), after.size());
  open_ = std::move(after);
  lines_ += lines;
  return true;
}

void RecordPieces::deliverChildren(const pugi::xml_node& node, int level, std::size_t from, std::size_t carried,
                                   std::size_t left) {
  const pugi::xml_node first = node.first_child(), last = node.last_child();
  for (pugi::xml_node n = first; n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) {
      handler_.characters(n.value());
      continue;
    }
    const bool isCarried = carried > 0 && n == first, staysOpen = left > 0 && n == last;
    const std::string_view name = localName(n.name());
    if (!isCarried) {
      auto refuse = [&](WorkbookErrorKind kind, const std::string& why) {
        const std::ptrdiff_t offset = std::max<std::ptrdiff_t>(n.offset_debug() - 1 - std::ptrdiff_t(prefixBytes_), 0);
        const std::uint64_t at = delivered_ + from + std::uint64_t(offset);
        throw FormatError(kind, "the part " + part_ + " " + why + " at byte " + std::to_string(at) + ")");
      };
      if (level > XmlReader::kMaxDepth) refuse(WorkbookErrorKind::TooLarge, "is nested too deeply (");
      attributes_.clear();
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        attributes_.push_back(a.name());
        attributes_.push_back(a.value());
      }
      if (repeatsAName(attributes_, names_))
        refuse(WorkbookErrorKind::Damaged, "is not well-formed XML (duplicate attribute");
      attributes_.push_back(nullptr);
      handler_.startElement(name, attributes_.data());
    }
    deliverChildren(n, level + 1, from, isCarried ? carried - 1 : 0, staysOpen ? left - 1 : 0);
    if (!staysOpen) handler_.endElement(name);
  }
}
}  // namespace vardelo::workbook
