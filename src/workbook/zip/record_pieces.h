#pragma once
// The content of one element whose children are a long run of records (a worksheet's
// sheetData and its rows, a table and its rows), parsed a piece of whole records at a time,
// in place, by pugixml, faster than expat's event by event. The records may lie deeper, inside
// elements that group them (an .ods table's row groups and header rows): a piece cut inside
// such an element is parsed after the start tags it is inside of, whose own events came with
// an earlier piece. It takes plain markup only: elements, attributes,
// text, the predefined and numeric references, in well-formed UTF-8. A piece with anything
// else (a comment, a CDATA section, an unknown reference, a control character, a fault) is
// not delivered: the bytes from its start on go back to expat, which reads them as it reads
// any part, and says what is wrong where it is. A repeated attribute and nesting deeper than
// the reader allows are refused here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "workbook/zip/xml_reader.h"

namespace vardelo::workbook {

class RecordPieces {
 public:
  // part: for messages; container: the element's qualified name as its start tag gives it;
  // record: the local name of its children; depth: the container's; start: where its content
  // starts in the part.
  RecordPieces(XmlHandler& handler, std::string part, std::string_view container, std::string_view record,
               int depth, std::uint64_t start);

  // Takes the next bytes of the content. Once the container's end tag comes, or something
  // only expat reads, gives the bytes not delivered (from a piece's start, or from the end
  // tag on) for expat to read on; until then nullopt.
  std::optional<std::string> feed(const char* data, std::size_t size, bool last);

  // The line breaks in what was delivered.
  std::uint64_t lines() const { return lines_; }
  // Once the bytes went back: the elements inside the container, outermost first, that are
  // open where they start (qualified names), and where they start in the part.
  const std::vector<std::string>& open() const { return open_; }
  std::uint64_t restStart() const { return delivered_; }

  // A piece ends at the first record's end past this many bytes: small enough that the
  // memory of its parsing is used again at once rather than given back and faulted in.
  static constexpr std::size_t kPieceBytes = std::size_t(64) << 10;
  // A piece that finds no record's end in this many bytes goes to expat.
  static constexpr std::size_t kLongestPiece = std::size_t(8) << 20;

 private:
  // Where the container's end tag starts in pending_, searched from `from`; npos if not yet.
  std::size_t containerEnd(std::size_t from) const;
  // Where the first record's end tag in pending_[from, to) ends; 0 if none.
  std::size_t recordEnd(std::size_t from, std::size_t to) const;
  // Parses and delivers pending_[from, to); false (nothing delivered) where it is not plain,
  // or a record was cut in the wrong place. Throws FormatError for what no reader takes.
  bool deliver(std::size_t from, std::size_t to);
  // Parses the piece inside the start tags of open_ and followed by the end tags of `after`.
  bool parse(pugi::xml_document& document, std::string_view piece, const std::vector<std::string>& after);
  // Delivers the node's children, at level; from: where the piece starts in pending_. The
  // first `carried` levels of first children are open_'s, whose start went with an earlier
  // piece; the last `left` levels of last children stay open for a later piece to end.
  void deliverChildren(const pugi::xml_node& node, int level, std::size_t from, std::size_t carried, std::size_t left);
  std::string handOver(std::size_t from);

  XmlHandler& handler_;
  std::string part_;
  std::string endTag_;     // "</" and the container's qualified name
  std::string recordEnd_;  // "</", the container's prefix and the record's name
  int depth_;
  std::string pending_;           // bytes not yet delivered
  std::uint64_t delivered_;       // where pending_ starts in the part
  std::size_t searchedEnd_ = 0;   // pending_ before this holds no start of the end tag
  std::uint64_t lines_ = 0;
  std::vector<std::string> open_;  // where pending_ starts: the elements open inside the container
  std::size_t prefixBytes_ = 0;    // of the start tags the parsed piece begins with
  std::vector<const char*> attributes_;
  std::vector<std::string_view> names_;  // an element's attribute names, to find one repeated
  std::vector<char> scratch_;  // the piece pugixml parses in place
};

}  // namespace vardelo::workbook
