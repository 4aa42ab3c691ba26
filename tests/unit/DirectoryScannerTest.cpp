// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "intake/DirectoryScanner.h"
#include "support/PdfSignature.h"
#include "table/FileRow.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A Scan window that records the folders it shows and stops when told to.
class RecordingScanDialog : public ScanDialog {
 public:
  // Kept in the order of the calls, so back() is the folder shown last and size() tells whether a
  // further folder was entered.
  std::vector<std::string> directories;
  bool stop = false;
  void SetDirectory(const std::string& path) override { directories.push_back(path); }
  bool StopRequested() const override { return stop; }
};

// ASSERT_EQ returns from this helper alone, not from the test that called it: the test is marked
// as failed but runs on, so later lines may work on a tree that is not complete.
void MakeDir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
// The target is stored as given and is resolved from the folder that holds the link: ".." in
// "sub/up" leads to the parent of "sub". It need not exist, which is how the dangling links are
// made.
void Link(const std::string& target, const std::string& link) {
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << link << " -> " << target;
}

// Scans one entry at a time (as the window's slices would, only finer), with `between`
// after each step: the user's moves between two slices.
ScanReport ScanInSteps(FileTable& table, const std::string& folder, ScanOptions options,
                       const std::function<void()>& between = {}) {
  DirectoryScan scan(table, folder, std::move(options));
  // Step returns true while there is more to do. `between` therefore does not run after the last
  // step, and a test that acts in it must get its chance earlier.
  while (scan.Step(std::chrono::milliseconds(0))) {
    // Calling an empty std::function throws, so the default argument has to be tested for here.
    if (between) between();
  }
  return scan.Report();
}

// The paths of the rows below `root`, sorted (the listing order is the file system's).
std::vector<std::string> RowsBelow(const FileTable& table, const std::string& root) {
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r) {
    std::string path = table.GetCellText(r, kColumnFilename);
    // rfind with position 0 can match at the very start only, so this is a prefix test. With root
    // "/t", "/t/sub/c.pdf" becomes "sub/c.pdf"; a path outside the root stays whole and shows up
    // as a difference in the comparison.
    if (path.rfind(root + "/", 0) == 0) path = path.substr(root.size() + 1);
    rows.push_back(path);
  }
  // The order is by bytes, so the rows written in the case tables must follow it too, for example
  // "a.pdf" before "again/c.pdf".
  std::sort(rows.begin(), rows.end());
  return rows;
}

struct ScanCase {
  const char* name;
  // Fills a temporary folder that the test has just made; each test calls it again for a folder of
  // its own.
  std::function<void(const TempDir&)> build;
  bool subFolders;
  std::vector<std::string> rows;  // relative to the scanned folder, sorted
};

// "b.txt" holds no "%PDF", so the same tree also has something to leave out when the scan is for
// PDF files alone.
void BasicTree(const TempDir& d) {
  d.Write("a.pdf", "%PDF-1.4");
  d.Write("b.txt", "text");
  MakeDir(d.path() + "/sub");
  d.Write("sub/c.pdf", "%PDF-1.4");
}

// Two tests run over this table: one compares with `rows`, the other takes just the tree and the
// sub folder setting and works out its own expectation.
const ScanCase kScanCases[] = {
    {"SubFolderNotEnteredWhenOff", BasicTree, false, {"a.pdf", "b.txt"}},
    {"SubFolderEnteredWhenOn", BasicTree, true, {"a.pdf", "b.txt", "sub/c.pdf"}},
    {"EmptyFolderAddsNothing", [](const TempDir&) {}, true, {}},
    {"DotFolderSkippedDotFileAdded",
     [](const TempDir& d) {
       // Sub folders are on in this case, so it is the leading dot that keeps "x.pdf" out, while a
       // file with such a name still gets its row.
       MakeDir(d.path() + "/.hidden");
       d.Write(".hidden/x.pdf", "%PDF");
       d.Write(".profile", "x");
     },
     true,
     {".profile"}},
    {"LinkToAnAncestorIsNotEntered",
     [](const TempDir& d) {
       // Three ways to form a cycle: "sub/up" leads to the parent, "self" to the folder that holds
       // it, and "sub/root" to the top by its full path. None may be entered, and none may leave a
       // row for the link itself.
       BasicTree(d);
       Link("..", d.path() + "/sub/up");
       Link(".", d.path() + "/self");
       Link(d.path(), d.path() + "/sub/root");
     },
     true,
     {"a.pdf", "b.txt", "sub/c.pdf"}},
    {"LinkToAFolderIsEntered",
     [](const TempDir& d) {
       // The dot keeps ".store" from being entered under its own name, so "s.pdf" can be reached
       // through the link alone. Its row carries the link's name, "linked/s.pdf", not the
       // target's.
       BasicTree(d);
       MakeDir(d.path() + "/.store");
       d.Write(".store/s.pdf", "%PDF");
       Link(".store", d.path() + "/linked");
     },
     true,
     {"a.pdf", "b.txt", "linked/s.pdf", "sub/c.pdf"}},
    {"LinkToAFileIsAFile",
     [](const TempDir& d) {
       // A link to a file gets a row under its own name beside the row of its target, and a link
       // that leads nowhere is still listed as a file.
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

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScanCase. Without it a failure would print the bytes of the struct.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanCaseTest : public ::testing::TestWithParam<ScanCase> {};

// Checks the set of rows and their first cells after a scan in one run without a window. The order
// is left out here because RowsBelow sorts.
TEST_P(ScanCaseTest, AddsExactlyTheseRows) {
  const ScanCase& c = GetParam();
  TempDir dir;
  c.build(dir);
  FileTable table;
  ScanDirectory(table, dir.path(), ScanOptions{c.subFolders, nullptr});
  EXPECT_EQ(RowsBelow(table, dir.path()), c.rows) << Dump(table);
  for (int r = 0; r < table.RowCount(); ++r) {
    EXPECT_EQ(table.GetCellText(r, kColumnUse), "Yes") << r;
    EXPECT_EQ(table.GetCellText(r, kColumnStatus), "Ready.") << r;
    EXPECT_EQ(table.GetCellText(r, kColumnPages), "") << r;
  }
}

// Copies a row out of the table so that it can be compared with a row of another table. The cast
// from 0 to kColumnCount - 1 needs the columns to be numbered without gaps.
RowCells CellsOf(const FileTable& table, int row) {
  RowCells cells;
  for (int c = 0; c < kColumnCount; ++c) {
    cells[static_cast<size_t>(c)] = table.GetCellText(row, static_cast<FileColumn>(c));
  }
  return cells;
}

// The rows a scan for PDF files alone leaves: those of the whole scan whose files pass
// the signature test afterwards, in the same order with the same cells.
void ExpectOnlyThePdfRows(const std::string& folder, bool subFolders) {
  FileTable all;
  ScanDirectory(all, folder, ScanOptions{subFolders, nullptr});
  std::vector<RowCells> expected;
  for (int r = 0; r < all.RowCount(); ++r) {
    // The test is made on the path in the row, after the full scan has ended, so the expectation
    // does not depend on the scan's own filter.
    if (IsPdfFile(all.GetCellText(r, kColumnFilename))) expected.push_back(CellsOf(all, r));
  }
  FileTable pdf;
  ScanOptions options{subFolders, nullptr};
  options.onlyPdfFiles = true;
  ScanDirectory(pdf, folder, options);
  std::vector<RowCells> rows;
  for (int r = 0; r < pdf.RowCount(); ++r) rows.push_back(CellsOf(pdf, r));
  // Nothing is sorted, so a changed order fails as well. This relies on the file system listing an
  // unchanged folder the same way twice.
  EXPECT_EQ(rows, expected) << Dump(pdf);
}

// Runs over the FIFO case too, where opening the pipe for reading in the blocking way would hang
// the test, as nobody writes to it.
TEST_P(ScanCaseTest, OnlyPdfFilesLeavesOutWhatTheSignatureTestWould) {
  TempDir dir;
  GetParam().build(dir);
  ExpectOnlyThePdfRows(dir.path(), GetParam().subFolders);
}

// The case names become part of the test names, so they must be unique and hold letters, digits
// and underscores alone.
INSTANTIATE_TEST_SUITE_P(Trees, ScanCaseTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& p) { return std::string(p.param.name); });

// A link inside the scanned folder to the folder itself or to a folder above it is not
// followed: the scan stays inside the folder named, in slices (the window) or at once.
struct InsideCase {
  const char* name;
  std::function<void(const TempDir&)> build;
  // Lies at least one level down, so that there are folders above it, still inside the temporary
  // folder, for the links to lead to.
  std::string scanned;            // below the temporary folder
  std::vector<std::string> rows;  // relative to the scanned folder, sorted
  friend void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
};

const InsideCase kInsideCases[] = {
    {"LinkToTheGrandparent",
     [](const TempDir& d) {
       // "outside.pdf" is the bait: "../.." seen from "tree/sub" is the temporary folder, and
       // following the link would bring this file in as a row.
       d.Write("outside.pdf", "%PDF");
       MakeDir(d.path() + "/tree");
       MakeDir(d.path() + "/tree/sub");
       d.Write("tree/a.pdf", "%PDF");
       d.Write("tree/sub/c.pdf", "%PDF");
       Link("../..", d.path() + "/tree/sub/grandparent");
     },
     "tree",
     {"a.pdf", "sub/c.pdf"}},
    {"LinksToFoldersAboveByTheirFullPaths",
     [](const TempDir& d) {
       // Following "up" would reach "beside/b.pdf", and following "parent" would come back to
       // "tree" from above. Both links hold full paths, so the text of the target has no ".." to
       // give them away.
       MakeDir(d.path() + "/beside");
       d.Write("beside/b.pdf", "%PDF");
       MakeDir(d.path() + "/top");
       MakeDir(d.path() + "/top/tree");
       d.Write("top/tree/a.pdf", "%PDF");
       Link(d.path(), d.path() + "/top/tree/up");
       Link(d.path() + "/top", d.path() + "/top/tree/parent");
     },
     "top/tree",
     {"a.pdf"}},
};

class ScanInsideTest : public ::testing::TestWithParam<InsideCase> {};

// Each tree is scanned twice into separate tables, since a run cut into steps has to remember
// between them which folders it is inside.
TEST_P(ScanInsideTest, StaysInsideTheFolderNamed) {
  const InsideCase& c = GetParam();
  TempDir dir;
  c.build(dir);
  const std::string scanned = dir.path() + "/" + c.scanned;
  FileTable table;
  ScanDirectory(table, scanned, ScanOptions{true, nullptr});
  EXPECT_EQ(RowsBelow(table, scanned), c.rows) << Dump(table);
  FileTable sliced;
  ScanInSteps(sliced, scanned, ScanOptions{true, nullptr});
  EXPECT_EQ(RowsBelow(sliced, scanned), c.rows) << Dump(sliced);
}

INSTANTIATE_TEST_SUITE_P(Trees, ScanInsideTest, ::testing::ValuesIn(kInsideCases),
                         [](const auto& p) { return std::string(p.param.name); });

// No list of names is written down: ExpectOnlyThePdfRows derives it with IsPdfFile. The entries
// vary in content, length and kind, and the names mislead on purpose, with "b.pdf" holding junk
// and "c.txt" holding "%PDF".
TEST(DirectoryScanner, OnlyPdfFilesTestsEveryKindOfEntryOnItsOwnOpen) {
  TempDir dir;
  MakeDir(dir.path() + "/sub");
  // Enough regular files for the facts to be read ahead on the second thread.
  for (int i = 0; i < 300; ++i) {
    // Every third file is junk, so 100 of the 300 drop out in between the others. A result matched
    // to the wrong file would change the rows.
    dir.Write("sub/" + std::to_string(i) + ".pdf", i % 3 == 0 ? "junk" : "%PDF-1.4");
  }
  dir.Write("a.pdf", "%PDF-1.4");
  dir.Write("b.pdf", "JUNK");
  dir.Write("c.txt", "%PDF");
  dir.Write("empty.pdf", "");
  dir.Write("short.pdf", "%P");
  ASSERT_EQ(::mkfifo((dir.path() + "/pipe.pdf").c_str(), 0644), 0);
  Link(dir.path() + "/a.pdf", dir.path() + "/link.pdf");
  Link(dir.path() + "/gone.pdf", dir.path() + "/dangling.pdf");
  ExpectOnlyThePdfRows(dir.path(), true);
  // Without sub folders the 300 files fall away and the few entries of different kinds at the top
  // are tested by themselves.
  ExpectOnlyThePdfRows(dir.path(), false);
}

// The file system's own order, depth first, each sub folder where its listing meets it.
void ExpectedOrder(const std::string& folder, std::vector<std::string>& out) {
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory()) {
      // The recursion happens in the middle of the loop, so the files of a sub folder come before
      // the entries listed after it. Folders with a leading dot are left out, as the scan does.
      // is_directory() follows links, so a tree with a link cycle must not be passed here.
      if (name.front() != '.') ExpectedOrder(folder + "/" + name, out);
    } else {
      out.push_back(folder + "/" + name);
    }
  }
}

TEST(DirectoryScanner, RowsComeDepthFirstInListingOrder) {
  TempDir dir;
  // A parent must come before its child in this list, because mkdir makes one level at a time.
  for (const char* sub : {"m", "m/n", "z", "b"}) MakeDir(dir.path() + "/" + sub);
  for (const char* f : {"1.pdf", "m/2.pdf", "m/n/3.pdf", "m/4.pdf", "z/5.txt", "b/6", "7", "8"}) {
    dir.Write(f, "%PDF");
  }
  FileTable table;
  ScanDirectory(table, dir.path(), ScanOptions{true, nullptr});
  std::vector<std::string> expected;
  ExpectedOrder(dir.path(), expected);
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r) rows.push_back(table.GetCellText(r, kColumnFilename));
  // Compared without sorting, as the order itself is what is tested.
  EXPECT_EQ(rows, expected);
}

// The facts of regular files are read ahead on a second thread: each row must still get
// its own file's size and dates, also where the scan goes down into a folder and back.
TEST(DirectoryScanner, EachRowHasItsOwnFilesSizeAndDates) {
  TempDir dir;
  for (const char* sub : {"a", "a/b", "c"}) MakeDir(dir.path() + "/" + sub);
  // Runs on through all four folders, so the 160 files have sizes from 0 to 159 and no two are
  // alike. A mix-up between folders is seen just as one inside a folder.
  int n = 0;
  for (const char* folder : {"", "a/", "a/b/", "c/"}) {
    for (int i = 0; i < 40; ++i, ++n) {
      const std::string file = dir.Write(folder + std::to_string(i), std::string(n, 'x'));
      // The two entries are the access and the modification time. The files are an hour apart, so
      // the date also tells them apart.
      const timespec times[2] = {{1000000000 + 3600 * n, 0}, {1000000000 + 3600 * n, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }
  }
  FileTable table;
  ScanDirectory(table, dir.path(), ScanOptions{true, nullptr});
  ASSERT_EQ(table.RowCount(), n);
  for (int r = 0; r < table.RowCount(); ++r) {
    const std::string path = table.GetCellText(r, kColumnFilename);
    // The expectation is looked up by the path in the row, so the check holds in whatever order
    // the folders were listed.
    EXPECT_EQ(table.GetCellText(r, kColumnFileSize), std::to_string(fs::file_size(path))) << path;
    EXPECT_EQ(table.GetCellText(r, kColumnModified), GetFileTimeText(path, FileTime::kModification))
        << path;
  }
}

// Scans in a child process that cannot read what its permissions forbid: root reads
// every folder, so there the child becomes "nobody" first. Returns the rows' paths.
std::vector<std::string> ScanWithoutPrivileges(const std::string& folder, int& status) {
  int fds[2];
  // On this failure `status` keeps the caller's value, so the caller has to start it with one that
  // does not read as a normal exit.
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  // The child leaves by _exit on its own paths, so it does not return into the test runner or run
  // the exit handlers copied from the parent. Code 3 means the privileges could not be dropped, 4
  // that the scan or the write went wrong.
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first: once the user is no longer root, the right to change the group is
    // gone.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    FileTable table;
    const ScanReport report = ScanDirectory(table, folder, ScanOptions{true, nullptr});
    std::string out;
    for (int r = 0; r < table.RowCount(); ++r) out += table.GetCellText(r, kColumnFilename) + "\n";
    // Exit code 0 also needs report.problems to be 0, which is how the test learns that a folder
    // closed by its permissions is not counted as a problem.
    const bool complete =
        ::write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
    ::_exit(complete && report.problems == 0 ? 0 : 4);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  // read returns 0 once no write end is open, so the parent had to close its own copy first or the
  // loop would never end. Reading comes before waitpid because a child with more output than the
  // pipe holds would otherwise wait for a reader forever.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  ::waitpid(pid, &status, 0);
  std::vector<std::string> rows;
  // The child ends each path with a line break, so the last one is not lost; text after the final
  // break would be dropped. A file name with a line break in it would come out as two rows.
  for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    rows.push_back(out.substr(start, end - start));
  }
  return rows;
}

TEST(DirectoryScanner, UnreadableFolderIsPassedOverSilently) {
  TempDir dir;
  // The child may run as another user, who needs the read and search permission for others to list
  // this folder.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  dir.Write("a.pdf", "%PDF");
  MakeDir(dir.path() + "/locked");
  dir.Write("locked/x.pdf", "%PDF");
  MakeDir(dir.path() + "/open");
  dir.Write("open/y.pdf", "%PDF");
  // Done after "x.pdf" is in place, since nothing can be created in the folder once its
  // permissions are gone.
  ASSERT_EQ(::chmod((dir.path() + "/locked").c_str(), 0), 0);
  // -1 does not read as a normal exit, so the assertion below fails if the child was never
  // started.
  int status = -1;
  // The permissions are given back right after this call, ahead of the assertion that can leave
  // the test early.
  std::vector<std::string> rows = ScanWithoutPrivileges(dir.path(), status);
  ::chmod((dir.path() + "/locked").c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{dir.path() + "/a.pdf", dir.path() + "/open/y.pdf"}));
}

TEST(DirectoryScanner, MissingFolderAddsNothing) {
  TempDir dir;
  FileTable table;
  RecordingScanDialog dialog;
  ScanDirectory(table, dir.path() + "/gone", ScanOptions{true, &dialog});
  EXPECT_EQ(table.RowCount(), 0);
  // The folder is shown even though it cannot be opened, so the window names what was asked for.
  EXPECT_EQ(dialog.directories, std::vector<std::string>{dir.path() + "/gone"});
}

TEST(DirectoryScanner, DirectoryBoxShowsSubFoldersJoinedWithoutCollapse) {
  TempDir dir;
  MakeDir(dir.path() + "/sub");
  dir.Write("sub/c.pdf", "%PDF");
  FileTable table;
  RecordingScanDialog dialog;
  // A folder given with a trailing "/" (as on the command line).
  ScanDirectory(table, dir.path() + "/", ScanOptions{true, &dialog});
  // The box shows the folder, a "/" and the name as they are, while the row's path is collapsed:
  // "/t/" gives "/t//sub" in the box and "/t/sub/c.pdf" in the table.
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

// The parts are joined with "/" and each pair of separators becomes one, without looking at the
// result again. "docs/" and "a.pdf" make "docs//a.pdf" and then "docs/a.pdf"; "/a///b" keeps a
// double one, as its three separators are one pair and a single.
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
  // Asked after each step until it first says yes; from then on the test no longer calls it.
  std::function<bool(const FileTable&, const RecordingScanDialog&)> pressNow;
  bool stopBeforeScan;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  // The length is tested first because the subtraction is unsigned and would wrap round for a text
  // shorter than the tail.
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

const StopCase kStopCases[] = {
    {"BeforeTheScan", [](const FileTable&, const RecordingScanDialog&) { return false; }, true},
    {"AfterTwoRows",
     [](const FileTable& t, const RecordingScanDialog&) { return t.RowCount() >= 2; }, false},
    {"InsideTheDeepestFolder",
     [](const FileTable& t, const RecordingScanDialog& d) {
       // Both conditions are needed: the folder is shown before its first file has a row, and Stop
       // should come with the scan well inside it. back() relies on the starting folder having
       // been shown before the first question, and RowCount() > 0 guards the index of the last
       // row.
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
  RecordingScanDialog dialog;
  dialog.stop = GetParam().stopBeforeScan;
  int rowsAtStop = 0;
  size_t foldersAtStop = 0;
  const ScanReport report = ScanInSteps(table, dir.path(), ScanOptions{true, &dialog}, [&] {
    // Once Stop is set nothing is recorded again, so both counts stay as they were at that moment.
    // When it was set before the scan they stay 0, which is then the number of rows expected.
    if (dialog.stop || !GetParam().pressNow(table, dialog)) return;
    dialog.stop = true;
    rowsAtStop = table.RowCount();
    foldersAtStop = dialog.directories.size();
  });
  EXPECT_TRUE(report.stopped);
  ASSERT_TRUE(dialog.stop) << "Stop was never pressed";
  EXPECT_EQ(table.RowCount(), rowsAtStop) << Dump(table);
  if (GetParam().stopBeforeScan) {
    // The starting folder is shown even if Stop was pressed beforehand; it just yields no rows.
    EXPECT_EQ(dialog.directories, std::vector<std::string>{dir.path()});
  } else {
    EXPECT_EQ(dialog.directories.size(), foldersAtStop) << "a folder was entered after Stop";
    EXPECT_GT(rowsAtStop, 0);
    // The tree has 15 files, so fewer rows mean that Stop came while some were left. In the
    // deepest case there are at most 11: five from each of the two upper folders and the first of
    // "deep".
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
  // Taken from the real listing before the scan, because which files come after "sub" is up to the
  // file system.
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
  RecordingScanDialog dialog;
  bool grown = false;
  ScanInSteps(table, dir.path(), ScanOptions{true, &dialog}, [&] {
    // Acts once, at the first pause after "sub" was shown. The scan is then below the top folder
    // and the files listed after "sub" have no rows yet.
    if (grown || !EndsWith(dialog.directories.back(), "/sub")) return;
    // The temporary stream is closed at the end of the statement, so the new size is on the file
    // before the next step. One byte and "grown" make the 6 expected below.
    for (const std::string& file : afterSub) std::ofstream(file, std::ios::app) << "grown";
    grown = true;
  });
  ASSERT_TRUE(grown);
  // 100 files before the folder, 5 in it and 100 after it.
  ASSERT_EQ(table.RowCount(), 205);
  for (int r = 0; r < table.RowCount(); ++r) {
    const std::string path = table.GetCellText(r, kColumnFilename);
    if (std::find(afterSub.begin(), afterSub.end(), path) == afterSub.end()) continue;
    EXPECT_EQ(table.GetCellText(r, kColumnFileSize), "6") << path;
  }
}

// Fifteen folders, each but the last holding two links to the next one, and one file at
// the end: followed blindly, every level doubles the rows (16,384 for the one file).
TEST(DirectoryScanner, FolderReachedThroughLinksIsEnteredOncePerScan) {
  TempDir dir;
  for (int i = 1; i <= 15; ++i) MakeDir(dir.path() + "/f" + std::to_string(i));
  // The last folder gets no links, which ends the chain: 14 levels with two ways each give 2 to
  // the power of 14, or 16,384, paths to the file.
  for (int i = 1; i < 15; ++i) {
    const std::string next = "../f" + std::to_string(i + 1);
    Link(next, dir.path() + "/f" + std::to_string(i) + "/a");
    Link(next, dir.path() + "/f" + std::to_string(i) + "/b");
  }
  dir.Write("f15/only.pdf", "%PDF");
  // From the top, each folder can be met directly or through a link; from "f1" there are links
  // alone. The rule has to hold for both.
  for (const std::string& start : {dir.path(), dir.path() + "/f1"}) {
    FileTable table;
    const ScanReport report = ScanDirectory(table, start, ScanOptions{true, nullptr});
    // The table is printed if it is small, since a failure here could mean thousands of rows.
    ASSERT_EQ(table.RowCount(), 1) << start << "\n" << (table.RowCount() < 40 ? Dump(table) : "");
    // Which path wins depends on the listing order, so just the end of it is fixed.
    EXPECT_TRUE(EndsWith(table.GetCellText(0, kColumnFilename), "/only.pdf"))
        << table.GetCellText(0, kColumnFilename);
    // Passing over a folder that was entered before is normal and must not be reported as a
    // problem.
    EXPECT_EQ(report.problems, 0) << ScanProblemsText(report);
  }
}

TEST(DirectoryScanner, FolderListedBeforeIsNotListedAgainThroughALink) {
  TempDir dir;
  BasicTree(dir);
  Link("sub", dir.path() + "/again");
  FileTable table;
  ScanDirectory(table, dir.path(), ScanOptions{true, nullptr});
  const std::vector<std::string> rows = RowsBelow(table, dir.path());
  // Whichever of "sub" and "again" is listed first is entered and gives the row its path, so
  // either result is right, but not both together.
  const bool one = rows == std::vector<std::string>{"a.pdf", "again/c.pdf", "b.txt"} ||
                   rows == std::vector<std::string>{"a.pdf", "b.txt", "sub/c.pdf"};
  EXPECT_TRUE(one) << Dump(table);
}

// A tree with folders of many files (read ahead on the second thread) and of few.
void MixedTree(const TempDir& dir) {
  for (const char* sub : {"m", "m/n", "m/n/o", "z", "b"}) MakeDir(dir.path() + "/" + sub);
  int n = 0;
  for (const char* folder : {"", "m/", "m/n/", "m/n/o/", "z/", "b/"}) {
    // For the top folder the string is empty and folder[0] is its terminating null, so it gets 30
    // files like the others. Five folders of 30 and "z" with 2 make the 152 rows expected
    // elsewhere.
    const int files = folder[0] == 'z' ? 2 : 30;
    for (int i = 0; i < files; ++i, ++n) dir.Write(folder + std::to_string(i), std::string(n, 'x'));
  }
}

TEST(DirectoryScanner, ScanInManySlicesGivesTheRowsOfOneRun) {
  TempDir dir;
  MixedTree(dir);
  FileTable once;
  ScanDirectory(once, dir.path(), ScanOptions{true, nullptr});
  FileTable sliced;
  int slices = 0;
  ScanInSteps(sliced, dir.path(), ScanOptions{true, nullptr}, [&] { ++slices; });
  // Makes sure the scan was really cut up; a scan done in a few long steps would pass the
  // comparison without testing anything.
  EXPECT_GT(slices, 100);
  EXPECT_EQ(sliced.RowCount(), 152);
  EXPECT_EQ(Dump(sliced), Dump(once));
  for (int r = 0; r < sliced.RowCount(); ++r) {
    // Dump does not print sizes and dates, so they are compared cell by cell.
    EXPECT_EQ(sliced.GetCellText(r, kColumnFileSize), once.GetCellText(r, kColumnFileSize)) << r;
    EXPECT_EQ(sliced.GetCellText(r, kColumnModified), once.GetCellText(r, kColumnModified)) << r;
  }
}

// The user sorts and deletes rows between slices: every file still gets exactly one row,
// and a row deleted stays deleted.
TEST(DirectoryScanner, SortAndDeleteBetweenSlicesLoseNothingAndAddNothingTwice) {
  TempDir dir;
  MixedTree(dir);
  FileTable table;
  int step = 0;
  std::string deleted;
  ScanInSteps(table, dir.path(), ScanOptions{true, nullptr}, [&] {
    ++step;
    if (step % 20 == 0) {  // reversed, as a sort would
      std::vector<int> order;
      // A full reversal is its own inverse, so it means the same whether Reorder reads the list as
      // old or as new positions.
      for (int r = table.RowCount() - 1; r >= 0; --r) order.push_back(r);
      table.Reorder(order);
    }
    if (step == 50) {
      // The path is read before the row goes, as row 0 is another file afterwards.
      deleted = table.GetCellText(0, kColumnFilename);
      table.DeleteRow(0);
    }
  });
  ASSERT_FALSE(deleted.empty());
  std::vector<std::string> all;
  ExpectedOrder(dir.path(), all);
  // erase needs a real position, which find gives because the deleted path came from a row of this
  // same tree.
  all.erase(std::find(all.begin(), all.end(), deleted));
  std::sort(all.begin(), all.end());
  std::vector<std::string> rows;
  for (int r = 0; r < table.RowCount(); ++r) rows.push_back(table.GetCellText(r, kColumnFilename));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, all);
}

TEST(DirectoryScanner, JobStopsAtTheNextEntryAndSaysSo) {
  TempDir dir;
  MixedTree(dir);
  FileTable table;
  // This and the -1 below cannot result from a finished job, so they show whether the callback was
  // called at all.
  JobState ended = JobState::kRunning;
  int rowsReported = -1;
  ScanJob job(table, dir.path(), ScanOptions{true, nullptr},
              [&](JobState state, const ScanReport& report) {
                ended = state;
                rowsReported = report.rowsAdded;
              });
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(job.Step(std::chrono::milliseconds(0)), JobState::kRunning);
  const int rowsAtStop = table.RowCount();
  job.RequestStop();
  // The budget is a whole second, enough for many more entries. The row count can stay unchanged
  // only if the stop request is looked at before the next entry.
  const JobState state = job.Step(std::chrono::milliseconds(1000));
  EXPECT_EQ(state, JobState::kStopped);
  job.Finish(state);
  EXPECT_EQ(ended, JobState::kStopped);
  EXPECT_EQ(table.RowCount(), rowsAtStop);
  EXPECT_EQ(rowsReported, rowsAtStop);
}

// Runs `scan` in a child process whose limit on open descriptors leaves `spare` above
// those already open; the child writes the number of rows and of problems, and the first
// problem's errno.
struct LimitedScan {
  // -1 is the mark of a child that failed, which the caller tests for before it looks at anything
  // else.
  int rows = -1;
  int problems = -1;
  int firstError = 0;
};

LimitedScan ScanUnderDescriptorLimit(const std::string& folder, int spare) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The numbers are collected first and tested later, because the listing itself holds a
    // descriptor open while it runs and that one would be counted.
    std::vector<int> listed;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
      listed.push_back(std::atoi(e.path().filename().c_str()));
    }
    int highest = 0;  // the listing's own descriptor is closed again by now
    for (int fd : listed) {
      // fcntl fails for a number that is closed, which drops the listing's own descriptor from the
      // maximum.
      if (::fcntl(fd, F_GETFD) != -1) highest = std::max(highest, fd);
    }
    // The limit is one above the highest number allowed. With 7 as the highest open and 6 to spare
    // it is 14, which leaves the numbers 8 to 13.
    const rlimit limit{static_cast<rlim_t>(highest + 1 + spare),
                       static_cast<rlim_t>(highest + 1 + spare)};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
    // Gaps below the highest descriptor would be room too: filled, exactly `spare` is left.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) {
      // open gives the lowest free number, so the first one above `highest` shows that the gaps
      // are full. It is closed again because it belongs to the spare ones.
      if (fd > highest) {
        ::close(fd);
        break;
      }
    }
    FileTable table;
    const ScanReport report = ScanDirectory(table, folder, ScanOptions{true, nullptr});
    const int out[3] = {table.RowCount(), report.problems,
                        report.first.empty() ? 0 : report.first.front().error};
    ::_exit(::write(fds[1], out, sizeof out) == sizeof out ? 0 : 4);
  }
  ::close(fds[1]);
  int in[3] = {-1, -1, 0};
  // A child that ends early closes the pipe without writing, and the read then comes up short
  // instead of waiting. The array is far smaller than a pipe's buffer, so it arrives in one piece.
  const bool read = ::read(fds[0], in, sizeof in) == sizeof in;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {in[0], in[1], in[2]};
}

struct LimitCase {
  const char* name;
  int depth;
  int filesPerLevel;
  int spare;            // descriptors left above those open before the scan
  bool expectAllFound;  // otherwise: what is not found is reported
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The first chain has 80 levels and 6 descriptors, so the scan cannot keep each level open on the
// way down. The second has 480 files with 40 to spare, and the third is too tight to finish, so it
// must say so.
const LimitCase kLimitCases[] = {
    {"DeepChainFewDescriptors", 80, 1, 6, true},
    {"DeepChainFilesReadAhead", 60, 8, 40, true},
    {"NoDescriptorToSpare", 5, 2, 1, false},
};

class DescriptorLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DescriptorLimitTest, EveryFileIsFoundOrTheProblemIsReported) {
  const LimitCase& c = GetParam();
#ifdef QUORVEL_SANITIZE
  // The sanitizers' runtime opens descriptors of its own, which a limit this tight denies.
  if (c.spare < 2) GTEST_SKIP() << "too few descriptors for the sanitizer runtime";
#endif
  TempDir dir;
  std::string level = dir.path();
  int files = 0;
  // Files are written before the next level is made, so the lowest folder stays empty and `files`
  // ends as depth times filesPerLevel.
  for (int d = 0; d < c.depth; ++d) {
    for (int f = 0; f < c.filesPerLevel; ++f, ++files) {
      std::ofstream(level + "/file" + std::to_string(f)) << "x";
    }
    level += "/d";
    MakeDir(level);
  }
  const LimitedScan scan = ScanUnderDescriptorLimit(dir.path(), c.spare);
  ASSERT_GE(scan.rows, 0) << "the child failed";
  if (c.expectAllFound) {
    EXPECT_EQ(scan.rows, files);
    EXPECT_EQ(scan.problems, 0) << "errno " << scan.firstError;
  } else {
    EXPECT_LE(scan.rows, files);
    EXPECT_GT(scan.problems, 0) << scan.rows << " of " << files << " rows";
    // EMFILE is the limit of the process, ENFILE that of the whole system.
    EXPECT_TRUE(scan.firstError == EMFILE || scan.firstError == ENFILE) << scan.firstError;
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Folders whose path the system cannot take are reported, once each, and the scan goes on.
TEST(DirectoryScanner, PathLongerThanTheSystemAllowsIsReported) {
  TempDir dir;
  const std::string name(200, 'n');
  // Made by descriptor: the deepest paths are too long to name.
  std::vector<int> chain{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY)};
  size_t length = dir.path().size();
  int reachable = 0;
  while (length < 5000) {
    const int fd = chain.back();
    const int file = ::openat(fd, "f.pdf", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    // "/f.pdf" adds 6 characters and the terminating null needs one more. With a PATH_MAX of 4096,
    // a folder path of 4089 still counts and one of 4090 does not.
    if (length + 6 < PATH_MAX) ++reachable;
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    chain.push_back(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(chain.back(), 0);
    length += 1 + name.size();
  }
  // Lies at the top, beside the chain, so its row shows that the scan goes on after a path was too
  // long.
  dir.Write("after.pdf", "%PDF");
  FileTable table;
  // The tree is taken apart directly after this, before the checks, so an assertion that ends the
  // test early does not leave it behind.
  const ScanReport report = ScanDirectory(table, dir.path(), ScanOptions{true, nullptr});
  // Taken apart from the bottom, by descriptor.
  for (size_t i = chain.size() - 1; i > 0; --i) {
    ::unlinkat(chain[i], "f.pdf", 0);
    ::close(chain[i]);
    ::unlinkat(chain[i - 1], name.c_str(), AT_REMOVEDIR);
  }
  ::close(chain[0]);

  EXPECT_EQ(table.RowCount(), reachable + 1) << "one row per file whose path can be named";
  // The first folder too deep, and perhaps a file whose name takes its folder's path over.
  ASSERT_GE(report.problems, 1);
  EXPECT_LE(report.problems, 2) << ScanProblemsText(report);
  EXPECT_EQ(report.first[0].error, ENAMETOOLONG);
  EXPECT_GE(report.first[0].path.size(), size_t{PATH_MAX});
  const std::string text = ScanProblemsText(report);
  EXPECT_NE(text.find("the path is longer than the system allows"), std::string::npos) << text;
  EXPECT_LT(text.size(), 400u) << "the path is shortened for the message box";
  const std::vector<std::string> lines =
      ScanProblemLines(report, [](std::string_view p) { return std::string(p.substr(0, 10)); });
  ASSERT_EQ(lines.size(), static_cast<size_t>(report.problems));
  EXPECT_EQ(lines[0], report.first[0].path.substr(0, 10) +
                          ": could not be read: the path is longer than the system allows");
}

TEST(DirectoryScanner, ProblemLinesListAFewThenCount) {
  ScanReport report;
  for (int i = 0; i < 5; ++i) report.first.push_back({"/p" + std::to_string(i), EMFILE});
  // More problems than stored entries: five are listed and the other 7 are just counted, which
  // makes six lines.
  report.problems = 12;
  // An empty function is allowed here and leaves the paths as they are.
  const std::vector<std::string> lines = ScanProblemLines(report, {});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "/p0: could not be read: too many files are open at once");
  EXPECT_EQ(lines[5], "7 more folders or files could not be read");
  EXPECT_NE(ScanProblemsText(report).find("and 7 more."), std::string::npos)
      << ScanProblemsText(report);
  // A report without problems gives no text at all.
  EXPECT_EQ(ScanProblemsText(ScanReport{}), "");
}

}  // namespace
}  // namespace quorvel::test
