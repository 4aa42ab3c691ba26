// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include "TestSupport.h"
#include "control/PageCountController.h"
#include "commands/ScanCommand.h"

namespace quorvel::test {
namespace {

// The scripted Host with a Scan window: it records the folders shown and can press Stop.
// Jobs go one entry (or row) per slice, with `betweenSlices` after each: the user's moves
// land between any two.
class ScanHost : public ScriptedHost {
 public:
  std::vector<std::string> events;  // notices and questions, in order
  // Stays -1 until a question is asked, so a test that expects 0 also proves that the question
  // came.
  int liveDialogsAtQuestion = -1;
  bool jobAtQuestion = false;
  // Set by the fixture after construction, because the controller is itself built from this host.
  // While it is null, jobAtQuestion stays false.
  JobStarter* jobs = nullptr;
  std::vector<std::string> directories;
  int scanDialogs = 0;
  int liveScanDialogs = 0;
  // What each Scan window answers when asked whether Stop was pressed. Nothing here resets it, so
  // once set it holds for later windows too.
  bool stop = false;
  int rowsWhenDialogAppeared = -1;
  const FileTable* table = nullptr;

  std::unique_ptr<ScanDialog> CreateScanDialog() override {
    ++scanDialogs;
    // Read at the moment the window is created, so a test can tell whether the table was cleared
    // before or after that.
    if (table != nullptr) rowsWhenDialogAppeared = table->RowCount();
    return std::make_unique<Dialog>(*this);
  }
  // Notes what is alive at the moment of asking, then lets the base class record the question and
  // give the scripted answer. The events list gets the text without its caption.
  Answer AskYesNo(const std::string& text, const std::string& caption) override {
    events.push_back("question: " + text);
    liveDialogsAtQuestion = liveScanDialogs;
    jobAtQuestion = jobs != nullptr && jobs->JobRunning();
    return ScriptedHost::AskYesNo(text, caption);
  }
  void ShowNotice(const std::string& text) override {
    events.push_back("notice: " + text);
    ScriptedHost::ShowNotice(text);
  }
  // Runs the whole job before returning, so a command that scans, asks and removes is complete
  // when the test regains control. Zero time per step gives one entry or row per slice. The ended
  // callback gets the final state before Finish does.
  void RunJob(std::unique_ptr<Job> job, std::function<void(JobState)> ended) override {
    ++jobsRun;
    JobState state;
    while ((state = job->Step(std::chrono::milliseconds(0))) == JobState::kRunning) {
      if (betweenSlices) betweenSlices();
    }
    if (ended) ended(state);
    job->Finish(state);
  }

 private:
  class Dialog : public ScanDialog {
   public:
    // Construction and destruction keep the host's count of live windows, which is how tests see
    // that the window is gone when the question comes and after the scan.
    explicit Dialog(ScanHost& host) : host_(host) { ++host_.liveScanDialogs; }
    ~Dialog() override { --host_.liveScanDialogs; }
    void SetDirectory(const std::string& path) override { host_.directories.push_back(path); }
    // Reads the host's flag at each call, so setting it between two slices takes effect at the
    // next check.
    bool StopRequested() const override { return host_.stop; }

   private:
    ScanHost& host_;
  };
};

// Caption and text joined as the scripted host lists its questions. The first 18 characters are
// the caption, its colon and a space; the checks on events cut them off with substr(18).
const std::string kQuestion =
    "Remove from list: Do you wish to remove non PDF files from the list ?";

class ScanCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both pointers are set here and not in the host's constructor, since the host is built before
    // the controller.
    host.table = &table;
    host.jobs = &controller;
    dir.Write("a.pdf", "%PDF-1.4\n");
    dir.Write("b.txt", "text");
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    // Has to follow the mkdir above, as the file goes into that folder.
    dir.Write("sub/c.pdf", "%PDF-1.4\n");
    oldPdf = dir.Write("old.pdf", "%PDF-1.4\n");
    // Two rows to begin with: a real PDF file with 3 pages, which lies inside the folder to be
    // scanned, and a row out of use whose file does not exist. The starting total is 3.
    AddRow(table, "Yes", oldPdf, "3");
    AddRow(table, "No", "/nonexistent/old.txt");
  }

  // The rows' paths, with the scanned folder left out.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (int r = 0; r < table.RowCount(); ++r) {
      std::string p = table.GetCellText(r, kColumnFilename);
      // A search that may only match at position 0 is a prefix test. Paths outside the folder,
      // such as "/nonexistent/old.txt", stay whole.
      if (p.rfind(dir.path() + "/", 0) == 0) p = p.substr(dir.path().size() + 1);
      paths.push_back(p);
    }
    return paths;
  }
  // For comparisons that must not depend on the order in which the system lists a folder.
  std::vector<std::string> SortedPaths() const {
    auto p = Paths();
    std::sort(p.begin(), p.end());
    return p;
  }

  TempDir dir;
  std::string oldPdf;
  FileTable table;
  ScanHost host;
  FakeCounter counter;
  PageCountController controller{table, host, counter};
  ScanCommand& scan = controller.Scan();
};

// A cancelled browser changes nothing, whatever AUTOREMOVE says: no question, no rows
// removed, no scan.
class ScanCancelTest : public ScanCommandTest, public ::testing::WithParamInterface<int> {};

TEST_P(ScanCancelTest, CancelChangesNothingAndAsksNothing) {
  controller.UpdateSettings([&](Settings& s) { s.m_bAutoRemove = GetParam(); });
  // A missing path stands for Cancel in the folder browser. The browser is still opened once, and
  // everything after it must be skipped.
  host.paths = {std::nullopt};
  scan.OnScanDirectories();
  EXPECT_EQ(host.folderBrowses, std::vector<std::string>{""});
  EXPECT_EQ(host.questions, std::vector<std::string>{});
  EXPECT_EQ(host.notices, std::vector<std::string>{});
  EXPECT_EQ(host.scanDialogs, 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"old.pdf", "/nonexistent/old.txt"}));
  EXPECT_EQ(controller.Data().m_nItems, 2);
  EXPECT_EQ(scan.LastFolder(), "");
}

// GoogleTest allows only letters, digits and underscores in these names, so the setting is spelled
// out as On or Off.
INSTANTIATE_TEST_SUITE_P(AutoRemove, ScanCancelTest, ::testing::Values(0, 1),
                         [](const auto& p) { return p.param ? "On" : "Off"; });

TEST_F(ScanCommandTest, YesRemovesNonPdfRowsAndSaysHowMany) {
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kYes};
  scan.OnScanDirectories();
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  // Six rows are in the table when the question comes: the two old ones and four from the tree.
  // The removal takes old.txt, whose file is missing, and b.txt.
  EXPECT_EQ(host.notices, std::vector<std::string>{"2 file(s) removed from list."});
  // The old rows first, then the tree's PDF files (old.pdf is in the tree too).
  const auto paths = Paths();
  // Must stop the test on failure, because the next line reads the first element.
  ASSERT_EQ(paths.size(), 4u) << Dump(table);
  EXPECT_EQ(paths[0], "old.pdf");
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"a.pdf", "old.pdf", "old.pdf", "sub/c.pdf"}));
  EXPECT_EQ(controller.Data().m_nItems, 4);
  EXPECT_EQ(host.shown.m_nItems, 4);
  // Scanned rows arrive without a page count, so only the old PDF row adds to the total.
  EXPECT_EQ(controller.Data().m_lTotalPages, 3);
  EXPECT_EQ(scan.LastFolder(), dir.path());
  EXPECT_EQ(host.liveScanDialogs, 0) << "the Scan window outlived the scan";
}

TEST_F(ScanCommandTest, NoKeepsEveryScannedFile) {
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  scan.OnScanDirectories();
  EXPECT_TRUE(host.notices.empty());
  // Five rows: two old ones and the three files directly in the folder. The file old.pdf appears
  // twice because the scan does not skip paths already listed.
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"/nonexistent/old.txt", "a.pdf", "b.txt",
                                                     "old.pdf", "old.pdf"}))
      << "sub folders off: sub is not entered";
}

TEST_F(ScanCommandTest, AutoClearBulkEmptiesTheTableAfterTheScanWindowAppears) {
  controller.UpdateSettings([&](Settings& s) { s.m_bAutoClearBulk = 1; });
  controller.UpdateSettings([&](Settings& s) { s.m_bAutoRemove = 1; });
  host.paths = {dir.path()};
  scan.OnScanDirectories();
  // Both old rows were still there when the window appeared, so the table is emptied only after
  // that.
  EXPECT_EQ(host.rowsWhenDialogAppeared, 2);
  // The scan also adds b.txt; with AUTOREMOVE on it is taken out again without a question or a
  // notice.
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"a.pdf", "old.pdf"}));
  EXPECT_EQ(controller.Data().m_lTotalPages, 0) << "the counted row was cleared away";
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(ScanCommandTest, StopKeepsTheRowsFoundAndTheQuestionFollows) {
  for (int i = 0; i < 20; ++i) dir.Write("sub/f" + std::to_string(i), "x");
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  int rowsAtStop = -1;
  host.betweenSlices = [&] {
    // Two old rows plus four found. Testing the flag first means that the row count is noted once,
    // at the moment of the stop.
    if (!host.stop && table.RowCount() >= 6) {
      host.stop = true;
      rowsAtStop = table.RowCount();
    }
  };
  scan.OnScanDirectories();
  // Not one more row may be added after Stop, and the answer No means that none is removed either.
  EXPECT_EQ(table.RowCount(), rowsAtStop);
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(host.liveScanDialogs, 0);
}

TEST_F(ScanCommandTest, SubFolderChoiceIsReadOnceAfterTheChoice) {
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  // Turns the box off after the first slice, while the scan is under way. The file in sub must be
  // found all the same, so the scan has to work from the choice it read at the start.
  host.betweenSlices = [&] { host.subFoldersControl = 0; };
  scan.OnScanDirectories();
  const auto paths = Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sub/c.pdf"), 1) << Dump(table);
}

TEST_F(ScanCommandTest, SecondScanOpensAtTheLastConfirmedFolder) {
  host.paths = {dir.path(), std::nullopt, dir.path() + "/sub"};
  // Two answers for three commands: the cancelled one in the middle asks nothing.
  host.answers = {Answer::kNo, Answer::kNo};
  scan.OnScanDirectories();
  scan.OnScanDirectories();  // cancelled: the last folder stays
  scan.OnScanDirectories();
  // The third browse opens at the folder of the first, which shows that the cancelled one did not
  // change it.
  EXPECT_EQ(host.folderBrowses, (std::vector<std::string>{"", dir.path(), dir.path()}));
  EXPECT_EQ(scan.LastFolder(), dir.path() + "/sub");
}

TEST_F(ScanCommandTest, ScanFromInsideARunningScanIsRefused) {
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  bool triedInside = false;
  host.betweenSlices = [&] {
    // Tries once only, and only while the scan is running; otherwise each further slice would
    // issue the command again.
    if (triedInside || !scan.Scanning()) return;
    triedInside = true;
    scan.OnScanDirectories();
  };
  scan.OnScanDirectories();
  // Without this the counts below would also hold if no second command had ever been given.
  ASSERT_TRUE(triedInside);
  EXPECT_EQ(host.folderBrowses.size(), 1u) << "the second command opened a browser";
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.scanDialogs, 1);
  EXPECT_FALSE(scan.Scanning());
}

TEST_F(ScanCommandTest, AbandonStopsTheScanAndAsksNothing) {
  for (int i = 0; i < 20; ++i) dir.Write("f" + std::to_string(i), "x");
  host.paths = {dir.path()};
  host.betweenSlices = [&] {
    // Unlike Stop, this must end the command without the question. The condition stays true in any
    // later slice, so the call may be repeated.
    if (table.RowCount() >= 4) scan.Abandon();
  };
  scan.OnScanDirectories();
  // The limit leaves room for a few rows beyond the fourth, yet is far below the 25 that a full
  // scan of this folder would reach.
  EXPECT_LT(table.RowCount(), 8);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_FALSE(scan.Scanning());
}

TEST_F(ScanCommandTest, QuestionComesOnceTheScanIsOverAndRemovalIsAJobToo) {
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kYes};
  int slices = 0;
  host.betweenSlices = [&] { ++slices; };
  scan.OnScanDirectories();
  EXPECT_EQ(host.liveDialogsAtQuestion, 0) << "the Scan window was still there";
  EXPECT_FALSE(host.jobAtQuestion) << "asked while the scan was under way";
  EXPECT_EQ(host.jobsRun, 2) << "the scan, then the removal";
  // The removal reads six rows and so gives five slices by itself. More than six therefore needs
  // slices from the scan as well.
  EXPECT_GT(slices, 6);
  EXPECT_EQ(host.events, (std::vector<std::string>{"question: " + kQuestion.substr(18),
                                                   "notice: 2 file(s) removed from list."}));
  EXPECT_FALSE(scan.Scanning());
}

TEST_F(ScanCommandTest, FolderThatCannotBeReadIsToldBeforeTheQuestion) {
  // A path the system cannot take at all.
  const std::string tooLong = dir.path() + std::string(5000, '/') + "sub";
  host.paths = {tooLong};
  host.answers = {Answer::kNo};
  scan.OnScanDirectories();
  ASSERT_EQ(host.events.size(), 2u);
  // The search is tied to position 0, so the notice must begin with this sentence; the reason is
  // looked for anywhere in it.
  EXPECT_EQ(host.events[0].rfind("notice: Some folders or files could not be read", 0), 0u)
      << host.events[0];
  EXPECT_NE(host.events[0].find("the path is longer than the system allows"), std::string::npos)
      << host.events[0];
  EXPECT_EQ(host.events[1], "question: " + kQuestion.substr(18));
  EXPECT_EQ(table.RowCount(), 2);
}

// Stop in the Scan window and Escape in the main window (the controller's StopJob) both
// end the scan at the next entry; the rows found stay and the question follows.
struct StopCase {
  const char* name;
  // Performs one way of stopping. It gets both the host and the controller, because one way sets
  // the window's flag and the other calls the controller.
  std::function<void(ScanHost&, PageCountController&)> press;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ScanStopTest : public ScanCommandTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScanStopTest, RowsFoundStayAndTheQuestionFollows) {
  for (int i = 0; i < 20; ++i) dir.Write("sub/f" + std::to_string(i), "x");
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  int rowsAtStop = -1;
  host.betweenSlices = [&] {
    // The noted row count doubles as the mark that stop was pressed. The host's flag would not do,
    // since the controller's way leaves it unset.
    if (rowsAtStop < 0 && table.RowCount() >= 6) {
      GetParam().press(host, controller);
      rowsAtStop = table.RowCount();
    }
  };
  scan.OnScanDirectories();
  EXPECT_EQ(table.RowCount(), rowsAtStop) << Dump(table);
  // Shows that the stop cut the scan short: run to the end it would leave 26 rows, made up of 2
  // old ones, 3 files at the top and 21 in sub.
  EXPECT_LT(rowsAtStop, 20);
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(host.liveScanDialogs, 0);
  EXPECT_FALSE(scan.Scanning());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ScanStopTest,
    ::testing::Values(
        StopCase{"ScanWindowStop", [](ScanHost& h, PageCountController&) { h.stop = true; }},
        StopCase{"EscapeInTheMainWindow", [](ScanHost&, PageCountController& c) { c.StopJob(); }}),
    [](const auto& p) { return std::string(p.param.name); });

// The user sorts and deletes rows while the tree is scanned: the scanned files each get
// one row, the old rows keep theirs, and a row deleted stays deleted.
TEST_F(ScanCommandTest, SortAndDeleteDuringTheScanLoseNothing) {
  for (int i = 0; i < 20; ++i) dir.Write("sub/f" + std::to_string(i), "x");
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  int step = 0;
  host.betweenSlices = [&] {
    ++step;
    if (step % 5 == 0) controller.Sorting().SortByColumn(kColumnFilename);
    // Step 12 follows the sort at step 10, and the old row is expected on top then. The scan is
    // still running, so the deletion shifts every row below it.
    if (step == 12) table.DeleteRow(0);  // "/nonexistent/old.txt" sorts first
  };
  scan.OnScanDirectories();
  // Here old.pdf stands once for the old row and once for the scanned file. With the twenty files
  // of sub this makes 25 rows, one fewer than a full scan leaves.
  std::vector<std::string> expected{"a.pdf", "b.txt", "old.pdf", "old.pdf", "sub/c.pdf"};
  for (int i = 0; i < 20; ++i) expected.push_back("sub/f" + std::to_string(i));
  // Needed because the order is textual: "sub/f10" comes before "sub/f2", unlike the order in
  // which the loop adds them.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(SortedPaths(), expected) << Dump(table);
  EXPECT_EQ(controller.Data().m_nItems, table.RowCount());
}

}  // namespace
}  // namespace quorvel::test
