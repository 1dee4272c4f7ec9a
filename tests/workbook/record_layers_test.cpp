// The layers under Workbook::open: the checked byte reader, CONTINUE joining and the
// strings that run across CONTINUE records.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "biff_builder.h"
#include "workbook/biff/biff_strings.h"
#include "workbook/biff/byte_reader.h"
#include "workbook/biff/record_stream.h"

namespace vardelo::workbook {
namespace {

using test::Biff;
using test::Bytes;

TEST(ByteReader, NamesTheRecordAndOffsetOfAShortReadAsDamage) {
  // A failed read or seek moves nothing; the record's data holding less than its fields need
  // is damage, whatever the stream around it holds.
  const Bytes data = {1, 2, 3};
  const struct {
    const char* what;
    std::function<void(ByteReader&)> act;
    const char* says;
  } cases[] = {
      {"read", [](ByteReader& r) { r.u32(); }, "record data ends too early (record 0x00FC at offset 1234)"},
      {"seek", [](ByteReader& r) { r.seek(4); }, "position past the end (record 0x00FC at offset 1234)"},
  };
  for (const auto& c : cases) {
    ByteReader r(data.data(), data.size(), 0x00FC, 1234);
    EXPECT_EQ(r.u16(), 0x0201);
    try {
      c.act(r);
      ADD_FAILURE() << c.what << " past the end";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.says);
      EXPECT_EQ(e.kind(), WorkbookErrorKind::Damaged) << c.what;
    }
    EXPECT_EQ(r.position(), 2u) << c.what;
  }
}

TEST(RecordStream, JoinsContinueRecordsAndRemembersWhereEachStarts) {
  Biff b;
  b.record(0x00FC, {1, 2}).record(0x003C, {3}).record(0x003C, {}).record(0x003C, {4, 5});
  b.record(0x0203, {9});
  RecordStream records(b.bytes());
  Record r;
  ASSERT_TRUE(records.next(r));
  EXPECT_EQ(r.type, 0x00FC);
  EXPECT_EQ(Bytes(r.data.begin(), r.data.end()), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(std::vector<std::size_t>(r.continueStarts.begin(), r.continueStarts.end()),
            (std::vector<std::size_t>{2, 3, 3}));
  ASSERT_TRUE(records.next(r));
  EXPECT_EQ(r.type, 0x0203);
  EXPECT_EQ(r.offset, 21u);
  EXPECT_FALSE(records.next(r));
}

TEST(BiffStrings, RestartWithNewFlagsAtEachContinueBoundary) {
  // "abcdé" split after "ab": the rest comes as UTF-16 behind a new flags byte; a string
  // whose characters start right at a boundary also starts with flags there; an empty
  // CONTINUE record carries no flags.
  struct Case {
    Bytes data;
    std::vector<std::size_t> starts;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{5, 0, 0, 'a', 'b', 1, 'c', 0, 'd', 0, 0xE9, 0}, {5}, "abcdé"},
      {{2, 0, 0, 0, 'x', 'y'}, {3}, "xy"},
      {{2, 0, 1, 'x', 0, 0, 'y'}, {5, 5}, "xy"},
      {{3, 0, 8, 1, 0, 'r', 'u', 'n', 1, 0, 2, 0}, {}, "run"},  // rich text: runs skipped
  };
  for (const Case& c : cases) {
    ByteReader r(c.data.data(), c.data.size());
    std::string out;
    readUnicode16(r, c.starts, out);
    EXPECT_EQ(out, c.text);
    EXPECT_TRUE(r.atEnd()) << c.text;
  }
}

}  // namespace
}  // namespace vardelo::workbook
