// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include "TestSupport.h"
#include "WriteFaults.h"
#include "io/ListFile.h"

namespace quorvel::test {
namespace {

// The window's parts a list-file command touches.
struct ListFixture {
  FileTable table;
  DialogData data;
  ScriptedHost host;
  ListFiles lists{table, data, host, host, host};
};

// Use and path of every row, one line each.
std::string Rows(const FileTable& table) {
  std::string out;
  for (int row = 0; row < table.RowCount(); ++row) {
    out +=
        table.GetCellText(row, kColumnUse) + "|" + table.GetCellText(row, kColumnFilename) + "\n";
  }
  return out;
}

struct ReadCase {
  const char* name;
  std::string file;
  std::string rows;  // Use|path per line
  friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

class ListReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ListReadTest, AppliesTheReadingRules) {
  const ReadCase& c = GetParam();
  TempDir dir;
  ListFixture f;
  f.lists.ReadListFile(dir.Write("in.lst", c.file));
  EXPECT_EQ(Rows(f.table), c.rows) << "file bytes: " << ::testing::PrintToString(c.file);
  EXPECT_EQ(f.data.m_nItems, f.table.RowCount());
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
}

const std::string kLong300 = "/data/" + std::string(294, 'x');

INSTANTIATE_TEST_SUITE_P(
    Files, ListReadTest,
    ::testing::Values(
        ReadCase{"LineEndsLfCrLfCrCrLf", "/a.pdf\n/b.pdf\r\n/c.pdf\r\r\n",
                 "Yes|/a.pdf\nYes|/b.pdf\nYes|/c.pdf\n"},
        ReadCase{"TildeMeansUseNo", "~/a.pdf\r\n/b.pdf\r\n", "No|/a.pdf\nYes|/b.pdf\n"},
        ReadCase{"OnlyTildeIsAnEmptyPath", "~\r\n", "No|\n"},
        ReadCase{"EmptyLinesAddNoRow", "\n\r\n/a.pdf\n\n", "Yes|/a.pdf\n"},
        ReadCase{"LastLineNeedsNoLineEnd", "/a.pdf\r\n/b.pdf", "Yes|/a.pdf\nYes|/b.pdf\n"},
        ReadCase{"LastLineWithOnlyCr", "/a.pdf\r", "Yes|/a.pdf\n"},
        ReadCase{"BlanksAreKept", " /a b.pdf \r\n", "Yes| /a b.pdf \n"},
        ReadCase{"TildeInsideIsPartOfThePath", "/a~b.pdf\n", "Yes|/a~b.pdf\n"},
        ReadCase{"LongLineIsOneRow", kLong300 + "\r\n", "Yes|" + kLong300 + "\n"},
        ReadCase{"BytesThatAreNotUtf8", "/t\xe9st\xff.pdf\r\n", "Yes|/t\xe9st\xff.pdf\n"},
        ReadCase{"NulEndsThePath", std::string("/a.pdf\0/b.pdf\n", 14), "Yes|/a.pdf\n"},
        ReadCase{"EmptyFile", "", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ListFileTest, SaveClearLoadGivesTheSameRows) {
  TempDir dir;
  const std::string real = dir.Write("real.pdf", "%PDF-1.4\n");
  ListFixture f;
  AddRow(f.table, "Yes", real, "3");
  AddRow(f.table, "No", dir.path() + "/caf\xe9-\xff.pdf");
  AddRow(f.table, "Yes", kLong300);
  AddRow(f.table, "No", "/with, comma and ~tilde.pdf");
  f.table.SetCellText(0, kColumnStatus, "Done");
  const std::string list = dir.path() + "/saved.lst";
  f.host.paths = {list, list};
  f.lists.OnSaveAsFileList();
  EXPECT_EQ(ReadFile(list), real + "\r\n~" + dir.path() + "/caf\xe9-\xff.pdf\r\n" + kLong300 +
                                "\r\n~/with, comma and ~tilde.pdf\r\n");
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"List File Saved OK: " + list});

  const std::string before = Rows(f.table);
  f.data.m_lTotalPages = 3;
  f.lists.OnLoadFileList();
  EXPECT_EQ(Rows(f.table), before);
  // Status and pages start afresh; size and dates come from the disk again.
  EXPECT_EQ(Dump(f.table), "Yes|" + real + "|Ready.|\nNo|" + dir.path() +
                               "/caf\xe9-\xff.pdf|Ready.|\nYes|" + kLong300 +
                               "|Ready.|\nNo|/with, comma and ~tilde.pdf|Ready.|\n");
  EXPECT_EQ(f.table.GetCellText(0, kColumnFileSize), "9");
  EXPECT_FALSE(f.table.GetCellText(0, kColumnCreated).empty());
  EXPECT_EQ(f.table.GetCellText(1, kColumnFileSize), "0");
  EXPECT_EQ(f.table.GetCellText(1, kColumnModified), "");
  EXPECT_EQ(f.data.m_nItems, 4);
  EXPECT_EQ(f.data.m_lTotalPages, 3) << "loading keeps the page total";
  EXPECT_EQ(f.host.titles.back(), "Quorvel v1.05  [" + list + "]");
}

TEST(ListFileTest, DialogsHaveTheirTitlesFiltersAndSuffix) {
  ListFixture f;
  AddRow(f.table, "Yes", "/a.pdf");
  f.host.paths = {std::nullopt, std::nullopt, std::nullopt};
  f.lists.OnAppendFileList();
  f.lists.OnSaveAsFileList();
  f.lists.OnLoadFileList();
  ASSERT_EQ(f.host.fileDialogs.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> filters{{"*.lst", "*.lst"},
                                                                 {"All Files *.*", "*.*"}};
  const char* titles[] = {"Open List File", "Save List File", "Open List File"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.host.fileDialogs[i].title, titles[i]);
    EXPECT_EQ(f.host.fileDialogs[i].filters, filters);
    EXPECT_EQ(f.host.fileDialogs[i].defaultSuffix, "LST");
  }
  // A cancelled Load leaves the table empty and the title as it was.
  EXPECT_EQ(f.table.RowCount(), 0);
  EXPECT_TRUE(f.host.titles.empty()) << f.host.titles.front();
  EXPECT_EQ(f.lists.ListFile(), "");
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
}

TEST(ListFileTest, SavingAnEmptyTableSaysSo) {
  ListFixture f;
  f.lists.OnSaveFileList();
  f.lists.OnSaveAsFileList();
  EXPECT_EQ(f.host.messages, (std::vector<std::string>{"Save Error!: No Files to Save",
                                                       "Save Error!: No Files to Save"}));
  EXPECT_TRUE(f.host.fileDialogs.empty());
  EXPECT_EQ(f.lists.ListFile(), "");
}

TEST(ListFileTest, SaveWithoutANameWritesDefaultLstInTheCurrentFolder) {
  TempDir dir;
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ListFixture f;
  AddRow(f.table, "No", "/a.pdf");
  f.lists.OnSaveFileList();
  const std::string written = ReadFile(dir.path() + "/default.lst");
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(written, "~/a.pdf\r\n");
  EXPECT_EQ(f.host.titles, std::vector<std::string>{"Quorvel v1.05  [default.lst]"});
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"List File Saved OK: default.lst"});
}

TEST(ListFileTest, AppendKeepsRowsAndSaveWritesThemAllToTheAppendedFile) {
  TempDir dir;
  const std::string list = dir.Write("more.lst", "/b.pdf\r\n");
  ListFixture f;
  AddRow(f.table, "No", "/a.pdf");
  f.host.paths = {list};
  f.lists.OnAppendFileList();
  EXPECT_EQ(Rows(f.table), "No|/a.pdf\nYes|/b.pdf\n");
  f.lists.OnSaveFileList();
  EXPECT_EQ(ReadFile(list), "~/a.pdf\r\n/b.pdf\r\n");
}

TEST(ListFileTest, TheItemsTotalFollowsTheLoad) {
  TempDir dir;
  ListFixture f;
  f.lists.ReadListFile(dir.Write("in.lst", "/a\n/b\n/c\n"));
  EXPECT_EQ(f.host.shown.m_nItems, 3);
}

struct UnreadableCase {
  const char* name;
  std::function<std::string(const TempDir&)> make;  // returns the path to read
  friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }
};

class ListUnreadableTest : public ::testing::TestWithParam<UnreadableCase> {};

// A folder, FIFO or device given as a list file is "cannot open": no hang, no endless read.
TEST_P(ListUnreadableTest, IsReportedAndKeepsTheRows) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  ListFixture f;
  AddRow(f.table, "Yes", "/kept.pdf");
  f.host.paths = {path};
  f.lists.OnAppendFileList();
  EXPECT_EQ(Rows(f.table), "Yes|/kept.pdf\n");
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"Can't read list file.: " + path});
  EXPECT_EQ(f.host.titles, std::vector<std::string>{"Quorvel v1.05  [" + path + "]"});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ListUnreadableTest,
    ::testing::Values(UnreadableCase{"Missing",
                                     [](const TempDir& d) { return d.path() + "/none.lst"; }},
                      UnreadableCase{"Folder",
                                     [](const TempDir& d) {
                                       ::mkdir((d.path() + "/x.lst").c_str(), 0755);
                                       return d.path() + "/x.lst";
                                     }},
                      UnreadableCase{"Fifo",
                                     [](const TempDir& d) {
                                       ::mkfifo((d.path() + "/x.lst").c_str(), 0644);
                                       return d.path() + "/x.lst";
                                     }},
                      UnreadableCase{"LinkToDevZero",
                                     [](const TempDir& d) {
                                       (void)::symlink("/dev/zero", (d.path() + "/x.lst").c_str());
                                       return d.path() + "/x.lst";
                                     }}),
    [](const auto& p) { return std::string(p.param.name); });

class ListWriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

TEST_P(ListWriteFaultTest, IsReportedAsAFailedCreateAndLeavesTheOldFile) {
  bool skipped = false;
  const bool ok = AttemptFailingWrite(
      GetParam(), "old.lst", "/old.pdf\r\n",
      [](const std::string& target) {
        ListFixture f;
        for (int i = 0; i < 2000; ++i) AddRow(f.table, "Yes", "/new/" + std::to_string(i) + ".pdf");
        f.host.paths = {target};
        f.lists.OnSaveAsFileList();
        return f.host.messages == std::vector<std::string>{"Can't write to lst file.: " + target} &&
               f.lists.ListFile() == target &&
               f.host.titles == std::vector<std::string>{"Quorvel v1.05  [" + target + "]"};
      },
      skipped);
  if (skipped) GTEST_SKIP() << "cannot set up " << WriteFaultName(GetParam()) << " here";
  EXPECT_TRUE(ok) << WriteFaultName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, ListWriteFaultTest,
                         ::testing::Values(WriteFault::kReadOnlyFolder, WriteFault::kFullFileSystem,
                                           WriteFault::kFileSizeLimit),
                         [](const auto& p) { return std::string(WriteFaultName(p.param)); });

}  // namespace
}  // namespace quorvel::test
