// SPDX-License-Identifier: GPL-3.0-or-later
#include <random>

#include "TestSupport.h"
#include "commands/Sorter.h"

namespace quorvel::test {
namespace {

// Rows labelled by their Filename cell; `values` go into the sorted column.
void Fill(FileTable& table, FileColumn column, const std::vector<std::string>& values) {
  // Labels count from r0 in the order of insertion, so after a sort the Filename column tells
  // where each row came from.
  for (size_t i = 0; i < values.size(); ++i) {
    RowCells cells;
    cells[kColumnFilename] = column == kColumnFilename ? values[i] : "r" + std::to_string(i);
    // Written after the label. For a Filename sort both lines store the same value, so there the
    // values serve as their own labels.
    cells[column] = values[i];
    // Inserting at RowCount() appends, which keeps row i equal to values[i] in a table that was
    // empty.
    table.InsertRow(table.RowCount(), std::move(cells));
  }
}

std::vector<std::string> Column(const FileTable& table, FileColumn column) {
  std::vector<std::string> out;
  for (int r = 0; r < table.RowCount(); ++r) out.push_back(table.GetCellText(r, column));
  return out;
}

std::string Join(const std::vector<std::string>& texts) {
  std::string out;
  // The comma depends on the text gathered so far, so leading empty texts leave no trace: {"",
  // "a"} gives "a". The tests therefore join columns whose cells are filled.
  for (const std::string& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

struct SortCase {
  // Free text for messages. No name function is passed for this suite, as blanks and colons are
  // not allowed in a test name.
  const char* name;
  FileColumn column;
  std::vector<std::string> values;
  // The Filename cells afterwards (for a Filename sort: the values themselves).
  std::vector<std::string> expected;
  // The expected return value of SortByColumn. It is false for fewer than two rows and true once a
  // sort has run, even if no row moved, as in "all equal".
  bool sorted;
  friend void PrintTo(const SortCase& c, std::ostream* out) { *out << c.name; }
};

class SortCaseTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortCaseTest, OrdersRowsAsTheQuicksortDoes) {
  const SortCase& c = GetParam();
  FileTable table;
  Fill(table, c.column, c.values);
  Sorter sorter(table);
  EXPECT_EQ(sorter.SortByColumn(c.column), c.sorted) << c.name;
  EXPECT_EQ(Join(Column(table, kColumnFilename)), Join(c.expected)) << c.name;
  // Sorting again by the same column keeps that order.
  sorter.SortByColumn(c.column);
  // The sort does not keep equal rows in order on a first pass, yet a sorted table stays as it is:
  // the scans meet only rows that already stand on the right side, and equal texts are not
  // exchanged.
  EXPECT_EQ(Join(Column(table, kColumnFilename)), Join(c.expected)) << c.name << " (twice)";
}

// The "use" case, traced: the pivot is row 1, "Yes". The low scan passes "No" and stops at row 1,
// the high scan stops at once on row 3, and r1 and r3 change places. Both indexes then meet on row
// 2, giving r0, r3, r2, r1. Texts compare byte by byte, so among the pages "100" comes before "20"
// and "20" before "3", and "Invalid" follows the digits. The dates fall in time order because they
// are written year first with fixed widths.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortCaseTest,
    ::testing::Values(
        SortCase{"no rows", kColumnUse, {}, {}, false},
        SortCase{"one row", kColumnUse, {"Yes"}, {"r0"}, false},
        SortCase{"sizes as text", kColumnFileSize, {"9", "10", "100"}, {"r1", "r2", "r0"}, true},
        // "No","Yes","Yes","No" as p, q, r, s gives p, s, r, q: the "Yes" rows change places.
        SortCase{"use: equal keys change places",
                 kColumnUse,
                 {"No", "Yes", "Yes", "No"},
                 {"r0", "r3", "r2", "r1"},
                 true},
        SortCase{"pages: empty first, Invalid after the counts",
                 kColumnPages,
                 {"Invalid", "3", "", "20", "100", ""},
                 {"r5", "r2", "r4", "r3", "r1", "r0"},
                 true},
        SortCase{"status words",
                 kColumnStatus,
                 {"Ready.", "Read Error", "Processing", "Invalid", "Done", "Corrupt", ""},
                 {"r6", "r5", "r4", "r3", "r2", "r1", "r0"},
                 true},
        SortCase{"dates in time order",
                 kColumnModified,
                 {"2003-11-07 14:05:09", "", "1999-01-01 00:00:00", "2003-11-07 04:05:09"},
                 {"r1", "r2", "r3", "r0"},
                 true},
        SortCase{"capitals before small letters, digits before letters",
                 kColumnFilename,
                 {"a", "Z", "9", "b", "A"},
                 {"9", "A", "Z", "a", "b"},
                 true},
        SortCase{"a prefix first", kColumnFilename, {"abc", "ab", "a"}, {"a", "ab", "abc"}, true},
        SortCase{"bytes compare unsigned: UTF-8 after ASCII, by code point",
                 kColumnFilename,
                 {"\xC3\xA9", "z", "\xE2\x82\xAC", "\x80", "a"},
                 {"a", "z", "\x80", "\xC3\xA9", "\xE2\x82\xAC"},
                 true},
        SortCase{"all equal: nothing moves",
                 kColumnStatus,
                 {"Done", "Done", "Done"},
                 {"r0", "r1", "r2"},
                 true}));

TEST(SorterTest, ColumnNamesOfTheCommandLine) {
  // The target is int, not FileColumn, to make room for -1, the answer for an unknown name. Case
  // is ignored but blanks are not: "Page Count" is known and "pagecount" is not. A column number
  // such as "4" is no name either.
  const std::pair<const char*, int> names[] = {{"Use", kColumnUse},
                                               {"FILENAME", kColumnFilename},
                                               {"filesize", kColumnFileSize},
                                               {"FileSize", kColumnFileSize},
                                               {"Status", kColumnStatus},
                                               {"pages", kColumnPages},
                                               {"Page Count", kColumnPages},
                                               {"created", kColumnCreated},
                                               {"Created Date", kColumnCreated},
                                               {"Modified", kColumnModified},
                                               {"modified date", kColumnModified},
                                               {"", -1},
                                               {"Sort By Use", -1},
                                               {"page", -1},
                                               {"pagecount", -1},
                                               {"4", -1}};
  for (const auto& [name, column] : names) {
    EXPECT_EQ(SortColumnByName(name), column) << '"' << name << '"';
  }
}

TEST(SorterTest, AColumnOutsideTheTableSortsNothing) {
  FileTable table;
  Fill(table, kColumnPages, {"2", "1"});
  Sorter sorter(table);
  // -1 is what SortColumnByName returns for an unknown name, and 7 is the first index after the
  // seven columns. The rows are out of order, so any sort would change the labels.
  for (int column : {-1, 7, 100}) {
    EXPECT_FALSE(sorter.SortByColumn(column)) << column;
    EXPECT_EQ(Join(Column(table, kColumnFilename)), "r0,r1") << column;
  }
}

// The quicksort written out exactly as the algorithm states it, exchanging in place and
// recursing into both parts, to hold the table's sort to the same exchanges.
void ReferenceSort(std::vector<std::pair<std::string, int>>& rows, int low, int high) {
  // Also covers an empty table, for which the caller passes high as -1.
  if (high <= low) return;
  // A copy, not a reference, because an exchange below may move the pivot's row while the scans
  // still compare against its text. The middle is rounded down: rows 0 to 3 take row 1. On a
  // sorted table this splits the range evenly.
  const std::string pivot = rows[static_cast<size_t>((low + high) / 2)].first;
  int lo = low;
  int hi = high;
  auto text = [&](int i) -> const std::string& { return rows[static_cast<size_t>(i)].first; };
  // Both scans stop on a text equal to the pivot, so runs of equal keys are divided between the
  // two parts. The test is <= so that a row on which both indexes meet is stepped over and belongs
  // to neither part.
  while (lo <= hi) {
    while (lo < high && CompareCellTexts(text(lo), pivot) < 0) ++lo;
    while (hi > low && CompareCellTexts(text(hi), pivot) > 0) --hi;
    if (lo <= hi) {
      // Equal texts stay where they are, which is why a table of equal keys does not move. The
      // indexes must still advance, or the loop would not end.
      if (text(lo) != text(hi))
        std::swap(rows[static_cast<size_t>(lo)], rows[static_cast<size_t>(hi)]);
      ++lo;
      --hi;
    }
  }
  // By now rows low to hi hold nothing greater than the pivot and rows lo to high nothing smaller.
  // A row left between hi and lo is already in its final place.
  if (low < hi) ReferenceSort(rows, low, hi);
  if (lo < high) ReferenceSort(rows, lo, high);
}

TEST(SorterTest, SameResultAsTheQuicksortOnManyTables) {
  // A constant seed repeats the same tables on each run, so a failing round can be reproduced.
  std::mt19937 random(42);
  for (int round = 0; round < 300; ++round) {
    // From 0 to 59 rows, which includes the empty and the one-row table.
    const int rows = static_cast<int>(random() % 60);
    const int distinct = 1 + static_cast<int>(random() % 8);  // many equal keys
    FileTable table;
    std::vector<std::pair<std::string, int>> reference;
    for (int i = 0; i < rows; ++i) {
      // One or two copies of a single letter from the first one to eight, so at most 16 different
      // texts. Besides many equal keys this gives prefixes, such as "a" and "aa".
      std::string text(1 + random() % 2, static_cast<char>('a' + random() % distinct));
      // The original index goes into the Filename cell and also into the reference pair, which
      // lets the two results be compared as orders of rows.
      AddRow(table, "Yes", std::to_string(i), text);
      reference.emplace_back(text, i);
    }
    ReferenceSort(reference, 0, rows - 1);
    Sorter(table).SortByColumn(kColumnPages);
    std::vector<std::string> expected;
    // Comparing labels and not keys is the point: two orders of equal keys would look the same as
    // texts, but only one comes from the same exchanges.
    for (const auto& [text, label] : reference) expected.push_back(std::to_string(label));
    ASSERT_EQ(Join(Column(table, kColumnFilename)), Join(expected)) << "round " << round;
  }
}

TEST(SorterTest, ASubRangeLeavesTheOtherRowsAlone) {
  FileTable table;
  Fill(table, kColumnPages, {"5", "4", "3", "2", "1"});
  // Both bounds are inclusive. Rows 1 to 3 hold 4, 3, 2 and become 2, 3, 4, while the 5 above and
  // the 1 below stay although they are out of order.
  EXPECT_TRUE(Sorter(table).SortByColumn(kColumnPages, 1, 3));
  EXPECT_EQ(Join(Column(table, kColumnPages)), "5,2,3,4,1");
}

TEST(SorterTest, RowsCarryTextsSelectionFocusAndKey) {
  FileTable table;
  Fill(table, kColumnPages, {"3", "1", "2"});
  table.SetCellText(0, kColumnStatus, "Done");
  table.SetCellText(0, kColumnCreated, "2001-01-01 00:00:00");
  // Read before the sort, since row 0, with pages "3", ends up as row 2 and must bring this key
  // along.
  const RowKey key = table.Key(0);
  // The arguments after the row are selected and focused. Row 0 gets both and row 1 only the
  // selection, so the two states can be told apart afterwards.
  table.SetRowState(0, true, true);
  table.SetRowState(1, true, false);
  Sorter(table).OnSortByPageCount();
  EXPECT_EQ(Join(Column(table, kColumnFilename)), "r1,r2,r0");
  EXPECT_EQ(table.Key(2), key);
  EXPECT_EQ(table.GetCellText(2, kColumnStatus), "Done");
  EXPECT_EQ(table.GetCellText(2, kColumnCreated), "2001-01-01 00:00:00");
  EXPECT_TRUE(table.IsSelected(2) && table.IsFocused(2));
  EXPECT_TRUE(table.IsSelected(0));
  // Old row 2 was not selected and now stands at 1. Selection that stayed with the position
  // instead of the row would show here.
  EXPECT_FALSE(table.IsSelected(1));
  EXPECT_EQ(table.SelectedCount(), 2);
}

TEST(SorterTest, EveryMenuItemSortsItsColumn) {
  using Handler = void (Sorter::*)();
  const std::pair<Handler, FileColumn> items[] = {
      {&Sorter::OnSortByUse, kColumnUse},           {&Sorter::OnSortByFilename, kColumnFilename},
      {&Sorter::OnSortByFilesize, kColumnFileSize}, {&Sorter::OnSortByStatus, kColumnStatus},
      {&Sorter::OnSortByPageCount, kColumnPages},   {&Sorter::OnSortByCreated, kColumnCreated},
      {&Sorter::OnSortByModified, kColumnModified}};
  for (const auto& [handler, column] : items) {
    FileTable table;
    for (const char* v : {"b", "c", "a"}) {
      RowCells cells;
      // The other columns all hold "x", so a handler that sorted the wrong one would find equal
      // keys and leave b, c, a in place.
      for (std::string& cell : cells) cell = "x";
      cells[column] = v;
      table.InsertRow(table.RowCount(), std::move(cells));
    }
    Sorter sorter(table);
    (sorter.*handler)();
    EXPECT_EQ(Join(Column(table, column)), "a,b,c") << "column " << column;
  }
}

// A large already sorted table and one of equal keys split evenly; a reversed one too.
TEST(SorterTest, LargeTablesSort) {
  FileTable table;
  std::vector<std::string> values;
  // 7919 shares no factor with 50000, so the products modulo 50000 give each number from 0 to
  // 49999 once, in scattered order: i = 1 gives 107919 and i = 7 gives 105433. Adding 100000 makes
  // each value six digits long, so text order equals number order. The largest product, about 396
  // million, still fits an int.
  for (int i = 0; i < 50000; ++i) values.push_back(std::to_string(100000 + (i * 7919) % 50000));
  Fill(table, kColumnPages, values);
  Sorter sorter(table);
  sorter.OnSortByPageCount();
  auto sorted = Column(table, kColumnPages);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  std::vector<int> reversed;
  // Lists the rows from last to first, which turns the sorted table upside down for the second
  // sort.
  for (int i = table.RowCount() - 1; i >= 0; --i) reversed.push_back(i);
  table.Reorder(reversed);
  sorter.OnSortByPageCount();
  sorted = Column(table, kColumnPages);
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
}

struct MoveCase {
  const char* name;
  int rows;
  std::vector<int> selected;
  bool up;
  std::string expected;  // Filename cells afterwards
  int selectedAfter;     // the one selected (and focused) row, or -1
  friend void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }
};

class MoveCaseTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveCaseTest, MovesTheFirstSelectedRow) {
  const MoveCase& c = GetParam();
  FileTable table;
  std::vector<std::string> values;
  for (int i = 0; i < c.rows; ++i) values.push_back(std::to_string(i));
  Fill(table, kColumnPages, values);
  for (int r : c.selected) table.SetRowState(r, true, false);
  // The last selected row also gets the focus. With rows 3 and 5 selected the focus starts on 5,
  // so the check below proves that the move brings it to the moved row.
  if (!c.selected.empty()) table.SetRowState(c.selected.back(), true, true);
  Sorter sorter(table);
  c.up ? sorter.OnMoveUp() : sorter.OnMoveDown();
  EXPECT_EQ(Join(Column(table, kColumnFilename)), c.expected) << c.name;
  // A move leaves only the moved row selected. If the row is already at the edge nothing moves and
  // the selection is cleared, hence 0.
  EXPECT_EQ(table.SelectedCount(), c.selectedAfter < 0 ? 0 : 1) << c.name;
  // Starting from -1 makes the search begin at row 0.
  EXPECT_EQ(table.GetNextSelected(-1), c.selectedAfter) << c.name;
  if (c.selectedAfter >= 0) {
    EXPECT_TRUE(table.IsFocused(c.selectedAfter)) << c.name;
    EXPECT_EQ(table.FocusedRow(), c.selectedAfter) << c.name;
  }
}

// Only the first selected row moves. With 3 and 5 selected, r3 changes places with r2 and is
// selected at 2, while r5 stays and loses its selection. Going down from the first of two, r0
// passes r1 even though that row is selected as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveCaseTest,
    ::testing::Values(
        MoveCase{"up with rows 3 and 5 selected", 6, {3, 5}, true, "r0,r1,r3,r2,r4,r5", 2},
        MoveCase{"down", 4, {1}, false, "r0,r2,r1,r3", 2},
        MoveCase{"up on the first row", 3, {0}, true, "r0,r1,r2", -1},
        MoveCase{"down on the last row", 3, {2}, false, "r0,r1,r2", -1},
        MoveCase{"down from the first of two", 2, {0, 1}, false, "r1,r0", 1},
        MoveCase{"nothing selected", 3, {}, true, "r0,r1,r2", -1},
        MoveCase{"a single row", 1, {0}, false, "r0", -1}));

TEST(SorterTest, AMovedRowTakesAllItsTextsAndItsKey) {
  FileTable table;
  AddRow(table, "Yes", "/a", "4");
  AddRow(table, "No", "/b", "Invalid");
  table.SetCellText(1, kColumnStatus, "Corrupt");
  const RowKey keyA = table.Key(0);
  const RowKey keyB = table.Key(1);
  // What row 0 holds in all seven columns. The size "0" and the status "Ready." are not passed in
  // above; AddRow supplies them.
  const RowCells before0 = {"Yes", "/a", "0", "Ready.", "4", "", ""};
  table.SetRowState(1, true, true);
  Sorter(table).OnMoveUp();
  EXPECT_EQ(Dump(table), "No|/b|Corrupt|Invalid\nYes|/a|Ready.|4\n");
  // Dump shows only four of the columns, so the size and both dates of the displaced row are
  // checked here.
  for (int c = 0; c < kColumnCount; ++c) {
    EXPECT_EQ(table.GetCellText(1, static_cast<FileColumn>(c)), before0[static_cast<size_t>(c)])
        << c;
  }
  EXPECT_EQ(table.Key(0), keyB);
  EXPECT_EQ(table.Key(1), keyA);
}

}  // namespace
}  // namespace quorvel::test
