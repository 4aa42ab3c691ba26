// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.h"
#include "io/LineReader.h"
#include "io/Settings.h"

namespace quorvel::test {
namespace {

// Reads lines from memory, files and a pipe, and checks the limits on total bytes, on line length
// and on the kind of file that may be opened. The reader is drained by calling Next until it
// returns false. That can mean the end of the data or an early stop, so the tests ask Failed
// afterwards to tell the two apart. The last tests pass similar paths to Settings, to see what an
// unusable or a huge settings file does to its values.
std::vector<std::string> AllLines(LineReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

struct SplitCase {
  const char* name;
  // A std::string and not a C string, because one case has NUL bytes inside.
  std::string bytes;
  char separator;
  std::vector<std::string> lines;
  friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
};

class LineSplitTest : public ::testing::TestWithParam<SplitCase> {};

// The same lines from memory and from a file, however the file's chunks fall.
TEST_P(LineSplitTest, GivesEveryLineWhole) {
  const SplitCase& c = GetParam();
  LineReader memory(c.bytes, c.separator);
  EXPECT_EQ(AllLines(memory), c.lines) << "from memory";
  TempDir dir;
  LineReaderLimits limits;
  limits.separator = c.separator;
  LineReader file(dir.Write("f", c.bytes), limits);
  // Checked first, since a file that did not open would give no lines and look the same as an
  // empty one.
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(AllLines(file), c.lines) << "from a file";
  EXPECT_FALSE(file.Failed());
}

const std::string kBig(200000, 'p');  // longer than one read

// A separator ends a line and does not begin another: "\n\n" is two empty lines, not three, and
// "b" without an end still counts. The NUL case gives its length, 8, because the literal would
// otherwise be cut at its first NUL.
INSTANTIATE_TEST_SUITE_P(
    Bytes, LineSplitTest,
    ::testing::Values(SplitCase{"Empty", "", '\n', {}},
                      SplitCase{"LastLineWithoutEnd", "a\nb", '\n', {"a", "b"}},
                      SplitCase{"CrIsKept", "a\r\n\r\n", '\n', {"a\r", "\r"}},
                      SplitCase{"EmptyLinesAreLines", "\n\n", '\n', {"", ""}},
                      SplitCase{"LongLineWhole", kBig + "\nx", '\n', {kBig, "x"}},
                      SplitCase{
                          "NulSeparated", std::string("a b\0c\nd\0", 8), '\0', {"a b", "c\nd"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LineReaderTest, StopsAtTheBoundAndSaysSo) {
  TempDir dir;
  LineReaderLimits limits;
  // The first two lines with their ends are exactly 10 bytes, so both come out whole and the third
  // lies beyond the bound.
  limits.maxBytes = 10;
  LineReader reader(dir.Write("f", "1234\n6789\nabcdef\n"), limits);
  EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"1234", "6789"}));
  EXPECT_TRUE(reader.Failed());
}

TEST(LineReaderTest, ALineLongerThanTheBoundEndsTheReading) {
  TempDir dir;
  LineReaderLimits limits;
  limits.maxLine = 100;
  LineReader reader(dir.Write("f", "ok\n" + std::string(100000, 'x') + "\nlater\n"), limits);
  // The line before the long one is still delivered. "later" is not, because without skipLongLines
  // the reading ends at the long line.
  EXPECT_EQ(AllLines(reader), std::vector<std::string>{"ok"});
  EXPECT_TRUE(reader.Failed());
}

struct Taken {
  std::string line;
  bool terminated;
  bool tooLong;
  // Lets whole vectors of results be compared with one EXPECT_EQ.
  bool operator==(const Taken&) const = default;
  friend void PrintTo(const Taken& t, std::ostream* out) {
    *out << ::testing::PrintToString(t.line) << (t.terminated ? " terminated" : "")
         << (t.tooLong ? " too long" : "");
  }
};

// Past a long line to the ones after it, holding no more of it than one read; a line is
// too long by its length, also when one read brought it whole.
TEST(LineReaderTest, LongLinesCanBeReadPast) {
  TempDir dir;
  LineReaderLimits limits;
  limits.maxLine = 100;
  limits.skipLongLines = true;
  // Tries both sides of the limit: 100 characters are still allowed, 101 are too many. The last
  // line is too long and also has no separator at its end.
  const std::string bytes = "ok\n" + std::string(300000, 'x') + "\n" + std::string(100, 'y') +
                            "\n" + std::string(101, 'z') + "\nlater\n" + std::string(500, 'w');
  LineReader reader(dir.Write("f", bytes), limits);
  std::vector<Taken> taken;
  Taken t;
  while (reader.Next(t.line, &t.terminated, &t.tooLong)) taken.push_back(t);
  // A line that is too long comes out empty with its flag set, so it still takes its place among
  // the others. For the last one terminated is false, because the data ends before a separator.
  EXPECT_EQ(taken, (std::vector<Taken>{{"ok", true, false},
                                       {"", true, true},
                                       {std::string(100, 'y'), true, false},
                                       {"", true, true},
                                       {"later", true, false},
                                       {"", false, true}}));
  // Passing over long lines is what was asked for here, so it does not count as a failure.
  EXPECT_FALSE(reader.Failed());
}

TEST(LineReaderTest, APipeIsReadWhenAskedFor) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A writer is there, as with "<(find ...)"; a first reader lets it open at once.
  const int first = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening a pipe for writing waits until it has a reader; the descriptor opened just before is
  // that reader.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  LineReaderLimits limits;
  limits.allowPipes = true;
  LineReader reader(fifo, limits);
  ASSERT_TRUE(reader.IsOpen());
  // Four bytes fit in the pipe's buffer, so this does not wait although nobody is reading yet.
  ASSERT_EQ(::write(writer, "a\nb\n", 4), 4);
  ::close(writer);
  ::close(first);
  // The write end must be closed by now. As long as it was open, the reader would wait for more
  // data instead of seeing the end.
  EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(reader.Failed());
}

struct KindCase {
  const char* name;
  // Returns the path to open, which lies inside the given temporary folder.
  std::function<std::string(const TempDir&)> make;  // makes "setup.ini" of that kind
  friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
};

class NotARegularFileTest : public ::testing::TestWithParam<KindCase> {};

// Each of these aborted, hung or read without end before: now "cannot open" at once.
TEST_P(NotARegularFileTest, CannotBeOpened) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  EXPECT_FALSE(LineReader(path, LineReaderLimits{}).IsOpen()) << path;

  Settings settings;
  // Set to something other than the 0 expected of m_bValidate, so the checks below show that a
  // failed read leaves the values as they were.
  settings.m_bAutoRemove = 1;
  EXPECT_EQ(settings.ReadSettings(path), -2) << path;
  EXPECT_EQ(settings.m_bAutoRemove, 1);
  EXPECT_EQ(settings.m_bValidate, 0);
  EXPECT_EQ(settings.m_strAcrobatPath, std::string(kDefaultAcrobatPath));
}

// Only builds the path and creates nothing, which is why it also serves as the maker for the
// "Missing" case.
std::string In(const TempDir& d) { return d.path() + "/setup.ini"; }

// The links are there because opening follows them: the name looks like an ordinary file, but
// /dev/zero never ends and a terminal may wait for input.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFileTest,
    ::testing::Values(KindCase{"Missing", In},
                      KindCase{"Folder",
                               [](const TempDir& d) {
                                 ::mkdir(In(d).c_str(), 0755);
                                 return In(d);
                               }},
                      KindCase{"Fifo",
                               [](const TempDir& d) {
                                 ::mkfifo(In(d).c_str(), 0644);
                                 return In(d);
                               }},
                      KindCase{"LinkToDevZero",
                               [](const TempDir& d) {
                                 (void)::symlink("/dev/zero", In(d).c_str());
                                 return In(d);
                               }},
                      KindCase{"LinkToDevTty",
                               [](const TempDir& d) {
                                 (void)::symlink("/dev/tty", In(d).c_str());
                                 return In(d);
                               }},
                      KindCase{"Socket",
                               [](const TempDir& d) {
                                 // Binding creates the socket's entry in the folder, and closing
                                 // the descriptor does not remove it, so the path is still a
                                 // socket when the test opens it.
                                 const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                                 sockaddr_un addr{};
                                 addr.sun_family = AF_UNIX;
                                 std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                                               In(d).c_str());
                                 (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
                                 ::close(fd);
                                 return In(d);
                               }}),
    [](const auto& p) { return std::string(p.param.name); });

// A huge regular file is read up to the bound, not into all of memory.
TEST(LineReaderTest, AHugeSettingsFileIsReadOnlyUpToTheBound) {
  TempDir dir;
  const std::string path = dir.Write("setup.ini", "AUTOREMOVE\r\n");
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);  // sparse: 1 TiB of NULs
  Settings settings;
  // The keyword stands on the first line, before the NULs, so it is taken, and the reading still
  // counts as a success although the rest of the file is not read.
  EXPECT_EQ(settings.ReadSettings(path), 0);
  EXPECT_EQ(settings.m_bAutoRemove, 1);
}

}  // namespace
}  // namespace quorvel::test
