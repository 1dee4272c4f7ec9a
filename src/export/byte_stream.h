#pragma once
// Where the sheet writer's records go: a byte sink that raises on failure.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardelo::exporting {

// "Stream write error", "Cannot create file ..."; what() is the user's message.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Takes all the bytes or raises StreamError("Stream write error").
  virtual void write(const void* data, std::size_t size) = 0;
};

// Collects the bytes in memory.
class MemoryStream : public ByteStream {
 public:
  void write(const void* data, std::size_t size) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A file created (or emptied) for writing, with a buffer of its own so that a cell does not
// cost a system call. A failure found when the buffer goes out is still a write error, and
// finish() reports the last of them before the caller calls the file complete.
class BufferedFileStream : public ByteStream {
 public:
  // Raises StreamError("Cannot create file \"<path>\". <system's text>").
  explicit BufferedFileStream(const std::string& path, std::size_t bufferSize = 64 * 1024);
  ~BufferedFileStream() override;  // writes out what it can and closes, without raising
  BufferedFileStream(const BufferedFileStream&) = delete;
  BufferedFileStream& operator=(const BufferedFileStream&) = delete;

  void write(const void* data, std::size_t size) override;
  // Writes out the buffer and closes the file; raises StreamError on failure.
  void finish();

 private:
  void flushBuffer();
  void writeOut(const char* data, std::size_t size);

  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace vardelo::exporting
