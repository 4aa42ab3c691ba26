// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "intake/DirectoryScanner.h"
#include "table/FileRow.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A Scan window that records the folders it shows and stops when told to.
class RecordingScanDialog : public ScanDialog {
 public:
  std::vector<std::string> directories;
  bool stop = false;
  void SetDirectory(const std::string& path) override { directories.push_back(path); }
  bool StopRequested() const override { return stop; }
};

void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
void Link(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link << " -> " << target;
}

// The paths of the rows below `root`, sorted (the listing order is the file system's).
std::vector<std::string> RowsBelow(const FileTable& table, const std::string& root) {
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r) {
    std::string path = table.GetCellText(r, kColumnFilename);
    if (path.rfind(root + "/", 0) == 0) path = path.substr(root.size() + 1);
    rows.push_back(path);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct ScanCase {
  const char* name;
  std::function<void(const TempDir&)> build;
  bool subFolders;
  std::vector<std::string> rows;  // relative to the scanned folder, sorted
};

void BasicTree(const TempDir& d) {
  d.Write("a.pdf", "%PDF-1.4");
  d.Write("b.txt", "text");
  MakeDir(d.path() + "/sub");
  d.Write("sub/c.pdf", "%PDF-1.4");
}

const ScanCase kScanCases[] = {
    {"SubFolderNotEnteredWhenOff", BasicTree, false, {"a.pdf", "b.txt"}},
    {"SubFolderEnteredWhenOn", BasicTree, true, {"a.pdf", "b.txt", "sub/c.pdf"}},
    {"EmptyFolderAddsNothing", [](const TempDir&) {}, true, {}},
    {"DotFolderSkippedDotFileAdded",
     [](const TempDir& d) {
       MakeDir(d.path() + "/.hidden");
       d.Write(".hidden/x.pdf", "%PDF");
       d.Write(".profile", "x");
     },
     true,
     {".profile"}},
    {"LinkToAnAncestorIsNotEntered",
     [](const TempDir& d) {
       BasicTree(d);
       Link("..", d.path() + "/sub/up");
       Link(".", d.path() + "/self");
       Link(d.path(), d.path() + "/sub/root");
     },
     true,
     {"a.pdf", "b.txt", "sub/c.pdf"}},
    {"LinkToASiblingFolderIsEntered",
     [](const TempDir& d) {
       BasicTree(d);
       Link("sub", d.path() + "/again");
     },
     true,
     {"a.pdf", "again/c.pdf", "b.txt", "sub/c.pdf"}},
    {"LinkToAFileIsAFile",
     [](const TempDir& d) {
       d.Write("a.pdf", "%PDF");
       Link("a.pdf", d.path() + "/link.pdf");
       Link("missing.pdf", d.path() + "/dangling.pdf");
     },
     true,
     {"a.pdf", "dangling.pdf", "link.pdf"}},
    {"NameThatIsNotUtf8KeepsItsBytes",
     [](const TempDir& d) { d.Write("caf\xe9 \x01.pdf", "%PDF"); },
     false,
     {"caf\xe9 \x01.pdf"}},
    {"FifoIsAddedWithoutBlocking",
     [](const TempDir& d) { ASSERT_EQ(::mkfifo((d.path() + "/pipe").c_str(), 0644), 0); },
     false,
     {"pipe"}},
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanCaseTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCaseTest, AddsExactlyTheseRows) {
  const ScanCase& c = GetParam();
  TempDir dir;
  c.build(dir);
  FileTable table;
  ScriptedHost host;
  ScanDirectory(table, host, dir.path(), ScanOptions{c.subFolders, nullptr});
  EXPECT_EQ(RowsBelow(table, dir.path()), c.rows) << Dump(table);
  for (int r = 0; r < table.RowCount(); ++r) {
    EXPECT_EQ(table.GetCellText(r, kColumnUse), "Yes") << r;
    EXPECT_EQ(table.GetCellText(r, kColumnStatus), "Ready.") << r;
    EXPECT_EQ(table.GetCellText(r, kColumnPages), "") << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, ScanCaseTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The file system's own order, depth first, each sub folder where its listing meets it.
void ExpectedOrder(const std::string& folder, std::vector<std::string>& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory()) {
      if (name.front() != '.') ExpectedOrder(folder + "/" + name, out);
    } else {
      out.push_back(folder + "/" + name);
    }
  }
}

TEST(DirectoryScanner, RowsComeDepthFirstInListingOrder) {
  TempDir dir;
  for (const char* sub : {"m", "m/n", "z", "b"}) MakeDir(dir.path() + "/" + sub);
  for (const char* f : {"1.pdf", "m/2.pdf", "m/n/3.pdf", "m/4.pdf", "z/5.txt", "b/6", "7", "8"}) {
    dir.Write(f, "%PDF");
  }
  FileTable table;
  ScriptedHost host;
  ScanDirectory(table, host, dir.path(), ScanOptions{true, nullptr});
  std::vector<std::string> expected;
  ExpectedOrder(dir.path(), expected);
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r) rows.push_back(table.GetCellText(r, kColumnFilename));
  EXPECT_EQ(rows, expected);
}

// The facts of regular files are read ahead on a second thread: each row must still get
// its own file's size and dates, also where the scan goes down into a folder and back.
TEST(DirectoryScanner, EachRowHasItsOwnFilesSizeAndDates) {
  TempDir dir;
  for (const char* sub : {"a", "a/b", "c"}) MakeDir(dir.path() + "/" + sub);
  int n = 0;
  for (const char* folder : {"", "a/", "a/b/", "c/"}) {
    for (int i = 0; i < 40; ++i, ++n) {
      const std::string file = dir.Write(folder + std::to_string(i), std::string(n, 'x'));
      const timespec times[2] = {{1000000000 + 3600 * n, 0}, {1000000000 + 3600 * n, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
  }
  FileTable table;
  ScriptedHost host;
  ScanDirectory(table, host, dir.path(), ScanOptions{true, nullptr});
  ASSERT_EQ(table.RowCount(), n);
  for (int r = 0; r < table.RowCount(); ++r) {
    const std::string path = table.GetCellText(r, kColumnFilename);
    EXPECT_EQ(table.GetCellText(r, kColumnFileSize), std::to_string(fs::file_size(path))) << path;
    EXPECT_EQ(table.GetCellText(r, kColumnModified), GetFileTimeText(path, FileTime::kModification))
        << path;
  }
}

// Scans in a child process that cannot read what its permissions forbid: root reads
// every folder, so there the child becomes "nobody" first. Returns the rows' paths.
std::vector<std::string> ScanWithoutPrivileges(const std::string& folder, int& status) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    FileTable table;
    ScriptedHost host;
    ScanDirectory(table, host, folder, ScanOptions{true, nullptr});
    std::string out;
    for (int r = 0; r < table.RowCount(); ++r) out += table.GetCellText(r, kColumnFilename) + "\n";
    const bool complete =
        ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(complete && host.messages.empty() && host.notices.empty() ? 0 : 4);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &status, 0);
  std::vector<std::string> rows;
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(out.substr(start, end - start));
  }
  return rows;
}

TEST(DirectoryScanner, UnreadableFolderIsPassedOverSilently) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.Write("a.pdf", "%PDF");
  MakeDir(dir.path() + "/locked");
  dir.Write("locked/x.pdf", "%PDF");
  MakeDir(dir.path() + "/open");
  dir.Write("open/y.pdf", "%PDF");
  ASSERT_EQ(::chmod((dir.path() + "/locked").c_str(), 0), 0);
  int status = -1;
  std::vector<std::string> rows = ScanWithoutPrivileges(dir.path(), status);
  ::chmod((dir.path() + "/locked").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{dir.path() + "/a.pdf", dir.path() + "/open/y.pdf"}));
}

TEST(DirectoryScanner, MissingFolderAddsNothing) {
  TempDir dir;
  FileTable table;
  ScriptedHost host;
  RecordingScanDialog dialog;
  ScanDirectory(table, host, dir.path() + "/gone", ScanOptions{true, &dialog});
  EXPECT_EQ(table.RowCount(), 0);
  EXPECT_EQ(dialog.directories, std::vector<std::string>{dir.path() + "/gone"});
}

TEST(DirectoryScanner, DirectoryBoxShowsSubFoldersJoinedWithoutCollapse) {
  TempDir dir;
  MakeDir(dir.path() + "/sub");
  dir.Write("sub/c.pdf", "%PDF");
  FileTable table;
  ScriptedHost host;
  RecordingScanDialog dialog;
  // A folder given with a trailing "/" (as on the command line).
  ScanDirectory(table, host, dir.path() + "/", ScanOptions{true, &dialog});
  EXPECT_EQ(dialog.directories, (std::vector<std::string>{dir.path() + "/", dir.path() + "//sub"}));
  EXPECT_EQ(Dump(table), "Yes|" + dir.path() + "/sub/c.pdf|Ready.|\n");
}

struct JoinCase {
  const char* folder;
  const char* name;
  const char* path;
};

void PrintTo(const JoinCase& c, std::ostream* os) {
  *os << '"' << c.folder << "\" + \"" << c.name << '"';
}

class JoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, CollapsesDoubledSeparatorsOncePerPair) {
  EXPECT_EQ(JoinScanPath(GetParam().folder, GetParam().name), GetParam().path)
      << GetParam().folder << " + " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Paths, JoinTest,
                         ::testing::Values(JoinCase{"/", "a.pdf", "/a.pdf"},
                                           JoinCase{"//Docs", "a.pdf", "/Docs/a.pdf"},
                                           JoinCase{"/home/u", "a.pdf", "/home/u/a.pdf"},
                                           JoinCase{"docs/", "a.pdf", "docs/a.pdf"},
                                           JoinCase{"/a///b", "c", "/a//b/c"},
                                           JoinCase{".", "x", "./x"}));

// Stop pressed from inside the queue drain: rows found so far stay, none follow, and no
// folder is entered afterwards; each level returns at its next entry.
struct StopCase {
  const char* name;
  std::function<bool(const FileTable&, const RecordingScanDialog&)> pressNow;
  bool stopBeforeScan;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const StopCase kStopCases[] = {
    {"BeforeTheScan", [](const FileTable&, const RecordingScanDialog&) { return false; }, true},
    {"AfterTwoRows",
     [](const FileTable& t, const RecordingScanDialog&) { return t.RowCount() >= 2; }, false},
    {"InsideTheDeepestFolder",
     [](const FileTable& t, const RecordingScanDialog& d) {
       return EndsWith(d.directories.back(), "/deep") && t.RowCount() > 0 &&
              t.GetCellText(t.RowCount() - 1, kColumnFilename).find("/deep/") != std::string::npos;
     },
     false},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, NoRowAfterStop) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) dir.Write("f" + std::to_string(i), "x");
  MakeDir(dir.path() + "/sub");
  for (int i = 0; i < 5; ++i) dir.Write("sub/g" + std::to_string(i), "x");
  MakeDir(dir.path() + "/sub/deep");
  for (int i = 0; i < 5; ++i) dir.Write("sub/deep/h" + std::to_string(i), "x");

  FileTable table;
  ScriptedHost host;
  RecordingScanDialog dialog;
  dialog.stop = GetParam().stopBeforeScan;
  int rowsAtStop = 0;
  size_t foldersAtStop = 0;
  host.onPump = [&] {
    if (dialog.stop || !GetParam().pressNow(table, dialog)) return;
    dialog.stop = true;
    rowsAtStop = table.RowCount();
    foldersAtStop = dialog.directories.size();
  };
  ScanDirectory(table, host, dir.path(), ScanOptions{true, &dialog});
  ASSERT_TRUE(dialog.stop) << "Stop was never pressed";
  EXPECT_EQ(table.RowCount(), rowsAtStop) << Dump(table);
  if (GetParam().stopBeforeScan) {
    EXPECT_EQ(dialog.directories, std::vector<std::string>{dir.path()});
  } else {
    EXPECT_EQ(dialog.directories.size(), foldersAtStop) << "a folder was entered after Stop";
    EXPECT_GT(rowsAtStop, 0);
    EXPECT_LT(rowsAtStop, 15);
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, StopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A file listed after a sub folder is read when the scan comes back from it, as its row
// is made: one that grew meanwhile shows its new size.
TEST(DirectoryScanner, FilesAfterASubFolderAreReadWhenTheScanComesBack) {
  TempDir dir;
  // Files made before and after the folder: some file systems list the newest first.
  for (int i = 0; i < 100; ++i) dir.Write("a" + std::to_string(i), "x");
  MakeDir(dir.path() + "/sub");
  for (int i = 0; i < 5; ++i) dir.Write("sub/" + std::to_string(i), "x");
  for (int i = 0; i < 100; ++i) dir.Write("b" + std::to_string(i), "x");
  std::vector<std::string> afterSub;
  bool seenSub = false;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename() == "sub") {
      seenSub = true;
    } else if (seenSub) {
      afterSub.push_back(e.path().string());
    }
  }
  ASSERT_FALSE(afterSub.empty()) << "sub is listed last";

  FileTable table;
  ScriptedHost host;
  RecordingScanDialog dialog;
  bool grown = false;
  host.onPump = [&] {
    if (grown || !EndsWith(dialog.directories.back(), "/sub")) return;
    for (const std::string& file : afterSub) std::ofstream(file, std::ios::app) << "grown";
    grown = true;
  };
  ScanDirectory(table, host, dir.path(), ScanOptions{true, &dialog});
  ASSERT_TRUE(grown);
  ASSERT_EQ(table.RowCount(), 205);
  for (int r = 0; r < table.RowCount(); ++r) {
    const std::string path = table.GetCellText(r, kColumnFilename);
    if (std::find(afterSub.begin(), afterSub.end(), path) == afterSub.end()) continue;
    EXPECT_EQ(table.GetCellText(r, kColumnFileSize), "6") << path;
  }
}

}  // namespace
}  // namespace quorvel::test
