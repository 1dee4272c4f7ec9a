#include "workbook/zip/xml_reader.h"

#include <expat.h>

#include <cstring>

#include "workbook/core/format_error.h"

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

  void parse(const char* data, std::size_t size, bool last);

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
    try {
      s->handler->startElement(localName(name), attributes);
    } catch (...) { s->stop(std::current_exception()); }
  }
  static void onEnd(void* data, const XML_Char* name) {
    auto* s = static_cast<State*>(data);
    if (s->failure) return;
    ++s->events;
    --s->depth;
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
};

XmlReader::XmlReader(XmlHandler& handler, std::string part) : state_(std::make_unique<State>()) {
  state_->handler = &handler;
  state_->part = std::move(part);
  state_->parser = XML_ParserCreate(nullptr);
  if (!state_->parser) throw std::bad_alloc();
  XML_SetUserData(state_->parser, state_.get());
  XML_SetElementHandler(state_->parser, &State::onStart, &State::onEnd);
  XML_SetCharacterDataHandler(state_->parser, &State::onText);
  XML_SetDefaultHandler(state_->parser, &State::onSkipped);
  XML_SetParamEntityParsing(state_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlReader::~XmlReader() {
  if (state_->parser) XML_ParserFree(state_->parser);
}

void XmlReader::feed(const char* data, std::size_t size, bool last) {
  State& s = *state_;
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
                            std::to_string(XML_GetCurrentLineNumber(s.parser)) + ")");
    }
    data += n;
    size -= n;
  } while (size > 0);
}

}  // namespace vardelo::workbook
