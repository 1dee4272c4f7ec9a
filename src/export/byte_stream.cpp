#include "export/byte_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vardelo::exporting {
namespace {

[[noreturn]] void throwWriteError() { throw StreamError("Stream write error"); }

}  // namespace

void MemoryStream::write(const void* data, std::size_t size) {
  bytes_.append(static_cast<const char*>(data), size);
}

BufferedFileStream::BufferedFileStream(const std::string& path, std::size_t bufferSize)
    : buffer_(bufferSize == 0 ? 1 : bufferSize) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw StreamError("Cannot create file \"" + path + "\". " + std::strerror(errno));
  }
}

BufferedFileStream::~BufferedFileStream() {
  if (fd_ < 0) return;
  // An export that failed part way leaves the file as far as it got.
  try {
    flushBuffer();
  } catch (const StreamError&) {
  }
  ::close(fd_);
}

void BufferedFileStream::write(const void* data, std::size_t size) {
  if (fd_ < 0) throwWriteError();
  const char* bytes = static_cast<const char*>(data);
  if (used_ + size > buffer_.size()) {
    flushBuffer();
    if (size >= buffer_.size()) {  // larger than the buffer: straight through
      writeOut(bytes, size);
      return;
    }
  }
  std::memcpy(buffer_.data() + used_, bytes, size);
  used_ += size;
}

void BufferedFileStream::finish() {
  if (fd_ < 0) throwWriteError();
  flushBuffer();
  const int fd = fd_;
  fd_ = -1;
  // close() can be where a network or quota-limited file system reports the failure.
  if (::close(fd) != 0) throwWriteError();
}

void BufferedFileStream::flushBuffer() {
  const std::size_t pending = used_;
  used_ = 0;  // a failed flush drops its bytes: the file is incomplete either way
  writeOut(buffer_.data(), pending);
}

void BufferedFileStream::writeOut(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throwWriteError();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace vardelo::exporting
