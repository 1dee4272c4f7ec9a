// The records of the sheet writer byte for byte, the text conversion, and the file stream's
// failures.

#include "export/byte_stream.h"
#include "export/sheet_text.h"
#include "export/sheet_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

using namespace vardelo::exporting;

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Counts the writes, to check that a record goes in one or two of them.
class CountingStream : public MemoryStream {
 public:
  void write(const void* data, std::size_t size) override {
    ++writes;
    MemoryStream::write(data, size);
  }
  int writes = 0;
};

}  // namespace

TEST(SheetWriter, RecordsByteForByte) {
  struct Case {
    const char* name;
    std::function<void(ByteStream&)> write;
    std::string expectedHex;  // whole record, or its head when expectedSize is set
    int writes;
    std::size_t expectedSize = 0;
  };
  const std::vector<Case> cases = {
      {"begin, build 0", [](ByteStream& s) { writeBeginRecord(s, 0); }, "09 08 08 00 00 00 10 00 00 00 00 00", 1},
      {"begin, build 0x1234", [](ByteStream& s) { writeBeginRecord(s, 0x1234); }, "09 08 08 00 00 00 10 00 34 12 00 00",
       1},
      {"end", [](ByteStream& s) { writeEndRecord(s); }, "0A 00 00 00", 1},
      {"code page 1252", [](ByteStream& s) { writeCodePageRecord(s, 1252); }, "42 00 02 00 E4 04", 1},
      {"text abc at row 1, column 2", [](ByteStream& s) { writeTextCell(s, 2, 1, "abc"); },
       "04 02 0B 00 01 00 02 00 00 00 03 00 61 62 63", 2},
      {"empty text: no second write", [](ByteStream& s) { writeTextCell(s, 0, 0, ""); },
       "04 02 08 00 00 00 00 00 00 00 00 00", 1},
      {"float 1.5 at row 1, column 0", [](ByteStream& s) { writeFloatCell(s, 0, 1, 1.5); },
       "03 02 0E 00 01 00 00 00 00 00 00 00 00 00 00 00 F8 3F", 2},
      {"integer 5 at row 2, column 1", [](ByteStream& s) { writeIntegerCell(s, 1, 2, 5); },
       "7E 02 0A 00 02 00 01 00 00 00 16 00 00 00", 2},
      {"integer -1", [](ByteStream& s) { writeIntegerCell(s, 0, 0, -1); }, "7E 02 0A 00 00 00 00 00 00 00 FE FF FF FF",
       2},
      {"largest RK integer", [](ByteStream& s) { writeIntegerCell(s, 0, 0, kMaxRkInteger); },
       "7E 02 0A 00 00 00 00 00 00 00 FE FF FF 7F", 2},
      {"smallest RK integer", [](ByteStream& s) { writeIntegerCell(s, 0, 0, kMinRkInteger); },
       "7E 02 0A 00 00 00 00 00 00 00 02 00 00 80", 2},
      {"row and column 65535", [](ByteStream& s) { writeIntegerCell(s, 65535, 65535, 0); },
       "7E 02 0A 00 FF FF FF FF 00 00 02 00 00 00", 2},
      {"text of 65527 bytes: data length 65535",
       [](ByteStream& s) { writeTextCell(s, 0, 0, std::string(kMaxTextBytes, 'x')); },
       "04 02 FF FF 00 00 00 00 00 00 F7 FF", 2, 12 + kMaxTextBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingStream s;
    c.write(s);
    const std::size_t size = c.expectedSize ? c.expectedSize : s.bytes().size();
    EXPECT_EQ(s.bytes().size(), size);
    EXPECT_EQ(hex(s.bytes().substr(0, c.expectedSize ? 12 : std::string::npos)), c.expectedHex);
    EXPECT_EQ(s.writes, c.writes);
  }
}

TEST(SheetText, Windows1252WithQuestionMarksAndTheLengthLimit) {
  struct Case {
    const char* name;
    std::string utf8;
    std::size_t maxBytes;
    std::string expected;
    bool altered;
  };
  const std::vector<Case> cases = {
      {"ASCII as it is", "plain text 123", 100, "plain text 123", false},
      {"Latin-1 letters",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       100,
       "Gr\xFC\xDF"
       "e",
       false},
      {"the euro and typographic quotes", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", 100, "\x80 \x93q\x94", false},
      {"no byte for Cyrillic or emoji", "\xD0\x96 \xF0\x9F\x98\x80!", 100, "? ?!", true},
      {"C1 controls have no byte",
       "a\xC2\x81"
       "b",
       100, "a?b", true},
      {"bytes that are not UTF-8",
       "a\xFF"
       "b",
       100, "a?b", true},
      {"ASCII cut at the limit", "abcdef", 4, "abcd", true},
      {"exactly the limit", "abcd", 4, "abcd", false},
      {"cut counts characters, not UTF-8 bytes", "\xC3\xA4\xC3\xB6\xC3\xBC", 2, "\xE4\xF6", true},
      {"four two-byte letters fit four bytes", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", 4, "\xE4\xE4\xE4\xE4", false},
      {"empty", "", 10, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SheetText t = toSheetText(c.utf8, c.maxBytes);
    EXPECT_EQ(hex(t.bytes), hex(c.expected));
    EXPECT_EQ(t.altered, c.altered);
  }
}

TEST(BufferedFileStream, WritesEverythingAcrossBufferFlushes) {
  const std::string path = (std::filesystem::temp_directory_path() / "vardelo-stream-test.bin").string();
  std::string expected;
  {
    BufferedFileStream s(path, 16);
    for (int i = 0; i < 100; ++i) {
      const std::string piece(std::size_t(i % 40), char('a' + i % 26));  // smaller and larger than the buffer
      s.write(piece.data(), piece.size());
      expected += piece;
    }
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
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  const std::string path = (folder / "sheet.xls").string();
  std::ofstream(path) << "old";
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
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
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::remove_all(folder);
}
