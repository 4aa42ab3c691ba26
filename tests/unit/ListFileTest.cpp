// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include "TestSupport.h"
#include "WriteFaults.h"
#include "control/PageCountController.h"
#include "commands/ListCommands.h"

namespace quorvel::test {
namespace {

// The window's parts a list-file command touches, with the controller that runs its jobs.
struct ListFixture {
  // Members are built in declaration order and destroyed in reverse. The table, host and counter
  // must therefore stand above the controller, which is constructed with them, and the controller
  // is gone before they are.
  FileTable table;
  ScriptedHost host;
  FakeCounter counter;
  PageCountController controller{table, host, counter};
  // These two are handed out by the controller, so they must be declared after it.
  ListFiles& lists = controller.Lists();
  DialogData& data = controller.Data();
};

// Use and path of every row, one line each.
std::string Rows(const FileTable& table) {
  // Status and pages are left out on purpose: a Save and Load resets both, and tests that compare
  // rows across one would otherwise fail. Tests that care about the status use Dump instead.
  std::string out;
  for (int row = 0; row < table.RowCount(); ++row) {
    out +=
        table.GetCellText(row, kColumnUse) + "|" + table.GetCellText(row, kColumnFilename) + "\n";
  }
  return out;
}

// One list file's bytes and the rows they must give. PrintTo makes gtest show the case by its name
// instead of dumping the struct.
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
  // The host finishes the job before this call returns, because holdJobs is not set, so the table
  // can be checked at once.
  f.lists.ReadListFile(dir.Write("in.lst", c.file));
  // PrintToString escapes control bytes, so a failure shows the CRs and NULs that decide these
  // cases.
  EXPECT_EQ(Rows(f.table), c.rows) << "file bytes: " << ::testing::PrintToString(c.file);
  EXPECT_EQ(f.data.m_nItems, f.table.RowCount());
  // gtest evaluates the streamed part only when the check fails, so front() is not reached on an
  // empty vector. The same pattern is used throughout these tests.
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
}

// 300 bytes in all: 6 for "/data/" and 294 for the filler.
const std::string kLong300 = "/data/" + std::string(294, 'x');

// All the CRs before a LF go with it, so "/c.pdf\r\r\n" gives "/c.pdf". A line left empty adds no
// row, but a lone "~" adds a "No" row with an empty path. The NUL case passes its length, 14 (6 +
// 1 + 6 + 1), because a plain literal would end at the NUL and lose the rest. Case names become
// test names, so they may hold only letters, digits and underscores.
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

// Round trip through the disk: Save As writes four rows, Load reads them into the same table, and
// the rows must match while everything a list file does not hold is rebuilt.
TEST(ListFileTest, SaveClearLoadGivesTheSameRows) {
  TempDir dir;
  // The content is 9 bytes long (8 characters and the LF), which is the size expected for row 0
  // after the load. The other three paths are not created on disk here.
  const std::string real = dir.Write("real.pdf", "%PDF-1.4\n");
  ListFixture f;
  AddRow(f.table, "Yes", real, "3");
  AddRow(f.table, "No", dir.path() + "/caf\xe9-\xff.pdf");
  AddRow(f.table, "Yes", kLong300);
  AddRow(f.table, "No", "/with, comma and ~tilde.pdf");
  // A status other than "Ready." is set so that the check after the load proves the status was
  // reset and not just left alone.
  f.table.SetCellText(0, kColumnStatus, "Done");
  const std::string list = dir.path() + "/saved.lst";
  // One scripted answer for each dialog, taken in order: the first for Save As, the second for
  // Load.
  f.host.paths = {list, list};
  f.lists.OnSaveAsFileList();
  // Rows in use are written bare and the others with "~" in front. Each line ends in CR LF, and
  // bytes that are not UTF-8 pass through unchanged.
  EXPECT_EQ(ReadFile(list), real + "\r\n~" + dir.path() + "/caf\xe9-\xff.pdf\r\n" + kLong300 +
                                "\r\n~/with, comma and ~tilde.pdf\r\n");
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"List File Saved OK: " + list});

  const std::string before = Rows(f.table);
  // Checked before the load so that the 0 expected afterwards is seen to be a change: the 3 comes
  // from row 0, and a list file holds no page counts.
  EXPECT_EQ(f.data.m_lTotalPages, 3);
  f.lists.OnLoadFileList();
  EXPECT_EQ(Rows(f.table), before);
  // Status and pages start afresh; size and dates come from the disk again.
  EXPECT_EQ(Dump(f.table), "Yes|" + real + "|Ready.|\nNo|" + dir.path() +
                               "/caf\xe9-\xff.pdf|Ready.|\nYes|" + kLong300 +
                               "|Ready.|\nNo|/with, comma and ~tilde.pdf|Ready.|\n");
  EXPECT_EQ(f.table.GetCellText(0, kColumnFileSize), "9");
  EXPECT_FALSE(f.table.GetCellText(0, kColumnCreated).empty());
  // The second path names no file on disk, so its size reads "0" and its date stays empty; the
  // load still keeps the row.
  EXPECT_EQ(f.table.GetCellText(1, kColumnFileSize), "0");
  EXPECT_EQ(f.table.GetCellText(1, kColumnModified), "");
  EXPECT_EQ(f.data.m_nItems, 4);
  EXPECT_EQ(f.data.m_lTotalPages, 0) << "Pages is the sum of the rows, and none is counted";
  EXPECT_EQ(f.host.titles.back(), "Quorvel v1.05  [" + list + "]");
}

TEST(ListFileTest, DialogsHaveTheirTitlesFiltersAndSuffix) {
  ListFixture f;
  // Save As needs at least one row here, since on an empty table it reports an error and opens no
  // dialog.
  AddRow(f.table, "Yes", "/a.pdf");
  // Each nullopt is a cancelled dialog, one for each of the three commands below.
  f.host.paths = {std::nullopt, std::nullopt, std::nullopt};
  f.lists.OnAppendFileList();
  f.lists.OnSaveAsFileList();
  f.lists.OnLoadFileList();
  // An ASSERT, because the loop below indexes three entries and would run past the end if fewer
  // dialogs had opened.
  ASSERT_EQ(f.host.fileDialogs.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> filters{{"*.lst", "*.lst"},
                                                                 {"All Files *.*", "*.*"}};
  const char* titles[] = {"Open List File", "Save List File", "Open List File"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(f.host.fileDialogs[i].title, titles[i]);
    EXPECT_EQ(f.host.fileDialogs[i].filters, filters);
    EXPECT_EQ(f.host.fileDialogs[i].defaultSuffix, "LST");
  }
  // A cancelled Load leaves the table and the title as they were.
  EXPECT_EQ(Rows(f.table), "Yes|/a.pdf\n");
  EXPECT_TRUE(f.host.titles.empty()) << f.host.titles.front();
  EXPECT_EQ(f.lists.ListFile(), "");
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
}

// The check for rows comes before the choice of a file: Save As opens no dialog, and plain Save
// does not fall back to default.lst, so the list's name stays empty.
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
  // The current folder belongs to the whole process, so it is remembered here and put back before
  // the checks on the result. Without that, the tests that follow would run in this temporary
  // folder.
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

// Append makes the file it read the current list. The plain Save that follows opens no dialog and
// replaces that file with all the rows, those that were there before the Append included.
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

// A long list arrives a slice at a time, "Items:" in step with the rows, and nothing in
// the load drains the queue or repaints: the window's own loop does that between slices.
TEST(ListFileTest, RowsArriveInSlicesWithItemsInStep) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 2500; ++i) bytes += "/missing/" + std::to_string(i) + ".pdf\r\n";
  ListFixture f;
  std::vector<std::pair<int, int>> seen;  // rows and the Items shown, after each slice
  // The callback records the count the host was last shown, not the controller's own data, so a
  // display that falls behind the table is caught.
  f.host.betweenSlices = [&] { seen.emplace_back(f.table.RowCount(), f.host.shown.m_nItems); };
  f.lists.ReadListFile(dir.Write("in.lst", bytes));
  // With at most 1000 rows to a slice, 2500 rows take at least three slices, so there are at least
  // two gaps between them.
  ASSERT_GE(seen.size(), 2u) << "one slice did everything";
  int before = 0;
  for (const auto& [rows, items] : seen) {
    EXPECT_EQ(items, rows);
    // Strict growth: a slice that added no row would fail here.
    EXPECT_GT(rows, before);
    EXPECT_LE(rows - before, 1000) << "a slice stops after 1000 rows";
    before = rows;
  }
  EXPECT_EQ(f.table.RowCount(), 2500);
  EXPECT_EQ(f.host.shown.m_nItems, 2500);
  // The slices are parts of one job, not a job each.
  EXPECT_EQ(f.host.jobsRun, 1);
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
}

TEST(ListFileTest, AStoppedLoadSaysHowManyRowsItLoaded) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 2500; ++i) bytes += "/missing/" + std::to_string(i) + ".pdf\n";
  const std::string list = dir.Write("in.lst", bytes);
  ListFixture f;
  int firstSlice = -1;
  // The stop is asked for in the first gap. The row count is recorded just before it, so any row
  // added after the stop makes the final count differ from firstSlice.
  f.host.betweenSlices = [&] {
    if (firstSlice < 0) firstSlice = f.table.RowCount();
    f.controller.StopJob();
  };
  f.host.paths = {list};
  f.lists.OnLoadFileList();
  // firstSlice is still -1 if no gap came, and the checks below would then mean nothing.
  ASSERT_GT(firstSlice, 0);
  EXPECT_EQ(f.table.RowCount(), firstSlice);
  EXPECT_EQ(f.data.m_nItems, firstSlice);
  // The message can name the total of 2500 although the load stopped early, because the whole list
  // is read before the first row is added.
  EXPECT_EQ(f.host.messages,
            std::vector<std::string>{"List File Not Fully Loaded: " + list +
                                     "\n\nLoading was stopped: " + std::to_string(firstSlice) +
                                     " of 2500 rows loaded."});
  EXPECT_FALSE(f.controller.JobRunning());
}

// Cancel (or Escape) in the dialog: the rows, both totals and the title stay as they were.
TEST(ListFileTest, LoadThenCancelChangesNothing) {
  ListFixture f;
  AddRow(f.table, "Yes", "/a.pdf", "4");
  AddRow(f.table, "No", "/b.pdf");
  const std::string before = Dump(f.table);
  f.host.paths = {std::nullopt};
  f.lists.OnLoadFileList();
  EXPECT_EQ(Dump(f.table), before);
  EXPECT_EQ(f.data.m_nItems, 2);
  EXPECT_EQ(f.data.m_lTotalPages, 4);
  EXPECT_EQ(f.host.fileDialogs.size(), 1u);
  EXPECT_TRUE(f.host.titles.empty()) << f.host.titles.front();
  EXPECT_TRUE(f.host.messages.empty()) << f.host.messages.front();
  // The cancel is acted on before any job starts.
  EXPECT_EQ(f.host.jobsRun, 0);
}

// A file that cannot be read leaves a Load's table as it was, too.
TEST(ListFileTest, LoadOfAnUnreadableFileKeepsTheRows) {
  TempDir dir;
  ListFixture f;
  AddRow(f.table, "Yes", "/a.pdf");
  const std::string missing = dir.path() + "/none.lst";
  f.host.paths = {missing};
  f.lists.OnLoadFileList();
  EXPECT_EQ(Rows(f.table), "Yes|/a.pdf\n");
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"Can't read list file.: " + missing});
}

// While any job is under way, Load and Append say so before their dialog opens.
TEST(ListFileTest, LoadAndAppendAreRefusedWhileAJobRuns) {
  TempDir dir;
  const std::string list = dir.Write("in.lst", "/b.pdf\n");
  ListFixture f;
  AddRow(f.table, "Yes", "/a.pdf");
  // Held jobs do not run until RunHeldJobs, so the first Append stays under way while the next two
  // commands are tried.
  f.host.holdJobs = true;
  f.host.paths = {list};
  f.lists.OnAppendFileList();
  ASSERT_TRUE(f.controller.JobRunning());
  f.lists.OnLoadFileList();
  f.lists.OnAppendFileList();
  // The one dialog is the first Append's; the two refused commands opened none.
  EXPECT_EQ(f.host.fileDialogs.size(), 1u) << "a dialog opened while a job ran";
  const std::string busy(kListBusy);
  EXPECT_EQ(f.host.messages,
            (std::vector<std::string>{"Load File List: " + busy, "Append File List: " + busy}));
  // The refusals must not disturb the job under way: once released, it still adds its row and the
  // controller is free again.
  f.host.RunHeldJobs();
  EXPECT_EQ(Rows(f.table), "Yes|/a.pdf\nYes|/b.pdf\n");
  EXPECT_FALSE(f.controller.JobRunning());
}

// A line longer than any path (here 2 MiB) is passed over and named; it never ends the
// load, so the rows after it arrive and the next Save keeps them.
TEST(ListFileTest, OverlongLinesAreSkippedAndNamedAndTheRestIsLoaded) {
  TempDir dir;
  std::string bytes;
  std::string expected;
  const std::string huge(std::size_t{2} << 20, 'x');
  for (int i = 1; i <= 10; ++i) {
    // Even lines are the overlong ones, so five of the ten are skipped. The numbers in the message
    // count from 1 and include skipped lines, so they match what a text editor shows.
    if (i % 2 == 0) {
      bytes += "/" + huge + "\r\n";
    } else {
      bytes += "/row" + std::to_string(i) + ".pdf\r\n";
      expected += "Yes|/row" + std::to_string(i) + ".pdf\n";
    }
  }
  const std::string list = dir.Write("in.lst", bytes);
  ListFixture f;
  f.host.paths = {list};
  f.lists.OnLoadFileList();
  EXPECT_EQ(Rows(f.table), expected);
  EXPECT_EQ(f.data.m_nItems, 5);
  EXPECT_EQ(f.host.messages,
            std::vector<std::string>{
                "List File Not Fully Loaded: " + list +
                "\n\n5 lines are longer than a path can be (4095 bytes) and were not loaded: "
                "lines 2, 4, 6, 8, 10."});
}

// A line to read, without its LF, and whether its path is short enough to become a row.
struct LongPathCase {
  const char* name;
  std::string line;
  bool loaded;
  friend void PrintTo(const LongPathCase& c, std::ostream* out) { *out << c.name; }
};

class ListPathLimitTest : public ::testing::TestWithParam<LongPathCase> {};

// The bound is the path's length, whatever the "~" and CRs around it.
TEST_P(ListPathLimitTest, APathUpToTheLimitIsLoaded) {
  TempDir dir;
  ListFixture f;
  // The second line is a marker. It must arrive as the last row in both outcomes, which shows that
  // a refused line does not swallow the one after it.
  f.lists.ReadListFile(dir.Write("in.lst", GetParam().line + "\n/after.pdf\n"));
  EXPECT_EQ(f.table.RowCount(), GetParam().loaded ? 2 : 1);
  EXPECT_EQ(f.table.GetCellText(f.table.RowCount() - 1, kColumnFilename), "/after.pdf");
  EXPECT_EQ(f.host.messages.size(), GetParam().loaded ? 0u : 1u);
}

// Exactly kListMaxPath bytes: the slash and kListMaxPath - 1 fillers.
const std::string kLongest = "/" + std::string(kListMaxPath - 1, 'p');

// The second case is three bytes longer than the limit as a line ("~" and two CRs) and still
// loads, because its path is exactly at the limit. One more byte in the path itself is refused,
// with or without "~".
INSTANTIATE_TEST_SUITE_P(
    Lines, ListPathLimitTest,
    ::testing::Values(LongPathCase{"Longest", kLongest, true},
                      LongPathCase{"LongestUseNoCrCr", "~" + kLongest + "\r\r", true},
                      LongPathCase{"OneByteMore", kLongest + "p", false},
                      LongPathCase{"OneByteMoreUseNo", "~" + kLongest + "p\r", false}),
    [](const auto& p) { return std::string(p.param.name); });

// The whole list is read before anything changes, so its size is bounded: a larger file
// is refused and a Load keeps the table.
TEST(ListFileTest, AListLargerThanTheBoundIsRefused) {
  TempDir dir;
  const std::string list = dir.path() + "/huge.lst";
  const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // One byte past the bound is the smallest size that must be refused. A list of exactly
  // kListMaxBytes is not covered here.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kListMaxBytes + 1)), 0);  // sparse: no disk
  ::close(fd);
  ListFixture f;
  AddRow(f.table, "Yes", "/a.pdf");
  f.host.paths = {list};
  f.lists.OnLoadFileList();
  EXPECT_EQ(Rows(f.table), "Yes|/a.pdf\n");
  EXPECT_EQ(f.host.messages,
            std::vector<std::string>{"Can't read list file.: " + list +
                                     "\n\nA list file is read up to 256 MiB; this one is larger."});
}

struct StorableCase {
  const char* name;
  std::string path;
  bool use;
  bool storable;
  friend void PrintTo(const StorableCase& c, std::ostream* out) { *out << c.name; }
};

class ListStorableTest : public ::testing::TestWithParam<StorableCase> {};

// Save relies on this rule to refuse rows, so it must agree with what the reader does to a line.
TEST_P(ListStorableTest, TellsWhetherTheLineReadsBackAsTheRow) {
  EXPECT_EQ(ListRowStorable(GetParam().path, GetParam().use), GetParam().storable)
      << ::testing::PrintToString(GetParam().path);
}

// "~a.pdf" in use would be written bare and read back as "a.pdf" not in use, so it is refused. Not
// in use it is written "~~a.pdf", and only the first "~" is taken off. An empty path in use would
// give an empty line, which adds no row, while "~" alone does read back. A CR inside a name
// survives; one at its end would be dropped with the line end.
INSTANTIATE_TEST_SUITE_P(
    Names, ListStorableTest,
    ::testing::Values(StorableCase{"Plain", "/a.pdf", true, true},
                      StorableCase{"UseNo", "/a.pdf", false, true},
                      StorableCase{"TabCrInsideBlanksNotUtf8", "/a\tb\rc d\xff.pdf", true, true},
                      StorableCase{"Newline", "/a\nb.pdf", true, false},
                      StorableCase{"CrAtTheEnd", "/a.pdf\r", false, false},
                      StorableCase{"Nul", std::string("/a\0b", 4), true, false},
                      StorableCase{"TildeInFrontInUse", "~a.pdf", true, false},
                      StorableCase{"TildeInFrontNotInUse", "~a.pdf", false, true},
                      StorableCase{"EmptyNotInUse", "", false, true},
                      StorableCase{"EmptyInUse", "", true, false},
                      StorableCase{"Longest", kLongest, true, true},
                      StorableCase{"TooLong", kLongest + "p", true, false}),
    [](const auto& p) { return std::string(p.param.name); });

// A name with a newline would come back as two wrong rows: Save writes nothing, names the
// rows, and the old file stays.
TEST(ListFileTest, SaveRefusesRowsAListFileCannotKeep) {
  TempDir dir;
  const std::string list = dir.Write("old.lst", "/old.pdf\r\n");
  ListFixture f;
  // A row that could be saved is included to show that Save is all or nothing: two bad rows keep
  // this one from being written too.
  AddRow(f.table, "Yes", "/ok.pdf");
  AddRow(f.table, "Yes", "/invoice.pdf\n9999 forged.pdf");
  AddRow(f.table, "No", "/ends-in-cr.pdf\r");
  f.host.paths = {list};
  f.lists.OnSaveAsFileList();
  EXPECT_EQ(ReadFile(list), "/old.pdf\r\n");
  EXPECT_EQ(f.host.messages,
            std::vector<std::string>{
                "Save Error!: " + list +
                "\n\nNothing was saved: 2 rows hold a file name that a list file cannot keep (a "
                "line break in it, a CR at its end, longer than 4095 bytes, or a \"~\" in front "
                "of a name in use): rows 2, 3."});
  // Deleting index 1 twice removes both bad rows, because the second moves up into index 1 after
  // the first is gone. The message called them rows 2 and 3, since it counts from 1.
  f.table.DeleteRow(1);
  f.table.DeleteRow(1);
  f.host.messages.clear();
  // No dialog is scripted for this Save: the refused Save As had already made this file the
  // current list.
  f.lists.OnSaveFileList();
  EXPECT_EQ(ReadFile(list), "/ok.pdf\r\n");
  EXPECT_EQ(f.host.messages, std::vector<std::string>{"List File Saved OK: " + list});
}

struct UnreadableCase {
  const char* name;
  // Takes the test's own TempDir so that whatever it creates lies in that folder.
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
  // A file that was not read never becomes the list Save writes.
  EXPECT_EQ(f.host.titles, std::vector<std::string>{});
  EXPECT_EQ(f.lists.ListFile(), "");
}

// No one opens the FIFO for writing, so an ordinary blocking open for reading would wait forever.
// /dev/zero has no end, so reading until end of file would not finish. It is reached through a
// link, so checking the link itself would not reveal the device.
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
        // The new list is 28,890 bytes, against 10 for the old file that must survive: 2000 lines
        // with 11 fixed bytes each, and 6890 digits.
        for (int i = 0; i < 2000; ++i) AddRow(f.table, "Yes", "/new/" + std::to_string(i) + ".pdf");
        f.host.paths = {target};
        f.lists.OnSaveAsFileList();
        // A failed write still makes the target the current list and puts it in the title, unlike
        // a failed read, which leaves both alone.
        return f.host.messages == std::vector<std::string>{"Can't write to lst file.: " + target} &&
               f.lists.ListFile() == target &&
               f.host.titles == std::vector<std::string>{"Quorvel v1.05  [" + target + "]"};
      },
      skipped);
  // Some faults cannot be set up on some machines. The skip has to come before the check, since ok
  // says nothing about a write that was not tried.
  if (skipped) GTEST_SKIP() << "cannot set up " << WriteFaultName(GetParam()) << " here";
  EXPECT_TRUE(ok) << WriteFaultName(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Faults, ListWriteFaultTest,
                         ::testing::Values(WriteFault::kReadOnlyFolder, WriteFault::kFullFileSystem,
                                           WriteFault::kFileSizeLimit,
                                           WriteFault::kWritableFileInReadOnlyFolder),
                         [](const auto& p) { return std::string(WriteFaultName(p.param)); });

}  // namespace
}  // namespace quorvel::test
