#pragma once
// A streaming XML reader over expat for the parts of zip workbooks: a part is fed in chunks
// and never held whole. Names reach the handler without their prefix, so that the
// transitional, strict and prefixed forms of a part read alike.

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace vardelo::workbook {

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // attributes: qualified name, value, ..., then nullptr.
  virtual void startElement(std::string_view name, const char** attributes) = 0;
  virtual void endElement(std::string_view name) = 0;
  virtual void characters(std::string_view text) = 0;

  // An element whose content is a long run of records of one name (a worksheet's sheetData
  // and its rows; an .ods table and its rows, which may lie in groups of rows), by their
  // local names: the reader may read the content of each such element, wherever it lies, a
  // piece of whole records at a time, which is several times as fast. Empty names: none.
  struct RecordRun {
    std::string_view container, record;
  };
  virtual RecordRun recordRun() const { return {}; }
};

// The name without its prefix ("x:c" gives "c").
inline std::string_view localName(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The value of the attribute with that local name, or nullptr.
const char* xmlAttribute(const char** attributes, std::string_view name);

class XmlReader {
 public:
  // part names the part in error messages.
  XmlReader(XmlHandler& handler, std::string part);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Throws FormatError for malformed XML and nesting deeper than any workbook needs, and
  // rethrows what the handler throws. A declared entity is never expanded nor fetched.
  void feed(const char* data, std::size_t size, bool last);

  // Deeper than this is refused: no workbook part comes near it, and it bounds the
  // handlers' stacks.
  static constexpr int kMaxDepth = 256;
  // One piece of markup (a tag with its attributes, a comment) longer than this is refused:
  // a workbook's longest is a text held in an attribute. Texts between tags have no limit.
  static constexpr std::size_t kMaxMarkup = std::size_t(32) << 20;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vardelo::workbook
