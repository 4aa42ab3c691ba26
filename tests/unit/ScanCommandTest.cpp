// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include "TestSupport.h"
#include "control/PageCountController.h"
#include "intake/ScanCommand.h"

namespace quorvel::test {
namespace {

// The scripted Host with a Scan window: it records the folders shown and can press Stop.
class ScanHost : public ScriptedHost {
 public:
  std::vector<std::string> directories;
  int scanDialogs = 0;
  int liveScanDialogs = 0;
  bool stop = false;
  int rowsWhenDialogAppeared = -1;
  const FileTable* table = nullptr;

  std::unique_ptr<ScanDialog> CreateScanDialog() override {
    ++scanDialogs;
    if (table != nullptr) rowsWhenDialogAppeared = table->RowCount();
    return std::make_unique<Dialog>(*this);
  }

 private:
  class Dialog : public ScanDialog {
   public:
    explicit Dialog(ScanHost& host) : host_(host) { ++host_.liveScanDialogs; }
    ~Dialog() override { --host_.liveScanDialogs; }
    void SetDirectory(const std::string& path) override { host_.directories.push_back(path); }
    bool StopRequested() const override { return host_.stop; }

   private:
    ScanHost& host_;
  };
};

const std::string kQuestion =
    "Remove from list: Do you wish to remove non PDF files from the list ?";

class ScanCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.table = &table;
    dir.Write("a.pdf", "%PDF-1.4\n");
    dir.Write("b.txt", "text");
    ::mkdir((dir.path() + "/sub").c_str(), 0755);
    dir.Write("sub/c.pdf", "%PDF-1.4\n");
    oldPdf = dir.Write("old.pdf", "%PDF-1.4\n");
    AddRow(table, "Yes", oldPdf, "3");
    AddRow(table, "No", "/nonexistent/old.txt");
    controller.Data().m_lTotalPages = 3;
  }

  // The rows' paths, with the scanned folder left out.
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (int r = 0; r < table.RowCount(); ++r) {
      std::string p = table.GetCellText(r, kColumnFilename);
      if (p.rfind(dir.path() + "/", 0) == 0) p = p.substr(dir.path().size() + 1);
      paths.push_back(p);
    }
    return paths;
  }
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

TEST_F(ScanCommandTest, CancelScansNothingButStillAsks) {
  host.paths = {std::nullopt};
  host.answers = {Answer::kNo};
  scan.OnScanDirectories();
  EXPECT_EQ(host.folderBrowses, std::vector<std::string>{""});
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(host.scanDialogs, 0);
  EXPECT_EQ(Paths(), (std::vector<std::string>{"old.pdf", "/nonexistent/old.txt"}));
  EXPECT_EQ(scan.LastFolder(), "");
}

TEST_F(ScanCommandTest, CancelWithAutoRemoveRemovesSilently) {
  controller.m_dlgOptions.m_bAutoRemove = 1;
  host.paths = {std::nullopt};
  scan.OnScanDirectories();
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(host.notices.empty());
  EXPECT_EQ(Paths(), std::vector<std::string>{"old.pdf"});
  EXPECT_EQ(controller.Data().m_nItems, 1);
}

TEST_F(ScanCommandTest, YesRemovesNonPdfRowsAndSaysHowMany) {
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kYes};
  scan.OnScanDirectories();
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(host.notices, std::vector<std::string>{"2 file(s) removed from list."});
  // The old rows first, then the tree's PDF files (old.pdf is in the tree too).
  const auto paths = Paths();
  ASSERT_EQ(paths.size(), 4u) << Dump(table);
  EXPECT_EQ(paths[0], "old.pdf");
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"a.pdf", "old.pdf", "old.pdf", "sub/c.pdf"}));
  EXPECT_EQ(controller.Data().m_nItems, 4);
  EXPECT_EQ(host.shown.m_nItems, 4);
  EXPECT_EQ(controller.Data().m_lTotalPages, 3);
  EXPECT_EQ(scan.LastFolder(), dir.path());
  EXPECT_EQ(host.liveScanDialogs, 0) << "the Scan window outlived the scan";
}

TEST_F(ScanCommandTest, NoKeepsEveryScannedFile) {
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  scan.OnScanDirectories();
  EXPECT_TRUE(host.notices.empty());
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"/nonexistent/old.txt", "a.pdf", "b.txt",
                                                     "old.pdf", "old.pdf"}))
      << "sub folders off: sub is not entered";
}

TEST_F(ScanCommandTest, AutoClearBulkEmptiesTheTableAfterTheScanWindowAppears) {
  controller.m_dlgOptions.m_bAutoClearBulk = 1;
  controller.m_dlgOptions.m_bAutoRemove = 1;
  host.paths = {dir.path()};
  scan.OnScanDirectories();
  EXPECT_EQ(host.rowsWhenDialogAppeared, 2);
  EXPECT_EQ(SortedPaths(), (std::vector<std::string>{"a.pdf", "old.pdf"}));
  EXPECT_EQ(controller.Data().m_lTotalPages, 3) << "the page total keeps its value";
  EXPECT_TRUE(host.questions.empty());
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(ScanCommandTest, StopKeepsTheRowsFoundAndTheQuestionFollows) {
  for (int i = 0; i < 20; ++i) dir.Write("sub/f" + std::to_string(i), "x");
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  int rowsAtStop = -1;
  host.onPump = [&] {
    if (!host.stop && table.RowCount() >= 6) {
      host.stop = true;
      rowsAtStop = table.RowCount();
    }
  };
  scan.OnScanDirectories();
  EXPECT_EQ(table.RowCount(), rowsAtStop);
  EXPECT_EQ(host.questions, std::vector<std::string>{kQuestion});
  EXPECT_EQ(host.liveScanDialogs, 0);
}

TEST_F(ScanCommandTest, SubFolderChoiceIsReadOnceAfterTheChoice) {
  host.subFoldersControl = 1;
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  host.onPump = [&] { host.subFoldersControl = 0; };
  scan.OnScanDirectories();
  const auto paths = Paths();
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "sub/c.pdf"), 1) << Dump(table);
}

TEST_F(ScanCommandTest, SecondScanOpensAtTheLastConfirmedFolder) {
  host.paths = {dir.path(), std::nullopt, dir.path() + "/sub"};
  host.answers = {Answer::kNo, Answer::kNo, Answer::kNo};
  scan.OnScanDirectories();
  scan.OnScanDirectories();  // cancelled: the last folder stays
  scan.OnScanDirectories();
  EXPECT_EQ(host.folderBrowses, (std::vector<std::string>{"", dir.path(), dir.path()}));
  EXPECT_EQ(scan.LastFolder(), dir.path() + "/sub");
}

TEST_F(ScanCommandTest, ScanFromInsideARunningScanIsRefused) {
  host.paths = {dir.path()};
  host.answers = {Answer::kNo};
  bool triedInside = false;
  host.onPump = [&] {
    if (triedInside || !scan.Scanning()) return;
    triedInside = true;
    scan.OnScanDirectories();
  };
  scan.OnScanDirectories();
  ASSERT_TRUE(triedInside);
  EXPECT_EQ(host.folderBrowses.size(), 1u) << "the second command opened a browser";
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.scanDialogs, 1);
  EXPECT_FALSE(scan.Scanning());
}

TEST_F(ScanCommandTest, AbandonStopsTheScanAndAsksNothing) {
  for (int i = 0; i < 20; ++i) dir.Write("f" + std::to_string(i), "x");
  host.paths = {dir.path()};
  host.onPump = [&] {
    if (table.RowCount() >= 4) scan.Abandon();
  };
  scan.OnScanDirectories();
  EXPECT_LT(table.RowCount(), 8);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_FALSE(scan.Scanning());
}

}  // namespace
}  // namespace quorvel::test
