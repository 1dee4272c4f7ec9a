#include "export/byte_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>

namespace vardelo::exporting {
namespace {

// The mode a file made with open(..., 0666) would get, or the replaced file's own.
mode_t modeFor(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes all the bytes to the descriptor; 0, or the system's error number.
int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

void MemoryStream::write(const void* data, std::size_t size) { bytes_.append(static_cast<const char*>(data), size); }

ReplacementFile::ReplacementFile(std::string path) : path_(std::move(path)) {
  // A device or a folder is no place for a sheet, and renaming over it would replace it.
  struct stat target {};
  if (::stat(path_.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
    throw StreamError("Cannot create file \"" + path_ + "\". It is not a regular file");
  // In the target's folder, so that the rename stays on one file system.
  const auto slash = path_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  std::string pattern = folder + "." + name + ".XXXXXX";
  const mode_t mode = modeFor(path_);
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw StreamError("Cannot create file \"" + path_ + "\". " + std::strerror(errno));
  tempPath_ = pattern;
  ::fchmod(fd_, mode);
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void ReplacementFile::fail(int error) const {
  throw StreamError("Cannot write file \"" + path_ + "\". " + std::strerror(error));
}

void ReplacementFile::releaseDescriptor() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ReplacementFile::sync() {
  if (tempPath_.empty()) fail(EBADF);
  if (synced_) return;
  int fd = fd_;
  fd_ = -1;
  if (fd < 0) fd = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno);
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  // close() can be where a network or quota-limited file system reports the failure.
  if (::close(fd) != 0) fail(errno);
  synced_ = true;
}

void ReplacementFile::commit() {
  // The bytes reach the disk before the name points at them, so that a crash right after
  // leaves the old file or the whole new one.
  sync();
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) fail(errno);
  tempPath_.clear();
}

void ReplacementFile::commitNew() {
  sync();
  if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) fail(errno);
  tempPath_.clear();
}

BufferedFileStream::BufferedFileStream(const std::string& path, std::size_t bufferSize)
    : file_(path), buffer_(bufferSize == 0 ? 1 : bufferSize) {}

BufferedFileStream::~BufferedFileStream() = default;

void BufferedFileStream::write(const void* data, std::size_t size) {
  if (finished_) file_.fail(EBADF);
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
  complete();
  commit();
}

void BufferedFileStream::complete() {
  if (finished_) file_.fail(EBADF);
  finished_ = true;
  flushBuffer();
  file_.sync();
}

void BufferedFileStream::commit() {
  if (!finished_) file_.fail(EBADF);  // never an incomplete file in the target's place
  file_.commit();
}

void BufferedFileStream::flushBuffer() {
  const std::size_t pending = used_;
  used_ = 0;  // a failed flush drops its bytes: the file is incomplete either way
  writeOut(buffer_.data(), pending);
}

void BufferedFileStream::writeOut(const char* data, std::size_t size) {
  if (const int error = writeAll(file_.descriptor(), data, size)) file_.fail(error);
}

ScratchFile::ScratchFile(const std::string& folder, std::string fileName, std::size_t bufferSize)
    : fileName_(std::move(fileName)), buffer_(bufferSize == 0 ? 1 : bufferSize) {
  std::string pattern = (folder.empty() ? std::string(".") : folder) + "/.vardelo-scratch.XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) fail(errno);
  ::unlink(pattern.c_str());  // nothing is left behind, whatever happens next
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::fail(int error) const {
  throw StreamError("Cannot write file \"" + fileName_ + "\". " + std::strerror(error));
}

void ScratchFile::write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (used_ == buffer_.size()) flushBuffer();
    const std::size_t n = std::min(size, buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
}

void ScratchFile::flushBuffer() {
  const std::size_t pending = used_;
  used_ = 0;
  if (const int error = writeAll(fd_, buffer_.data(), pending)) fail(error);
  written_ += pending;
}

void ScratchFile::copyTo(ByteStream& out) {
  flushBuffer();
  for (std::uint64_t at = 0; at < written_;) {
    const ssize_t n = ::pread(fd_, buffer_.data(), std::min<std::uint64_t>(buffer_.size(), written_ - at), off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(n < 0 ? errno : EIO);
    out.write(buffer_.data(), std::size_t(n));
    at += std::uint64_t(n);
  }
}

}  // namespace vardelo::exporting
