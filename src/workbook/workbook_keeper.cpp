#include "workbook/workbook_keeper.h"

#include <sys/stat.h>

namespace vardelo::workbook {

bool WorkbookKeeper::FileState::operator==(const FileState& other) const {
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
         same(changed, other.changed);
}

std::optional<WorkbookKeeper::FileState> WorkbookKeeper::stateOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileState{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

std::shared_ptr<const Workbook> WorkbookKeeper::open(const std::string& path, std::optional<std::size_t> sheet) {
  // Held while the file is read, so that threads asking for the same file together read it once.
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::optional<FileState> before = stateOf(path);
  // The same sheet: the one asked for, or the workbook's own choice both times.
  const bool sameSheet = sheet ? kept_ && kept_->sheetIndex() == *sheet : !keptSheet_;
  if (kept_ && before && path == path_ && *before == state_ && sameSheet) return kept_;
  // The old workbook goes before the next is read, so that two are never held at once.
  kept_.reset();
  std::shared_ptr<const Workbook> book = Workbook::open(path, sheet);
  // A file that changed while it was read is read again next time.
  if (const std::optional<FileState> after = stateOf(path); before && after && *before == *after) {
    path_ = path;
    keptSheet_ = sheet;
    state_ = *after;
    kept_ = book;
  }
  return book;
}

}  // namespace vardelo::workbook
