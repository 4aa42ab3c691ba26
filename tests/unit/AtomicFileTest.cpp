// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace quorvel::test
