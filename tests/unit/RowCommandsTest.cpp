// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "TestSupport.h"
#include "control/PageCountController.h"
#include "platform/JobLoop.h"

namespace quorvel::test {
namespace {

// The size test comes first because the subtraction is unsigned: with a tail longer than the text
// it would wrap round and compare would throw. For "/tmp/t9.txt" and "/t9.txt" the sizes are 11
// and 7, so the comparison starts at 4.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The controller holds on to the table, host and counter it is built from, so it is declared after
// them: members are built in this order and destroyed in reverse. The reference to its row
// commands is taken last for the same reason.
class RowCommandsTest : public ::testing::Test {
 protected:
  FileTable table;
  ScriptedHost host;
  FakeCounter counter;
  PageCountController controller{table, host, counter};
  RowCommands& rows = controller.Rows();

  // Adds to the selection and clears nothing, so rows selected earlier in a test stay selected.
  // The last argument leaves the focus out of it.
  void Select(std::initializer_list<int> selected) {
    for (int r : selected) table.SetRowState(r, true, false);
  }
  // Gives the selected rows as text, such as "0,2". The walk starts from -1 so that row 0 can be
  // found too, and a negative answer ends it.
  std::string Selected() const {
    std::string out;
    for (int r = table.GetNextSelected(-1); r >= 0; r = table.GetNextSelected(r)) {
      out += (out.empty() ? "" : ",") + std::to_string(r);
    }
    return out;
  }
};

TEST_F(RowCommandsTest, DoubleClickSwitchesUseAndStatusButNotPages) {
  AddRow(table, "Yes", "/a", "7");
  AddRow(table, "Yes", "/b", "3");
  // A status other than "Ready." shows that switching a row off empties the cell, and that
  // switching it on again writes "Ready." and does not bring "Done" back.
  table.SetCellText(0, kColumnStatus, "Done");
  EXPECT_EQ(controller.Data().m_lTotalPages, 10);
  rows.OnListDoubleClick();  // nothing selected
  EXPECT_EQ(Dump(table), "Yes|/a|Done|7\nYes|/b|Ready.|3\n");
  Select({0, 1});
  rows.OnListDoubleClick();  // the first selected row only
  EXPECT_EQ(Dump(table), "No|/a||7\nYes|/b|Ready.|3\n");
  // A row out of use adds nothing to the total, and the box shows it at once.
  EXPECT_EQ(host.shown.m_lTotalPages, 3);
  // Rows 0 and 1 are still selected, so this acts on row 0 once more and undoes the first switch,
  // with its 7 pages untouched throughout.
  rows.OnListDoubleClick();
  EXPECT_EQ(Dump(table), "Yes|/a|Ready.|7\nYes|/b|Ready.|3\n");
  // The comparison with "Yes" is exact. The row therefore counts as off, and the double click
  // switches it on, which writes "Yes" and brings its 7 pages back into the total of 10.
  table.SetCellText(0, kColumnUse, "yes");  // anything but "Yes" counts as off
  rows.OnListDoubleClick();
  EXPECT_EQ(Dump(table), "Yes|/a|Ready.|7\nYes|/b|Ready.|3\n");
  EXPECT_EQ(controller.Data().m_lTotalPages, 10);
}

TEST_F(RowCommandsTest, OpenHandsEachSelectedFileToTheShellOnceTopToBottom) {
  // 305 characters in all, so a path cut to a shorter fixed length on the way to the shell would
  // fail the comparison below.
  const std::string longPath = "/" + std::string(300, 'l') + ".pdf";
  for (const std::string& p : {std::string("/a b.pdf"), std::string("/skip.pdf"), longPath,
                               std::string(), std::string("/c.pdf")}) {
    AddRow(table, "Yes", p);
  }
  // With no row selected there is nothing to open.
  rows.OnOpen();
  EXPECT_TRUE(host.opened.empty());
  // The rows are picked out of order, yet they are opened in table order: 0, 2, 4. Row 3 is
  // selected too, but its path is empty and it is passed over; row 1 is not selected.
  Select({4, 0, 2, 3});
  // All three files are still expected below, so one failed open must not end the walk over the
  // selection.
  host.shellOpenSucceeds = false;  // a failure is not reported
  rows.OnOpen();
  EXPECT_EQ(host.opened, (std::vector<std::string>{"/a b.pdf", longPath, "/c.pdf"}));
  EXPECT_TRUE(host.notices.empty());
  EXPECT_TRUE(host.messages.empty());
}

// One run of the reset command. Each entry of pages becomes a row, selected holds indices into
// those rows, and pagesAfter is what the Pages cells hold afterwards, joined by commas.
struct ResetCase {
  const char* name;
  std::vector<std::string> pages;
  std::vector<int> selected;
  long totalBefore;
  long totalAfter;
  std::string pagesAfter;
  // GoogleTest finds this by argument lookup and prints the case's name in its messages; without
  // it the parameter would be shown as raw bytes.
  friend void PrintTo(const ResetCase& c, std::ostream* out) { *out << c.name; }
};

class ResetCountTest : public RowCommandsTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(ResetCountTest, TakesTheSelectedCountsOffTheTotal) {
  const ResetCase& c = GetParam();
  for (size_t i = 0; i < c.pages.size(); ++i) {
    AddRow(table, "Yes", "/f" + std::to_string(i), c.pages[i]);
    // Gives each row a status that the command has no reason to touch, so the loop below can tell
    // that only the Pages cells were emptied.
    table.SetCellText(static_cast<int>(i), kColumnStatus, "Done");
  }
  for (int r : c.selected) table.SetRowState(r, true, false);
  EXPECT_EQ(controller.Data().m_lTotalPages, c.totalBefore) << c.name;
  rows.OnResetCountSelected();
  std::string pages;
  for (int r = 0; r < table.RowCount(); ++r) {
    // An emptied cell leaves just its comma, so three emptied rows before a 9 read ",,,9" and the
    // position of each row stays visible.
    pages += (r ? "," : "") + table.GetCellText(r, kColumnPages);
    EXPECT_EQ(table.GetCellText(r, kColumnStatus), "Done") << c.name << " row " << r;
  }
  EXPECT_EQ(pages, c.pagesAfter) << c.name;
  EXPECT_EQ(controller.Data().m_lTotalPages, c.totalAfter) << c.name;
  // With nothing selected the command has nothing to change, so the case does not demand that it
  // refresh the box.
  if (!c.selected.empty()) {
    EXPECT_EQ(host.shown.m_lTotalPages, c.totalAfter) << c.name << ": on screen";
  }
}

// In the first case 4+5+6+9 makes 24, and taking off 4, 5 and 6 leaves 9. "Invalid" adds nothing
// to a total, so resetting it empties the cell while the total stays at 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetCountTest,
    ::testing::Values(ResetCase{"three counts", {"4", "5", "6", "9"}, {0, 1, 2}, 24, 9, ",,,9"},
                      ResetCase{"Invalid reads as 0", {"Invalid", "2"}, {0}, 2, 2, ",2"},
                      ResetCase{"nothing selected", {"4"}, {}, 4, 4, "4"},
                      ResetCase{"an empty cell", {"", "3"}, {0, 1}, 3, 0, ","},
                      // The total is the rows' sum: it never goes below zero.
                      ResetCase{"the last count", {"8"}, {0}, 8, 0, ""}));

// Works on the whole table without a selection, including the row out of use and the one marked
// "Invalid". Only the first row counts, so the total goes from 4 to 0, and both statuses survive.
TEST_F(RowCommandsTest, ResetAllEmptiesEveryPagesCellAndTheTotal) {
  AddRow(table, "Yes", "/a", "4");
  AddRow(table, "No", "/b", "Invalid");
  table.SetCellText(0, kColumnStatus, "Done");
  table.SetCellText(1, kColumnStatus, "Corrupt");
  EXPECT_EQ(controller.Data().m_lTotalPages, 4);
  rows.OnResetAllPageCounts();
  EXPECT_EQ(Dump(table), "Yes|/a|Done|\nNo|/b|Corrupt|\n");
  EXPECT_EQ(controller.Data().m_lTotalPages, 0);
  EXPECT_EQ(host.shown.m_lTotalPages, 0);
}

// Rows are named by their starting index, so the list of those left can be compared directly with
// the indices in selected.
struct DeleteCase {
  const char* name;
  int rows;
  std::vector<int> selected;
  std::string left;  // paths of the rows left
  friend void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }
};

class DeleteSelectedTest : public RowCommandsTest,
                           public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSelectedTest, DeletesTheSelectedRowsOnly) {
  const DeleteCase& c = GetParam();
  // One page a row makes the page total equal the row count, which lets the checks below compare
  // both with the same number. In the "scattered" case 6 rows become 3, and so do the pages.
  for (int i = 0; i < c.rows; ++i) AddRow(table, "Yes", std::to_string(i), "1");
  for (int r : c.selected) table.SetRowState(r, true, false);
  rows.OnDeleteSelected();
  std::string left;
  for (int r = 0; r < table.RowCount(); ++r) {
    left += (r ? "," : "") + table.GetCellText(r, kColumnFilename);
  }
  EXPECT_EQ(left, c.left) << c.name;
  EXPECT_EQ(host.shown.m_nItems, table.RowCount()) << c.name;
  // The pages of the deleted rows go with them.
  EXPECT_EQ(controller.Data().m_lTotalPages, table.RowCount()) << c.name;
  EXPECT_EQ(host.shown.m_lTotalPages, table.RowCount()) << c.name;
  EXPECT_EQ(table.SelectedCount(), 0) << c.name;
}

// Deleting a row moves the later ones up by one. In "scattered", once row 1 is gone the old row 2
// sits at index 1, so a plain forward walk would step over it; the neighbours 1 and 2 are there to
// catch that.
INSTANTIATE_TEST_SUITE_P(Cases, DeleteSelectedTest,
                         ::testing::Values(DeleteCase{"nothing selected", 3, {}, "0,1,2"},
                                           DeleteCase{"scattered", 6, {1, 2, 4}, "0,3,5"},
                                           DeleteCase{"all", 4, {0, 1, 2, 3}, ""},
                                           DeleteCase{"the last", 3, {2}, "0,1"}));

// Compares whole rows where the cases above compare paths only, so a survivor that lost or swapped
// a cell would show. Of rows 0 to 6, the unselected 0, 3 and 5 are left.
TEST_F(RowCommandsTest, DeleteRemovesEverySelectedRowAndNothingElse) {
  for (int i = 0; i < 7; ++i) AddRow(table, "Yes", std::to_string(i));
  Select({1, 2, 4, 6});
  rows.OnDeleteSelected();
  EXPECT_EQ(Dump(table), "Yes|0|Ready.|\nYes|3|Ready.|\nYes|5|Ready.|\n");
  EXPECT_EQ(table.SelectedCount(), 0);
}

TEST_F(RowCommandsTest, SelectAllSelectsEveryRowAndFocusesTheLast) {
  rows.OnSelectAll();  // an empty table
  EXPECT_EQ(table.SelectedCount(), 0);
  for (int i = 0; i < 4; ++i) AddRow(table, "Yes", std::to_string(i));
  // Focus starts on a row other than the last, without selecting it. That shows the command moves
  // the focus to row 3 and does not merely add a second focused row.
  table.SetRowState(1, false, true);
  rows.OnSelectAll();
  EXPECT_EQ(Selected(), "0,1,2,3");
  EXPECT_EQ(table.FocusedRow(), 3);
  EXPECT_FALSE(table.IsFocused(1));
}

TEST_F(RowCommandsTest, ClearAllEmptiesTheTableAndBothTotals) {
  for (int i = 0; i < 3; ++i) AddRow(table, "Yes", std::to_string(i), "5");
  // The box already shows 3 x 5 = 15 before any command, so the zeros below are a real change.
  EXPECT_EQ(host.shown.m_lTotalPages, 15);
  rows.OnClearAll();
  EXPECT_EQ(table.RowCount(), 0);
  EXPECT_EQ(host.shown.m_nItems, 0);
  EXPECT_EQ(host.shown.m_lTotalPages, 0);
}

// One run of the non-PDF removal. The files become rows in this order, autoRemove sets the setting
// of that name, and notices must match exactly, so an empty list means that no notice may appear.
struct RemoveCase {
  const char* name;
  std::vector<std::string> files;  // names under the folder; "" = an empty cell
  bool autoRemove;
  std::string left;
  std::vector<std::string> notices;
  friend void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.name; }
};

class RemoveNonPdfTest : public RowCommandsTest, public ::testing::WithParamInterface<RemoveCase> {
 protected:
  TempDir dir;
  // What decides is the start of the content, not the extension: "%PDF" alone is enough, "%PD" is
  // one character short, and "%pdf" fails because case matters. No "missing.pdf" is written, so a
  // row with that name points at no file.
  void SetUp() override {
    dir.Write("a.pdf", "%PDF-1.4\n");
    dir.Write("b.pdf", "%PDF");
    dir.Write("text.pdf", "hello");
    dir.Write("short.pdf", "%PD");
    dir.Write("lower.pdf", "%pdf-1.4");
    ::mkdir((dir.path() + "/sub").c_str(), 0755);  // a folder is not a PDF file
  }
};

TEST_P(RemoveNonPdfTest, RemovesRowsWhoseFilesAreNotPdf) {
  const RemoveCase& c = GetParam();
  for (const std::string& f : c.files) {
    // An empty name goes in as it is. Joined to the folder it would become a path and no longer
    // test an empty cell.
    AddRow(table, "Yes",
           f.empty()    ? f
           : f == "sub" ? dir.path() + "/sub"
                        : dir.path() + "/" + f,
           "1");
  }
  // Row 0 then adds no page, which is why the total is compared with the rows in use. In the first
  // case both rows stay but the total is 1.
  table.SetCellText(0, kColumnUse, "No");  // whatever the Use flag
  controller.UpdateSettings([&](Settings& s) { s.m_bAutoRemove = c.autoRemove ? 1 : 0; });
  rows.OnRemoveNonPdf();
  std::string left;
  for (int r = 0; r < table.RowCount(); ++r) {
    std::string path = table.GetCellText(r, kColumnFilename);
    // Where a path has no slash, rfind gives npos and adding 1 wraps to 0, so the whole text is
    // kept.
    left += (r ? "," : "") + path.substr(path.rfind('/') + 1);
  }
  EXPECT_EQ(left, c.left) << c.name;
  EXPECT_EQ(host.notices, c.notices) << c.name;
  EXPECT_EQ(host.shown.m_nItems, table.RowCount()) << c.name;
  // One page a row in use: the removed rows' pages went with them.
  long inUse = 0;
  for (int r = 0; r < table.RowCount(); ++r) inUse += table.GetCellText(r, kColumnUse) == "Yes";
  EXPECT_EQ(controller.Data().m_lTotalPages, inUse) << c.name;
}

// In "every kind of non-PDF" 8 rows go in and 2 stay, hence the 6 in the notice. The adjacent case
// removes rows 1, 2, 3 and 5, and would catch a walk that skips a row after each deletion. A count
// of 0 is still reported unless AUTOREMOVE is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveNonPdfTest,
    ::testing::Values(
        RemoveCase{"PDF files only",
                   {"a.pdf", "b.pdf"},
                   false,
                   "a.pdf,b.pdf",
                   {"0 file(s) removed from list."}},
        RemoveCase{
            "every kind of non-PDF",
            {"text.pdf", "a.pdf", "missing.pdf", "short.pdf", "", "lower.pdf", "sub", "b.pdf"},
            false,
            "a.pdf,b.pdf",
            {"6 file(s) removed from list."}},
        RemoveCase{"adjacent non-PDF rows and the last row",
                   {"a.pdf", "text.pdf", "text.pdf", "text.pdf", "b.pdf", "missing.pdf"},
                   false,
                   "a.pdf,b.pdf",
                   {"4 file(s) removed from list."}},
        RemoveCase{"AUTOREMOVE says nothing", {"text.pdf", "a.pdf"}, true, "a.pdf", {}},
        RemoveCase{"every row goes",
                   {"text.pdf", "missing.pdf"},
                   false,
                   "",
                   {"2 file(s) removed from list."}}));

// Counts the table's changes of each kind.
class ChangeCounter : public FileTableObserver {
 public:
  int deletions = 0;
  // Ignores the range it is given: the tests care how many separate deletions the table reports,
  // not how many rows went.
  void RowsDeleted(int, int) override { ++deletions; }
};

// Runs jobs one row per slice, with `betweenSlices` after each.
class SlicingHost : public ScriptedHost {
 public:
  // Counts only the slices after which the job goes on. The step that ends it is not included, so
  // a job of 200 rows gives 199.
  int slices = 0;
  // Runs the job to its end before returning, so a test can check results right after the command.
  // A time budget of zero makes each step handle a single row. The final state goes to the ended
  // callback first and then to Finish.
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override {
    // Held jobs are left to the base class, which keeps them until RunHeldJobs, so a test can look
    // at the controller while a job is pending.
    if (holdJobs) return ScriptedHost::RunJob(std::move(job), std::move(ended));
    ++jobsRun;
    JobState state;
    while ((state = job->Step(std::chrono::milliseconds(0))) == JobState::kRunning) {
      ++slices;
      if (betweenSlices) betweenSlices();
    }
    if (ended) ended(state);
    job->Finish(state);
  }
};

class RemoveNonPdfJobTest : public ::testing::Test {
 protected:
  TempDir dir;
  FileTable table;
  SlicingHost host;
  FakeCounter counter;
  PageCountController controller{table, host, counter};
  RowCommands& rows = controller.Rows();

  // Rows t0, p0, t1, p1, ...: text files and PDF files in turn.
  void AddPairs(int pairs) {
    for (int i = 0; i < pairs; ++i) {
      // Write returns the path of the file it made. Pair i takes rows 2i (text) and 2i+1 (PDF),
      // which later tests use to work out what a given slice has reached.
      AddRow(table, "Yes", dir.Write("t" + std::to_string(i) + ".txt", "text"));
      AddRow(table, "Yes", dir.Write("p" + std::to_string(i) + ".pdf", "%PDF-1.4"));
    }
  }
  std::string Names() const {
    std::vector<std::string> names;
    for (int r = 0; r < table.RowCount(); ++r) {
      const std::string& path = table.GetCellText(r, kColumnFilename);
      names.push_back(path.substr(path.rfind('/') + 1));
    }
    // Sorted so that the result does not depend on where sorts during the job left the rows.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
  }
};

TEST_F(RemoveNonPdfJobTest, ReadsEachRowOnceAndDeletesInOneGo) {
  AddPairs(100);
  ChangeCounter changes;
  table.AddObserver(&changes);
  controller.UpdateSettings([&](Settings& s) { s.m_bAutoRemove = 1; });
  rows.OnRemoveNonPdf();
  // The table outlives this local observer, so it must be taken off before the test ends. Doing it
  // here also keeps the second removal out of the count.
  table.RemoveObserver(&changes);
  EXPECT_EQ(host.jobsRun, 1);
  // One row per slice and never a walk started over: the last slice ends the job.
  EXPECT_EQ(host.slices, 199);
  // A hundred rows went, yet the table reported one deletion: the job collects its finds and
  // removes them together at the end.
  EXPECT_EQ(changes.deletions, 1);
  EXPECT_EQ(table.RowCount(), 100);
  EXPECT_EQ(host.shown.m_nItems, 100);
  EXPECT_TRUE(host.notices.empty());
  // The job alone, run to its end at once.
  AddPairs(3);
  int removed = 0;
  // Run without the controller: the slices end in a state that is passed to Finish, and the
  // callback has delivered the count by the time that returns. The table held 100 PDF rows plus 6
  // new ones, so 3 go and 103 stay.
  RemoveNonPdfJob job(table, [&removed](JobState, int count) { removed = count; });
  job.Finish(RunJobSlices(job));
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(table.RowCount(), 103);
}

// Between slices the user sorts, deletes a row of each kind and adds a row: the rows
// whose files are PDF files all stay, the others there at the start all go, the added
// row is not looked at, and the notice counts what went.
TEST_F(RemoveNonPdfJobTest, RowsSortedDeletedAndAddedMeanwhile) {
  AddPairs(10);
  int slice = 0;
  host.betweenSlices = [&] {
    ++slice;
    if (slice == 3 || slice == 9) controller.Sorting().SortByColumn(kColumnFilename);
    if (slice == 6) {
      // Looks the row up by its key and arrives back at row 0, so this also checks that keys and
      // rows still agree after a sort.
      table.DeleteRow(table.FindRow(table.Key(0)));  // after the sort: p0.pdf
      for (int r = 0; r < table.RowCount(); ++r) {
        if (EndsWith(table.GetCellText(r, kColumnFilename), "/t9.txt")) {
          // Rows have moved up by now, so the walk must not go on with the old index.
          table.DeleteRow(r);
          break;
        }
      }
    }
    if (slice == 7) AddRow(table, "Yes", dir.Write("late.txt", "text"));
  };
  rows.OnRemoveNonPdf();
  EXPECT_EQ(Names(), "late.txt,p1.pdf,p2.pdf,p3.pdf,p4.pdf,p5.pdf,p6.pdf,p7.pdf,p8.pdf,p9.pdf");
  // Ten text rows were there at the start and the user deleted t9 himself, so the job may claim
  // only the other nine.
  EXPECT_EQ(host.notices, std::vector<std::string>{"9 file(s) removed from list."});
  EXPECT_EQ(controller.Data().m_nItems, table.RowCount());
}

TEST_F(RemoveNonPdfJobTest, StopRemovesWhatWasFoundAndSaysHowMany) {
  AddPairs(10);
  host.betweenSlices = [&] {
    // The counter is raised before this callback runs, so 6 means six rows read: t0, p0, t1, p1,
    // t2, p2. Three of them are text files, and 20 rows become 17.
    if (host.slices == 6) controller.StopJob();
  };
  rows.OnRemoveNonPdf();
  // Rows t0..t2 were found before the stop; the others were not looked at.
  EXPECT_EQ(host.notices, std::vector<std::string>{"3 file(s) removed from list."});
  EXPECT_EQ(table.RowCount(), 17);
  EXPECT_FALSE(controller.JobRunning());
}

TEST_F(RemoveNonPdfJobTest, NotStartedWhileAnotherJobRuns) {
  AddPairs(2);
  host.holdJobs = true;
  rows.OnRemoveNonPdf();
  // An ASSERT, since the refusal below means nothing unless a job is really pending.
  ASSERT_TRUE(controller.JobRunning());
  rows.OnRemoveNonPdf();  // refused: one job at a time
  host.RunHeldJobs();
  // A single notice shows that the second command was dropped and not queued behind the first.
  EXPECT_EQ(host.notices, std::vector<std::string>{"2 file(s) removed from list."});
  EXPECT_EQ(table.RowCount(), 2);
}

// Rows changed by these commands while a count is under way keep their own results.
TEST_F(RowCommandsTest, CommandsDuringACountingRunKeepResultsInTheirRows) {
  // The mixed order makes the sorts really move rows, and each file has its own count (10 to 17),
  // so a result written to the wrong row cannot go unnoticed.
  for (int i : {3, 6, 0, 5, 1, 7, 2, 4}) {
    const std::string p = "/f" + std::to_string(i);
    counter.results[p] = 10 + i;
    AddRow(table, "Yes", p);
  }
  counter.waits = 2;
  Sorter& sorter = controller.Sorting();
  std::vector<std::function<void()>> commands{
      [&] { sorter.OnSortByFilename(); },
      [&] {
        // One step up and two down leave the row one place lower than it began, so its index
        // changes while results are still coming in.
        table.SetRowState(5, true, true);
        sorter.OnMoveUp();
        sorter.OnMoveDown();
        sorter.OnMoveDown();
      },
      [&] {
        // The row moved by the previous command is still selected. Without this the delete would
        // take it as well, and 6 rows would be left, not 7.
        table.ClearSelection();
        table.SetRowState(6, true, true);
        // Switches the row out of use just before it is deleted, so a result for it may arrive
        // with no row to go to.
        rows.OnListDoubleClick();
        rows.OnDeleteSelected();
      },
      [&] { sorter.OnSortByStatus(); },
      [&] { sorter.SortByColumn(kColumnFilename); },
  };
  size_t next = 0;
  host.betweenSlices = [&] {
    // Runs one command per slice, each of them once; later slices find the list used up.
    if (next < commands.size()) commands[next++]();
  };
  controller.OnCountFiles();
  // Guards the test itself: a run too short for all five commands would otherwise pass without
  // having tried them.
  EXPECT_EQ(next, commands.size());
  // Every row still there is counted, wherever the sorts and moves put it.
  long total = 0;
  for (int row = 0; row < table.RowCount(); ++row) {
    const std::string& path = table.GetCellText(row, kColumnFilename);
    const std::string& pages = table.GetCellText(row, kColumnPages);
    EXPECT_EQ(pages, std::to_string(counter.results.at(path))) << path << "\n" << Dump(table);
    total += counter.results.at(path);
  }
  // All eight files would make 108 pages; the total must be that less the count of the deleted
  // one.
  EXPECT_EQ(controller.Data().m_lTotalPages, total) << Dump(table);
  EXPECT_EQ(table.RowCount(), 7);
}

}  // namespace
}  // namespace quorvel::test
