// The text conversion of the sheet writer, and the file stream's failures.

#include "export/byte_stream.h"
#include "export/sheet_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using namespace vardelo::exporting;


// Checks, without a server, the conversion of UTF-8 text to the UTF-16 text of a sheet cell and
// the stream that writes a file through a small buffer. The conversion runs over a table of cases
// and reports by a flag whether the text had to change. The stream tests construct a stream on a
// path, write to it and call finish, then judge the result by what is on disk. Leaving the scope
// without finish means giving the file up. The files have fixed names in the temporary directory,
// so two runs at once would disturb each other.
TEST(SheetCharacters, Utf16WithReplacementsAndTheLengthLimit) {
  const std::u16string longest(kMaxSheetCharacters, u'x');
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string expected;
    bool altered;
  };
  const std::vector<Case> cases = {
      {"every script as it is", "Grüße Москва 李小龍", u"Grüße Москва 李小龍", false},
      {"a character beyond the first plane: a surrogate pair", "a😀", u"a\U0001F600", false},
      {"a leading byte order mark is kept", "\xEF\xBB\xBFx", u"\uFEFFx", false},
      {"NUL and controls are kept", std::string("a\0b\x01", 4), std::u16string(u"a\0b\x01", 4), false},
      {"bytes that are not UTF-8", "a\xFF" "b", u"a\uFFFDb", true},
      {"exactly the limit", std::string(kMaxSheetCharacters, 'x'), longest, false},
      {"cut at the limit", std::string(kMaxSheetCharacters + 1, 'x'), longest, true},
      {"a cut never parts a surrogate pair", std::string(kMaxSheetCharacters - 1, 'x') + "😀",
       std::u16string(kMaxSheetCharacters - 1, u'x'), true},
      {"empty", "", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected flag, so a conversion that never sets it fails in
    // both directions.
    bool altered = !c.altered;
    EXPECT_TRUE(toSheetCharacters(c.utf8, altered) == c.expected);
    EXPECT_EQ(altered, c.altered);
  }
}

TEST(BufferedFileStream, WritesEverythingAcrossBufferFlushes) {
  const std::string path = (std::filesystem::temp_directory_path() / "vardelo-stream-test.bin").string();
  std::string expected;
  {
    // A buffer of 16 bytes against pieces of 0 to 39 bytes: some are empty, some fit, and some are
    // larger than the whole buffer.
    BufferedFileStream s(path, 16);
    for (int i = 0; i < 100; ++i) {
      // Length and letter repeat with different periods, 40 and 26, so a lost or swapped piece
      // shows in the comparison. For example, i = 17 writes 17 times 'r', and i = 40 is empty
      // again.
      const std::string piece(std::size_t(i % 40), char('a' + i % 26));  // smaller and larger than the buffer
      s.write(piece.data(), piece.size());
      expected += piece;
    }
    // Must come before the scope ends: without it the stream counts as given up and there would be
    // no file to read.
    s.finish();
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), expected);
  std::filesystem::remove(path);
}

TEST(BufferedFileStream, Failures) {
  // The folder is a plain file: nobody, root included, can create a file in it.
  try {
    BufferedFileStream s("/dev/null/sheet.xls");
    ADD_FAILURE() << "created";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Cannot create file \"/dev/null/sheet.xls\". Not a directory");
  }
  // A device is never replaced.
  try {
    BufferedFileStream s("/dev/full");
    ADD_FAILURE() << "created";
  } catch (const StreamError& e) {
    EXPECT_STREQ(e.what(), "Cannot create file \"/dev/full\". It is not a regular file");
  }
}

// The target changes only when the new file is complete: a stream given up on leaves the old
// file and no trace of the new one, and the replaced file keeps its mode.
TEST(BufferedFileStream, ReplacesTheFileOnlyWhenFinished) {
  const auto folder = std::filesystem::temp_directory_path() / "vardelo-replace-test";
  // What an earlier broken run left is removed, because the lists of entries below must match
  // exactly.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "sheet.xls").string();
  std::ofstream(path) << "old";
  // Owner only, which is narrower than the mode a new file usually gets, so a replacement that did
  // not take over the old mode would be noticed.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    // Nine bytes are more than the buffer of four holds, so the stream is given up after more than
    // one bufferful.
    BufferedFileStream abandoned(path, 4);
    abandoned.write("new bytes", 9);
  }
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    return names;
  };
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.xls"});
  std::stringstream old;
  old << std::ifstream(path).rdbuf();
  EXPECT_EQ(old.str(), "old");
  {
    BufferedFileStream s(path, 4);
    s.write("new bytes", 9);
    s.finish();
  }
  std::stringstream now;
  now << std::ifstream(path).rdbuf();
  EXPECT_EQ(now.str(), "new bytes");
  EXPECT_EQ(entries(), std::vector<std::string>{"sheet.xls"});
  // The mask drops bits outside the permission set, leaving just those set on the old file above.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(folder);
}
