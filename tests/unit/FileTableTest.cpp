// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <ctime>

#include "TestSupport.h"
#include "control/PageCountController.h"
#include "support/CellNumber.h"
#include "table/FileRow.h"

namespace quorvel::test {
namespace {

// Tests the file table and the helpers that fill it: parsing and formatting numbers, change
// notices, row keys and selection, deletion of row sets, the totals, and the cells made from files
// on disk. Each table test builds its own table with AddRow, changes it, then compares cell texts,
// key positions or a log of events. The log comes from an observer that reads the table's row
// count on every notice, so one list of strings shows the order of the notices and whether each
// came before or after its change. The file row tests work on files in a temporary folder.
struct AtoiCase {
  const char* text;
  long value;
  friend void PrintTo(const AtoiCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }
};

class AtoiCellTest : public ::testing::TestWithParam<AtoiCase> {};

TEST_P(AtoiCellTest, ReadsLikeAtoi) {
  EXPECT_EQ(AtoiCell(GetParam().text), GetParam().value) << "text: \"" << GetParam().text << '"';
}

// Reading skips leading blanks and a plus sign and stops at the first character that is no digit,
// so "  +7x" gives 7 and " 1 2" gives 1. Text without a leading number gives 0, and twenty nines
// stop at LONG_MAX instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Cells, AtoiCellTest,
                         ::testing::Values(AtoiCase{"", 0}, AtoiCase{"Invalid", 0},
                                           AtoiCase{"12", 12}, AtoiCase{"  +7x", 7},
                                           AtoiCase{"-3", -3}, AtoiCase{"0", 0},
                                           AtoiCase{" 1 2", 1}, AtoiCase{"x5", 0},
                                           AtoiCase{"99999999999999999999", LONG_MAX}));

TEST(FormatLongTest, WritesEveryValueInFull) {
  // LLONG_MIN is here because it has no positive counterpart: code that negated the value before
  // writing its digits would overflow on it.
  for (const long long value : {0LL, 7LL, -1LL, 1234567890123LL, LLONG_MAX, LLONG_MIN}) {
    EXPECT_EQ(FormatLong(value), std::to_string(value));
  }
}

// Records what an observer hears, to check the order views rely on.
class RecordingObserver : public FileTableObserver {
 public:
  std::vector<std::string> events;
  // Not owned, and it must be set before the observer is added, since every notice reads the row
  // count through it.
  const FileTable* table = nullptr;
  void RowsAboutToBeInserted(int f, int l) override { Add("insert?", f, l); }
  void RowsInserted(int f, int l) override { Add("insert!", f, l); }
  void RowsAboutToBeDeleted(int f, int l) override { Add("delete?", f, l); }
  void RowsDeleted(int f, int l) override { Add("delete!", f, l); }
  void CellChanged(int row, FileColumn c) override { Add("cell", row, c); }
  // Only the row count is kept here, not the new order. The tests check the order through the
  // cells afterwards.
  void RowsReordered(const std::vector<int>&) override {
    events.push_back("reorder n=" + std::to_string(table->RowCount()));
  }

 private:
  // Gives texts such as "insert? 0,0 n=0": what happened, the two numbers of the notice, and the
  // row count at that moment.
  void Add(const char* what, int a, int b) {
    events.push_back(std::string(what) + " " + std::to_string(a) + "," + std::to_string(b) +
                     " n=" + std::to_string(table->RowCount()));
  }
};

TEST(FileTableTest, NotifiesBeforeAndAfterEachChange) {
  FileTable table;
  RecordingObserver observer;
  observer.table = &table;
  table.AddObserver(&observer);
  AddRow(table, "Yes", "/a");
  AddRow(table, "Yes", "/b");
  table.SetCellText(1, kColumnPages, "4");
  table.SetCellText(1, kColumnPages, "4");  // unchanged: no event
  // /b moves up to row 0, so the next row added goes in at 1, not 2.
  table.DeleteRow(0);
  AddRow(table, "No", "/c");
  table.DeleteAllRows();
  // Each "?" event carries the old count and each "!" event the new one. Deleting all rows is a
  // single pair over 0 to 1, not one pair for each row.
  const std::vector<std::string> expected{"insert? 0,0 n=0", "insert! 0,0 n=1", "insert? 1,1 n=1",
                                          "insert! 1,1 n=2", "cell 1,4 n=2",    "delete? 0,0 n=2",
                                          "delete! 0,0 n=1", "insert? 1,1 n=1", "insert! 1,1 n=2",
                                          "delete? 0,1 n=2", "delete! 0,1 n=0"};
  EXPECT_EQ(observer.events, expected);
  // The observer was declared after the table and so is destroyed first; it has to be taken off
  // while both still exist.
  table.RemoveObserver(&observer);
}

TEST(FileTableTest, KeysFollowRowsThroughDeletesAndReorders) {
  FileTable table;
  for (const char* p : {"/a", "/b", "/c", "/d"}) AddRow(table, "Yes", p);
  // Taken while /c is at row 2. The key must go on naming /c wherever the row moves.
  const RowKey keyC = table.Key(2);
  table.SetRowState(2, true, true);
  table.DeleteRow(0);
  // The second argument is the row /c had before the deletion; the answer must be its present row,
  // 1.
  EXPECT_EQ(table.FindRow(keyC, 2), 1);
  // Reverses the three rows, so /c stays in the middle at row 1 while its neighbours change
  // places.
  table.Reorder({2, 1, 0});  // d, c, b
  EXPECT_EQ(Dump(table), "Yes|/d|Ready.|\nYes|/c|Ready.|\nYes|/b|Ready.|\n");
  EXPECT_EQ(table.FindRow(keyC), 1);
  EXPECT_TRUE(table.IsSelected(1));
  // The search begins after the row given, so -1 takes in row 0; a result of -1 means that no
  // selected row follows.
  EXPECT_EQ(table.GetNextSelected(-1), 1);
  EXPECT_EQ(table.GetNextSelected(1), -1);
  table.DeleteRow(1);
  // Deleting the row ends its key and takes it out of the selection count too.
  EXPECT_EQ(table.FindRow(keyC), -1);
  EXPECT_EQ(table.SelectedCount(), 0);
}

struct DeleteSetCase {
  const char* name;
  std::vector<int> rows;
  std::string left;
  std::vector<std::string> events;
  friend void PrintTo(const DeleteSetCase& c, std::ostream* out) { *out << c.name; }
};

class DeleteRowSetTest : public ::testing::TestWithParam<DeleteSetCase> {};

TEST_P(DeleteRowSetTest, KeepsTheOrderOfTheRowsThatStay) {
  const DeleteSetCase& c = GetParam();
  FileTable table;
  for (const char* p : {"a", "b", "c", "d", "e"}) AddRow(table, "Yes", p);
  table.SetRowState(2, true, true);
  const RowKey keyC = table.Key(2);
  // Added only after the five rows are in, so the log holds nothing but the events of the
  // deletion.
  RecordingObserver observer;
  observer.table = &table;
  table.AddObserver(&observer);
  table.DeleteRowSet(c.rows);
  table.RemoveObserver(&observer);
  std::string left;
  for (int r = 0; r < table.RowCount(); ++r) left += table.GetCellText(r, kColumnFilename);
  EXPECT_EQ(left, c.left) << c.name;
  EXPECT_EQ(observer.events, c.events) << c.name;
  const int rowC = table.FindRow(keyC);
  // Only row c was selected, so the count is 1 if it stayed and 0 if it was in the set.
  EXPECT_EQ(table.SelectedCount(), rowC < 0 ? 0 : 1) << c.name;
  if (rowC >= 0) {
    EXPECT_TRUE(table.IsSelected(rowC) && table.IsFocused(rowC)) << c.name;
  }
}

// Rows -1 and 5 lie just outside 0 to 4 and cause no event. {2, 1, 2} becomes the single range 1
// to 2. For {4, 0, 2} the rows that stay, b and d, are first moved to the front, so that the other
// three form the range 2 to 4 and go in one deletion.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteRowSetTest,
    ::testing::Values(DeleteSetCase{"none", {}, "abcde", {}},
                      DeleteSetCase{"out of range only", {-1, 5}, "abcde", {}},
                      DeleteSetCase{"one", {3}, "abce", {"delete? 3,3 n=5", "delete! 3,3 n=4"}},
                      DeleteSetCase{"adjacent, unsorted, twice",
                                    {2, 1, 2},
                                    "ade",
                                    {"delete? 1,2 n=5", "delete! 1,2 n=3"}},
                      DeleteSetCase{"scattered: one reorder, one deletion",
                                    {4, 0, 2},
                                    "bd",
                                    {"reorder n=5", "delete? 2,4 n=5", "delete! 2,4 n=2"}}));

TEST(FileTableTest, MissingRowsReadEmptyAndLongCellsReadWholeOrBounded) {
  FileTable table;
  const std::string longPath = "/" + std::string(300, 'x');
  AddRow(table, "Yes", longPath);
  EXPECT_EQ(table.GetCellText(5, kColumnFilename), "");
  EXPECT_EQ(table.GetCellText(0, kColumnFilename), longPath);
  // The path has 301 characters; the bounded read returns the first 254.
  EXPECT_EQ(table.GetCellTextBounded(0, kColumnFilename), longPath.substr(0, 254));
}

// Both totals follow the rows: Pages is the sum of the Pages cells of the rows in use.
TEST(FileTableTest, ItemsAndPagesFollowInsertsAndDeletes) {
  FileTable table;
  ScriptedHost host;
  FakeCounter counter;
  // Built while the table is still empty, so the totals below have to come from the changes that
  // follow.
  PageCountController controller(table, host, counter);
  AddRow(table, "Yes", "/a", "10");
  AddRow(table, "Yes", "/b", "7");
  AddRow(table, "No", "/c", "5");
  AddRow(table, "Yes", "/d", "Invalid");
  EXPECT_EQ(host.shown.m_nItems, 4);
  // 10 + 7: the row with "No" is left out, and "Invalid" adds nothing.
  EXPECT_EQ(host.shown.m_lTotalPages, 17);
  table.DeleteRow(0);
  EXPECT_EQ(host.shown.m_nItems, 3);
  EXPECT_EQ(host.shown.m_lTotalPages, 7);
  // After the deletion row 1 is /c, so its 5 pages join the 7 of /b. Changing the Use cell alone
  // must bring the total to 12.
  table.SetCellText(1, kColumnUse, "Yes");
  EXPECT_EQ(controller.Data().m_lTotalPages, 12);
  table.DeleteAllRows();
  EXPECT_EQ(host.shown.m_nItems, 0);
  EXPECT_EQ(host.shown.m_lTotalPages, 0);
}

TEST(FileRowTest, RowOfAReadableFile) {
  TempDir dir;
  const std::string file = dir.Write("a.pdf", "12345");
  // 7 November 2003, 14:05:09 local time.
  std::tm tm{};
  // Years count from 1900 and months from 0, so 103 and 10 mean November 2003.
  tm.tm_year = 103;
  tm.tm_mon = 10;
  tm.tm_mday = 7;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 9;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  const RowCells cells = MakeFileRowCells(file, true);
  EXPECT_EQ(cells[kColumnUse], "Yes");
  EXPECT_EQ(cells[kColumnFilename], file);
  EXPECT_EQ(cells[kColumnFileSize], "5");
  EXPECT_EQ(cells[kColumnStatus], "Ready.");
  EXPECT_EQ(cells[kColumnPages], "");
  EXPECT_EQ(cells[kColumnModified], "2003-11-07 14:05:09");
  // Created is the birth time (now) or, without one, the modification time.
  EXPECT_EQ(cells[kColumnCreated].size(), 19u) << cells[kColumnCreated];
  EXPECT_EQ(GetFileTimeText(file, FileTime::kModification), "2003-11-07 14:05:09");
}

TEST(FileRowTest, RowOfAFileThatCannotBeOpened) {
  TempDir dir;
  const RowCells cells = MakeFileRowCells(dir.path() + "/missing.pdf", false);
  EXPECT_EQ(cells[kColumnUse], "No");
  // A file that cannot be opened still gets a row: the size reads 0, both dates stay empty and the
  // status is the usual one.
  EXPECT_EQ(cells[kColumnFileSize], "0");
  EXPECT_EQ(cells[kColumnStatus], "Ready.");
  EXPECT_EQ(cells[kColumnCreated], "");
  EXPECT_EQ(cells[kColumnModified], "");
}

TEST(FileRowTest, NamesThatAreNotUtf8AreKeptByteForByte) {
  TempDir dir;
  // \xe9 before a newline and a lone \x80 are not valid UTF-8, and the newline is itself legal in
  // a file name. Any conversion or trimming on the way into the cell would change the name.
  const std::string file = dir.Write("caf\xe9\n\x80.pdf", ReadFile(FixturePath("three-pages.pdf")));
  FileTable table;
  AppendFileRow(table, file, true);
  EXPECT_EQ(table.GetCellText(0, kColumnFilename), file);
  EXPECT_EQ(table.GetCellText(0, kColumnFileSize), "529");
}

TEST(FileRowTest, LargeFilesShowTheirTrueSize) {
  TempDir dir;
  const std::string file = dir.Write("big.pdf", "");
  ASSERT_EQ(::truncate(file.c_str(), 5LL << 30), 0);  // sparse: takes no disk
  // 5 << 30 is 5368709120, more than 32 bits can hold, so a size cut to 32 bits would show here.
  EXPECT_EQ(MakeFileRowCells(file, true)[kColumnFileSize], "5368709120");
}

}  // namespace
}  // namespace quorvel::test
