#pragma once
// The workbook read last, kept for the next reading of the same file while the file stays
// unchanged: Browse reads the workbook for its field list, and a Convert that follows need
// not read it again. Any change to the file (written in place, replaced, touched) makes the
// next reading read it anew.

#include <sys/types.h>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "workbook/workbook.h"

namespace vardelo::workbook {

// Safe from any thread: open() calls take turns, and a second for the same file gets what the first read.
class WorkbookKeeper {
 public:
  // The workbook at path (UTF-8) with the sheet asked for read (as Workbook::open takes it):
  // the kept one when it was read from this path for the same sheet and the file has not
  // changed since, else the file read anew, which is then kept. Throws WorkbookError as
  // Workbook::open does.
  std::shared_ptr<const Workbook> open(const std::string& path, std::optional<std::size_t> sheet = std::nullopt);

 private:
  // What changes when a file is written, replaced or touched.
  struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const FileState& other) const;
  };
  static std::optional<FileState> stateOf(const std::string& path);

  std::mutex mutex_;  // guards what follows, for the whole of open()
  std::string path_;
  std::optional<std::size_t> keptSheet_;
  FileState state_;
  std::shared_ptr<const Workbook> kept_;
};

}  // namespace vardelo::workbook
