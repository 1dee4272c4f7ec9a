#pragma once
// Finds the BIFF record stream in a workbook file: the "Workbook" (or older "Book") stream of
// an OLE2 compound file, or the whole file when it is a bare record stream.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "workbook/core/large_buffer.h"

namespace vardelo::workbook {

// The record stream: a view into the file for a bare stream, else its own copy.
class WorkbookStream {
 public:
  explicit WorkbookStream(std::span<const std::uint8_t> view) : view_(view) {}
  // Takes the bytes of a stream copied out of a container.
  explicit WorkbookStream(std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>> owned)
      : owned_(std::move(owned)), view_(owned_.data(), owned_.size()) {}
  std::span<const std::uint8_t> bytes() const { return view_; }

 private:
  std::vector<std::uint8_t, LargeBufferAllocator<std::uint8_t>> owned_;
  std::span<const std::uint8_t> view_;
};

// Throws FormatError with a message that says what is wrong (without the file name). The
// result may point into file.
WorkbookStream workbookStream(std::span<const std::uint8_t> file);

}  // namespace vardelo::workbook
