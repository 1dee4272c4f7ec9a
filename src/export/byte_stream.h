#pragma once
// Where the sheet writer's records go: a byte sink that raises on failure.

#include <cstddef>
#include <cstdint>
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

// A new file beside `path`, in its folder, that takes the place of `path` on commit(): until
// then, and after any failure, a file of that name stays as it was. The new file gets the
// replaced file's mode, or the mode a new file would get. A device or a folder at `path` is
// refused: renaming over it would replace it. Raises StreamError("Cannot create file ...").
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string path);
  ~ReplacementFile();  // without commit(): removes the new file
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& temporaryPath() const { return tempPath_; }
  // The new file's descriptor; -1 after releaseDescriptor() or commit().
  int descriptor() const { return fd_; }
  // Closes the descriptor, for writers that open the file by its name.
  void releaseDescriptor();
  // Flushes the new file to the disk and closes it; raises StreamError. The slow part of
  // commit(), for callers that do it apart.
  void sync();
  // Flushes the new file to the disk, unless sync() did, and renames it over path; raises
  // StreamError.
  void commit();
  // The same, but never over a file of that name: fails with EEXIST when one is there.
  void commitNew();
  [[noreturn]] void fail(int error) const;

 private:
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  bool synced_ = false;
};

// A file written through a buffer of its own, so that a cell does not cost a system call.
// The bytes go to a new file beside the target, which finish() renames over the target once
// everything is written: until then, and after any failure, a file of that name stays as it
// was. Failures raise StreamError naming the file and the system's reason.
class BufferedFileStream : public ByteStream {
 public:
  // Raises StreamError("Cannot create file \"<path>\". <system's text>").
  explicit BufferedFileStream(const std::string& path, std::size_t bufferSize = 64 * 1024);
  ~BufferedFileStream() override;  // without finish(): removes the new file, without raising
  BufferedFileStream(const BufferedFileStream&) = delete;
  BufferedFileStream& operator=(const BufferedFileStream&) = delete;

  void write(const void* data, std::size_t size) override;
  // Writes out the buffer, closes the file and puts it in the target's place; raises
  // StreamError on failure.
  void finish();
  // finish() in its two halves: the file written out, flushed to the disk and closed (the
  // slow part), then put in the target's place.
  void complete();
  void commit();

 private:
  void flushBuffer();
  void writeOut(const char* data, std::size_t size);

  ReplacementFile file_;
  bool finished_ = false;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// A file for bytes that must wait for others to be written before them: it lies in a given
// folder with no name there, and goes when closed. Failures raise StreamError("Cannot write
// file \"<fileName>\". <system's text>"), fileName being the file the bytes are for.
class ScratchFile : public ByteStream {
 public:
  ScratchFile(const std::string& folder, std::string fileName, std::size_t bufferSize = 64 * 1024);
  ~ScratchFile() override;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  void write(const void* data, std::size_t size) override;
  // Every byte written so far, in order, into out.
  void copyTo(ByteStream& out);

 private:
  [[noreturn]] void fail(int error) const;
  void flushBuffer();

  std::string fileName_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace vardelo::exporting
