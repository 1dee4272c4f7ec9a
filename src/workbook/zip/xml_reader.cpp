#include "workbook/zip/xml_reader.h"

#include <expat.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "workbook/core/format_error.h"
#include "workbook/zip/record_pieces.h"

namespace vardelo::workbook {

const char* xmlAttribute(const char** attributes, std::string_view name) {
  for (const char** a = attributes; a && a[0]; a += 2) {
    if (localName(a[0]) == name) return a[1];
  }
  return nullptr;
}

namespace {

// The errors expat gives when the input ends inside the document.
bool endsEarly(XML_Error code) {
  return code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_PARTIAL_CHAR ||
         code == XML_ERROR_UNCLOSED_CDATA_SECTION;
}

}  // namespace

struct XmlReader::State {
  XML_Parser parser = nullptr;
  XmlHandler* handler = nullptr;
  std::string part;
  int depth = 0;
  std::exception_ptr failure;  // what a callback threw, raised again outside expat
  std::uint64_t events = 0;    // callbacks so far
  std::size_t pending = 0;     // bytes fed since the last call that made a callback
  std::string held;            // bytes not yet fed while one piece of markup is pending

  // Reading the handler's runs of records in pieces (RecordPieces), and expat between them.
  XmlHandler::RecordRun run;
  bool mayPiece = false;       // a run is named, and no DTD nor other encoding than UTF-8 came
  std::vector<std::string> open;  // once a run is named: the open elements' qualified names
  std::size_t openCount = 0;      // of open, which keeps its strings for the next elements
  std::unique_ptr<RecordPieces> pieces;
  std::uint64_t given = 0;     // bytes the current parser was given before the current call
  std::uint64_t piecesFrom = 0;  // where the container's content starts in them
  std::int64_t byteBase = 0;   // where the current parser's first byte lies in the part
  std::uint64_t lineBase = 0;  // lines before the current parser's first byte, for messages
  int hidden = 0;              // start tags a parser reads again to go on, not passed on

  void pushOpen(std::string_view name) {
    if (openCount == open.size()) open.emplace_back(name);
    else open[openCount].assign(name);
    ++openCount;
  }

  void createParser();
  void parse(const char* data, std::size_t size, bool last);
  void feedPieces(const char* data, std::size_t size, bool last);
  // Starts reading the container's content in pieces, at its start tag (the current event).
  void startPieces(const XML_Char* name);

  void stop(std::exception_ptr e) {
    if (!failure) failure = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }
  void refuse(WorkbookErrorKind kind, const std::string& why) {
    stop(std::make_exception_ptr(FormatError(kind, "the part " + part + " " + why)));
  }

  static void onStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<State*>(data);
    if (s->failure) return;
    ++s->events;
    if (++s->depth > kMaxDepth) return s->refuse(WorkbookErrorKind::TooLarge, "is nested too deeply");
    if (s->hidden > 0) {
      --s->hidden;
      return;
    }
    try {
      s->handler->startElement(localName(name), attributes);
    } catch (...) { return s->stop(std::current_exception()); }
    if (!s->mayPiece) return;
    s->pushOpen(name);
    if (localName(name) == s->run.container) s->startPieces(name);
  }
  static void onEnd(void* data, const XML_Char* name) {
    auto* s = static_cast<State*>(data);
    if (s->failure) return;
    ++s->events;
    --s->depth;
    if (s->openCount > 0) --s->openCount;
    try {
      s->handler->endElement(localName(name));
    } catch (...) { s->stop(std::current_exception()); }
  }
  static void onText(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<State*>(data);
    if (s->failure) return;
    ++s->events;
    try {
      s->handler->characters(std::string_view(text, std::size_t(length)));
    } catch (...) { s->stop(std::current_exception()); }
  }
  // Entities a part declares are never expanded (their references are dropped) and never
  // fetched: a workbook has no use for them, and expanding them is how a small part becomes
  // gigabytes of text.
  static void onSkipped(void* data, const XML_Char*, int) { ++static_cast<State*>(data)->events; }
  // Pieces are parsed as UTF-8, and without the entities a DTD may declare.
  static void onDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto* s = static_cast<State*>(data);
    ++s->events;
    if (encoding && strcasecmp(encoding, "UTF-8") != 0) s->mayPiece = false;
  }
  static void onDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<State*>(data);
    ++s->events;
    s->mayPiece = false;
  }
};

void XmlReader::State::createParser() {
  parser = XML_ParserCreate(nullptr);
  if (!parser) throw std::bad_alloc();
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &State::onStart, &State::onEnd);
  XML_SetCharacterDataHandler(parser, &State::onText);
  XML_SetDefaultHandler(parser, &State::onSkipped);
  XML_SetXmlDeclHandler(parser, &State::onDeclaration);
  XML_SetStartDoctypeDeclHandler(parser, &State::onDoctype);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  given = 0;
}

void XmlReader::State::startPieces(const XML_Char* name) {
  // The start tag as it stands in the bytes: not an empty element's, and in an encoding
  // whose ASCII is ASCII.
  int offset = 0, size = 0;
  const char* context = XML_GetInputContext(parser, &offset, &size);
  const int count = XML_GetCurrentByteCount(parser);
  const std::size_t nameLength = std::strlen(name);
  if (!context || count < 3 || offset < 0 || offset + count > size || context[offset] != '<' ||
      context[offset + count - 2] == '/' || std::size_t(count) < nameLength + 2 ||
      std::memcmp(context + offset + 1, name, nameLength) != 0)
    return;
  const char* tag = context + offset;
  lineBase += std::uint64_t(XML_GetCurrentLineNumber(parser)) - 1 + std::uint64_t(std::count(tag, tag + count, '\n'));
  piecesFrom = std::uint64_t(XML_GetCurrentByteIndex(parser)) + std::uint64_t(count);
  pieces = std::make_unique<RecordPieces>(*handler, part, name, run.record, depth,
                                          std::uint64_t(byteBase + std::int64_t(piecesFrom)));
  XML_StopParser(parser, XML_FALSE);
}

void XmlReader::State::feedPieces(const char* data, std::size_t size, bool last) {
  std::optional<std::string> rest = pieces->feed(data, size, last);
  if (!rest) return;
  // expat reads on from there, given the start tags the bytes are inside of again.
  lineBase += pieces->lines();
  for (const std::string& name : pieces->open()) pushOpen(name);
  std::string opening;
  for (std::size_t i = 0; i < openCount; ++i) opening += "<" + open[i] + ">";
  byteBase = std::int64_t(pieces->restStart()) - std::int64_t(opening.size());
  pieces.reset();
  XML_ParserFree(parser);
  parser = nullptr;
  createParser();
  hidden = int(openCount);
  depth = 0;
  parse(opening.data(), opening.size(), false);
  parse(rest->data(), rest->size(), last);
}

XmlReader::XmlReader(XmlHandler& handler, std::string part) : state_(std::make_unique<State>()) {
  state_->handler = &handler;
  state_->part = std::move(part);
  state_->run = handler.recordRun();
  state_->mayPiece = !state_->run.container.empty();
  state_->createParser();
}

XmlReader::~XmlReader() {
  if (state_->parser) XML_ParserFree(state_->parser);
}

void XmlReader::feed(const char* data, std::size_t size, bool last) {
  State& s = *state_;
  if (s.pieces) return s.feedPieces(data, size, last);
  // expat scans a piece of markup that is not complete yet (a long attribute or comment)
  // again from its start at every call: while one is pending, the bytes are held back until
  // they are as many as it already has, so that it is scanned a few times in all rather
  // than once for every chunk.
  if (!last && s.pending > 0 && s.held.size() + size < s.pending && s.pending + s.held.size() + size <= kMaxMarkup) {
    s.held.append(data, size);
    return;
  }
  if (s.held.empty()) return s.parse(data, size, last);
  s.held.append(data, size);
  std::string bytes = std::move(s.held);
  s.held.clear();
  s.parse(bytes.data(), bytes.size(), last);
}

void XmlReader::State::parse(const char* data, std::size_t size, bool last) {
  State& s = *this;
  // expat takes an int length.
  constexpr std::size_t kStep = 1u << 30;
  do {
    const std::size_t n = size < kStep ? size : kStep;
    const bool final = last && n == size;
    const std::uint64_t before = s.events;
    const XML_Status status = XML_Parse(s.parser, data, int(n), final ? XML_TRUE : XML_FALSE);
    if (s.failure) std::rethrow_exception(s.failure);
    if (s.pieces) {
      // Stopped at the container's start tag: what follows it goes to the pieces.
      const std::size_t from = std::size_t(s.piecesFrom - s.given);
      return s.feedPieces(data + from, size - from, last);
    }
    s.given += n;
    s.pending = s.events == before ? s.pending + n : 0;
    if (s.pending > kMaxMarkup) {
      throw FormatError(WorkbookErrorKind::TooLarge,
                        "the part " + s.part + " holds a tag, attribute or comment longer than " +
                            std::to_string(kMaxMarkup >> 20) + " MB, far more than a workbook needs");
    }
    if (status != XML_STATUS_OK) {
      const XML_Error code = XML_GetErrorCode(s.parser);
      if (code == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
      throw FormatError(endsEarly(code) ? WorkbookErrorKind::Truncated : WorkbookErrorKind::Damaged,
                        "the part " + s.part + " is not well-formed XML (" + XML_ErrorString(code) + " at line " +
                            std::to_string(s.lineBase + XML_GetCurrentLineNumber(s.parser)) + ")");
    }
    data += n;
    size -= n;
  } while (size > 0);
}

}  // namespace vardelo::workbook
