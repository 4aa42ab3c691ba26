// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestSupport.h"
#include "io/AtomicFile.h"

namespace quorvel::test {
namespace {

TEST(AtomicFileTest, ReplacesTheFileAndKeepsItsMode) {
  TempDir dir;
  const std::string file = dir.Write("a.lst", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(file, "new"));
  EXPECT_EQ(ReadFile(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFileTest, ALinkStaysALinkAndItsFileIsReplaced) {
  TempDir dir;
  const std::string real = dir.Write("real.lst", "old");
  const std::string link = dir.path() + "/link.lst";
  ASSERT_EQ(::symlink("real.lst", link.c_str()), 0);
  ASSERT_TRUE(WriteFileAtomically(link, "new"));
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "mode " << std::oct << st.st_mode;
  EXPECT_EQ(ReadFile(real), "new");
}

TEST(AtomicFileTest, NothingIsLeftBehindWhenNotCommitted) {
  TempDir dir;
  {
    AtomicFile file;
    ASSERT_TRUE(file.Create(dir.path() + "/a.csv"));
    file.Write("half");
  }
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left += entry.path().filename().string() + " ";
  }
  EXPECT_EQ(left, "");
}

// What a case made, in a folder ordinary users may enter.
struct Target {
  std::string path;
  int readFd = -1;      // the reading end, when the bytes go to a FIFO or a pipe
  std::string skip;     // why this machine cannot set the case up
  std::string restore;  // a folder made read-only, to make writable again
  int keepFd = -1;      // the writing end of a pipe, closed at the end
};

struct TargetCase {
  const char* name;
  std::function<Target(const std::string& folder)> make;
  bool asUser;            // tried as an ordinary user (root may write any file)
  bool written;           // the write succeeds
  const char* bytes;      // what the target holds (or its reader got) afterwards; null: not read
  bool sameFile = false;  // the file itself was rewritten, not replaced
  friend void PrintTo(const TargetCase& c, std::ostream* out) { *out << c.name; }
};

// The file type of a name itself (lstat) and of what it leads to (stat); 0 when missing.
std::pair<mode_t, mode_t> Types(const std::string& path) {
  struct stat st {};
  const mode_t own = ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  const mode_t led = ::stat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  return {own, led};
}

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  return out;
}

Target At(std::string path, int readFd = -1) {
  Target made;
  made.path = std::move(path);
  made.readFd = readFd;
  return made;
}

// A device node of our own beside the test, so that a wrong replace never hits /dev.
Target Device(const std::string& folder, unsigned minor) {
  Target t = At(folder + "/dev");
  if (::mknod(t.path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0) {
    t.skip = "cannot make a device node here";
    return t;
  }
  const int fd = ::open(t.path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) t.skip = "device nodes cannot be opened on this file system";
  if (fd >= 0) ::close(fd);
  return t;
}

Target Regular(const std::string& folder, const char* name, mode_t mode) {
  Target t = At(folder + "/" + name);
  std::ofstream(t.path, std::ios::binary) << "old";
  ::chmod(t.path.c_str(), mode);
  return t;
}

// A file holding "old" and a name for a descriptor open on it with `flags`.
Target Descriptor(const std::string& folder, const char* prefix, int flags) {
  const Target file = Regular(folder, "held.csv", 0644);
  const int fd = ::open(file.path.c_str(), flags);
  Target t = At(prefix + std::to_string(fd));
  t.keepFd = fd;
  return t;
}

constexpr uid_t kCaller = 0;     // the test runs the write as root
constexpr uid_t kOther = 65534;  // nobody

// A sticky folder everyone may write, owned by `folderOwner`, holding a link owned by
// `linkOwner` to `name` beside the folder (a file holding "old" when `exists`).
Target SharedFolderLink(const std::string& folder, uid_t linkOwner, uid_t folderOwner,
                        const char* name, bool exists) {
  const std::string shared = folder + "/shared";
  Target t = At(shared + "/report.csv");
  if (::geteuid() != 0) {
    t.skip = "only root can give a link to another user";
    return t;
  }
  if (exists) Regular(folder, name, 0644);
  if (::mkdir(shared.c_str(), 0755) != 0 || ::chown(shared.c_str(), folderOwner, 0) != 0 ||
      ::chmod(shared.c_str(), 01777) != 0 ||
      ::symlink((std::string("../") + name).c_str(), t.path.c_str()) != 0 ||
      ::lchown(t.path.c_str(), linkOwner, 0) != 0) {
    t.skip = "cannot set up a shared folder here";
  }
  return t;
}

class WriteTargetTest : public ::testing::TestWithParam<TargetCase> {};

// Whatever the name leads to, the bytes arrive where a plain write would put them, or the
// failure is told; a device, FIFO, pipe or link is never replaced by a regular file.
TEST_P(WriteTargetTest, WritesThroughOrReplacesByTheTargetsType) {
  const TargetCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir.path() + "/out";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const Target t = c.make(folder);
  if (!t.skip.empty()) GTEST_SKIP() << t.skip;
  const auto before = Types(t.path);
  const ino_t inode = Inode(t.path);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (c.asUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    ::_exit(WriteFileAtomically(t.path, "new") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (!t.restore.empty()) ::chmod(t.restore.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status) == 0, c.written) << "exit " << WEXITSTATUS(status);

  const auto after = Types(t.path);
  EXPECT_EQ(after.first, before.first != 0 ? before.first : S_IFREG)
      << "the name itself changed its type (octal " << std::oct << after.first << ")";
  EXPECT_EQ(after.second, before.second != 0 ? before.second
                          : c.written        ? S_IFREG
                                             : 0)
      << "what it leads to changed its type (octal " << std::oct << after.second << ")";
  if (c.bytes != nullptr) {
    EXPECT_EQ(t.readFd >= 0 ? ReadAvailable(t.readFd) : ReadFile(t.path), c.bytes);
  }
  if (c.sameFile) {
    EXPECT_EQ(Inode(t.path), inode) << "the file was replaced";
  }
  if (t.readFd >= 0) ::close(t.readFd);
  if (t.keepFd >= 0) ::close(t.keepFd);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
        << entry.path() << " was left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteTargetTest,
    ::testing::Values(
        TargetCase{"Regular", [](const std::string& d) { return Regular(d, "a.csv", 0644); }, false,
                   true, "new"},
        TargetCase{"Missing", [](const std::string& d) { return At(d + "/new.csv"); }, false, true,
                   "new"},
        TargetCase{"LinkToRegular",
                   [](const std::string& d) {
                     Regular(d, "real.csv", 0644);
                     (void)::symlink("real.csv", (d + "/link.csv").c_str());
                     return At(d + "/link.csv");
                   },
                   false, true, "new"},
        TargetCase{"DanglingLinkGetsItsFile",
                   [](const std::string& d) {
                     (void)::symlink("made.csv", (d + "/link.csv").c_str());
                     return At(d + "/link.csv");
                   },
                   false, true, "new"},
        TargetCase{"FifoWithAReader",
                   [](const std::string& d) {
                     Target made = At(d + "/fifo");
                     ::mkfifo(made.path.c_str(), 0666);
                     made.readFd = ::open(made.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                     return made;
                   },
                   false, true, "new"},
        TargetCase{"FifoWithoutAReaderFailsAtOnce",
                   [](const std::string& d) {
                     Target made = At(d + "/fifo");
                     ::mkfifo(made.path.c_str(), 0666);
                     return made;
                   },
                   false, false, nullptr},
        TargetCase{"LinkToAPipeThroughProc",
                   [](const std::string& d) {
                     int fds[2];
                     if (::pipe2(fds, O_NONBLOCK) != 0) {
                       Target none = At(d);
                       none.skip = "no pipe";
                       return none;
                     }
                     Target made = At(d + "/out", fds[0]);
                     made.keepFd = fds[1];
                     (void)::symlink(("/proc/self/fd/" + std::to_string(fds[1])).c_str(),
                                     made.path.c_str());
                     return made;
                   },
                   false, true, "new"},
        TargetCase{"NullDevice", [](const std::string& d) { return Device(d, 3); }, false, true,
                   nullptr},
        TargetCase{"FullDeviceFails", [](const std::string& d) { return Device(d, 7); }, false,
                   false, nullptr},
        // Only an emptied file could be rewritten there: a failure half way would lose it.
        TargetCase{"ReadOnlyFolderWritableFileIsKept",
                   [](const std::string& d) {
                     Target made = Regular(d, "a.csv", 0666);
                     ::chmod(d.c_str(), 0555);
                     made.restore = d;
                     return made;
                   },
                   true, false, "old", true},
        // A name for one of our descriptors is written through it as the shell opened it:
        // appended to a file opened to append, never emptied.
        TargetCase{
            "DevFdOpenToAppend",
            [](const std::string& d) { return Descriptor(d, "/dev/fd/", O_WRONLY | O_APPEND); },
            false, true, "oldnew", true},
        TargetCase{"ProcSelfFdOpenToAppend",
                   [](const std::string& d) {
                     return Descriptor(d, "/proc/self/fd/", O_WRONLY | O_APPEND);
                   },
                   false, true, "oldnew", true},
        TargetCase{"DescriptorOpenForReadingIsRefused",
                   [](const std::string& d) { return Descriptor(d, "/dev/fd/", O_RDONLY); }, false,
                   false, "old", true},
        // In a sticky folder everyone may write, a link is followed only when it belongs to
        // the caller or the folder's owner, and never to make a file.
        TargetCase{"SharedFolderOthersLinkIsRefused",
                   [](const std::string& d) {
                     return SharedFolderLink(d, kOther, kCaller, "victim", true);
                   },
                   false, false, "old", true},
        TargetCase{"SharedFolderOthersDanglingLinkIsRefused",
                   [](const std::string& d) {
                     return SharedFolderLink(d, kOther, kCaller, "made", false);
                   },
                   false, false, nullptr},
        TargetCase{"SharedFolderOwnDanglingLinkIsRefused",
                   [](const std::string& d) {
                     return SharedFolderLink(d, kCaller, kCaller, "made", false);
                   },
                   false, false, nullptr},
        TargetCase{"SharedFolderOwnLinkIsFollowed",
                   [](const std::string& d) {
                     return SharedFolderLink(d, kCaller, kCaller, "victim", true);
                   },
                   false, true, "new"},
        TargetCase{"SharedFolderFolderOwnersLinkIsFollowed",
                   [](const std::string& d) {
                     return SharedFolderLink(d, kOther, kOther, "victim", true);
                   },
                   false, true, "new"},
        TargetCase{"ReadOnlyFileIsRefused",
                   [](const std::string& d) {
                     ::chmod(d.c_str(), 0777);
                     return Regular(d, "a.csv", 0444);
                   },
                   true, false, "old"},
        TargetCase{"Folder",
                   [](const std::string& d) {
                     ::mkdir((d + "/sub").c_str(), 0755);
                     return At(d + "/sub");
                   },
                   false, false, nullptr}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quorvel::test
