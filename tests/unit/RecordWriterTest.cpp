// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sstream>

#include "cli/RecordWriter.h"

namespace quorvel {
namespace {

// Checks that file names cannot break the record output. One group of tests covers EscapeField and
// the quick test NeedsEscaping, which must agree with it; the other writes two records and a
// totals line through RecordWriter and compares the whole stream. Tab format escapes the fields,
// while the format with zero bytes writes them raw.
struct EscapeCase {
  std::string raw;
  std::string escaped;
};

class EscapeFieldTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeFieldTest, NoByteCanSplitOrForgeARecord) {
  EXPECT_EQ(EscapeField(GetParam().raw), GetParam().escaped);
}

// Control bytes without a short form become \x and two hex digits, as 0x1b and 0x7f do, while
// bytes from 0x80 up stay. The backslash is doubled, so an escaped newline and a name that really
// holds \n remain distinct.
INSTANTIATE_TEST_SUITE_P(
    Paths, EscapeFieldTest,
    ::testing::Values(EscapeCase{"/plain/name.pdf", "/plain/name.pdf"}, EscapeCase{"", ""},
                      EscapeCase{"a\nb", "a\\nb"}, EscapeCase{"tab\there", "tab\\there"},
                      EscapeCase{"cr\r", "cr\\r"}, EscapeCase{"back\\slash", "back\\\\slash"},
                      EscapeCase{"\\n", "\\\\n"},  // a backslash and an n stay two bytes
                      EscapeCase{std::string("nul\0x", 5), "nul\\x00x"},
                      EscapeCase{"\x1b[31m\x7f", "\\x1b[31m\\x7f"},
                      EscapeCase{"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xff"},  // 8-bit bytes stay
                      // A crafted name cannot forge another record or the totals.
                      EscapeCase{"x\n3\tDone\ty\nItems: 9  Pages: 9",
                                 "x\\n3\\tDone\\ty\\nItems: 9  Pages: 9"}));

// The quick test that lets a name through unescaped must see every byte EscapeField
// would change, wherever it stands in a word of eight and whatever is around it.
TEST(EscapeFieldTest, NeedsEscapingSeesEveryByteThatWouldChange) {
  for (int value = 0; value < 256; ++value) {
    // 19 bytes make two words of eight and a tail of three, so each position within a word and in
    // the tail is tried.
    for (std::size_t at = 0; at < 19; ++at) {
      // Neither fill needs escaping itself, and 0xff has every bit set, which would expose a
      // word-wide test that lets neighbouring bytes disturb each other.
      for (const char fill : {'a', '\xff'}) {
        std::string text(19, fill);
        text[at] = static_cast<char>(value);
        ASSERT_EQ(NeedsEscaping(text), EscapeField(text) != text)
            << "byte " << value << " at " << at << " among " << static_cast<int>(fill);
      }
    }
  }
}

struct RecordCase {
  const char* name;
  RecordFormat format;
  std::string expected;
};

class RecordWriterTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordWriterTest, RecordsThenTotals) {
  std::ostringstream out;
  RecordWriter writer(out, GetParam().format);
  EXPECT_TRUE(writer.WriteRecord("3", "Done", "/a\tb.pdf"));
  // An empty page count still takes its place, so the record starts with a bare separator and
  // keeps three fields.
  EXPECT_TRUE(writer.WriteRecord("", "Read Error", "/new\nline.pdf"));
  EXPECT_TRUE(writer.WriteTotals(2, 3));
  EXPECT_EQ(out.str(), GetParam().expected);
}

// The zero-byte text needs its length spelled out, since a C string would end at the first zero:
// 16 bytes for the first record, 26 for the second and 19 for the totals make 61.
INSTANTIATE_TEST_SUITE_P(
    Formats, RecordWriterTest,
    ::testing::Values(
        RecordCase{"tabs", RecordFormat::kTabs,
                   "3\tDone\t/a\\tb.pdf\n\tRead Error\t/new\\nline.pdf\nItems: 2  Pages: 3\n"},
        RecordCase{"nul", RecordFormat::kNul,
                   std::string("3\0Done\0/a\tb.pdf\0\0Read Error\0/new\nline.pdf\0"
                               "Items: 2  Pages: 3\0",
                               61)}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(RecordWriterTest, AFailedStreamIsReported) {
  std::ostringstream out;
  // The stream is broken before the writer gets it, so the very first record has to return false
  // and Failed has to report it.
  out.setstate(std::ios::badbit);
  RecordWriter writer(out, RecordFormat::kTabs);
  EXPECT_FALSE(writer.WriteRecord("1", "Done", "/a.pdf"));
  EXPECT_TRUE(writer.Failed());
}

}  // namespace
}  // namespace quorvel
