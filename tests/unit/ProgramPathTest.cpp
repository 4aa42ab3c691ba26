// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "support/ProgramPath.h"
#include "support/Version.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// Checks where a helper program is looked for: first beside the running program, then at the
// installed path. Place builds small folder trees under a temporary root, and each lookup case
// names what stands at the two places and which one should be found. SearchProgram reports both
// the hit and the list of paths it tried, and the tests compare both. Further tests cover folders
// that are unknown or relative, absolute installed paths, and the layout constants of the build.
enum class Entry { kNone, kExecutable, kNotExecutable, kFolder, kLinkToExecutable };

// Puts `entry` at `path`, making the folders above it.
void Place(const fs::path& path, Entry entry) {
  // Returns before any folder is made, so an absent entry leaves its parent folders absent too.
  if (entry == Entry::kNone) return;
  fs::create_directories(path.parent_path());
  if (entry == Entry::kFolder) {
    // A folder with mode 0755 has its execute bits set, so a search that looked at permissions
    // alone would take it for a program.
    fs::create_directory(path);
    ::chmod(path.c_str(), 0755);
    return;
  }
  fs::path target = path;
  // The real file gets another name in the same folder, and the mode below is set on that file,
  // since a link is judged by what it points to.
  if (entry == Entry::kLinkToExecutable) target = path.parent_path() / "real-worker";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its mode changes.
  std::ofstream(target) << "#!/bin/sh\n";
  ::chmod(target.c_str(), entry == Entry::kNotExecutable ? 0644 : 0755);
  // The link text is relative and resolves from the link's own folder, so the tree does not depend
  // on where the temporary root lies.
  if (entry == Entry::kLinkToExecutable) fs::create_symlink("real-worker", path);
}

enum class Found { kNothing, kBeside, kInstalled };

struct LookupCase {
  const char* name;
  Entry beside;
  Entry installed;
  Found found;
  // GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
  // the struct.
  friend void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.name; }
};

class ProgramLookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ProgramLookupTest, LooksBesideThenAtTheInstalledPath) {
  const LookupCase& c = GetParam();
  TempDir root;
  const std::string bin = root.path() + "/usr/bin";
  // Made here because Place creates nothing for kNone, and the program's folder should exist even
  // when no worker stands in it.
  fs::create_directories(bin);
  const std::string beside = bin + "/quorvel-count-worker";
  // This is /usr/bin joined with ../libexec/quorvel after the dots are resolved; the search is
  // expected to report the path in this short form.
  const std::string installed = root.path() + "/usr/libexec/quorvel/quorvel-count-worker";
  Place(beside, c.beside);
  Place(installed, c.installed);

  const ProgramSearch search = SearchProgram(bin, "quorvel-count-worker", "../libexec/quorvel");

  const std::optional<std::string> expected =
      c.found == Found::kBeside      ? std::optional<std::string>(beside)
      : c.found == Found::kInstalled ? std::optional<std::string>(installed)
                                     : std::nullopt;
  EXPECT_EQ(search.found, expected);
  // The search stops at the first hit, so a worker beside the program leaves one path in the list.
  // In the other cases both paths were tried, in this order, even when nothing was found.
  const std::vector<std::string> expectedSearched =
      c.found == Found::kBeside ? std::vector<std::string>{beside}
                                : std::vector<std::string>{beside, installed};
  EXPECT_EQ(search.searched, expectedSearched);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ProgramLookupTest,
    ::testing::Values(
        LookupCase{"BesideWinsOverInstalled", Entry::kExecutable, Entry::kExecutable,
                   Found::kBeside},
        LookupCase{"InstalledWhenNoneBeside", Entry::kNone, Entry::kExecutable, Found::kInstalled},
        LookupCase{"NeitherIsNotFound", Entry::kNone, Entry::kNone, Found::kNothing},
        LookupCase{"NotExecutableBesideIsPassedOver", Entry::kNotExecutable, Entry::kExecutable,
                   Found::kInstalled},
        LookupCase{"FolderBesideIsPassedOver", Entry::kFolder, Entry::kExecutable,
                   Found::kInstalled},
        LookupCase{"NothingUsableAnywhere", Entry::kNotExecutable, Entry::kFolder, Found::kNothing},
        LookupCase{"LinkToAProgramCounts", Entry::kLinkToExecutable, Entry::kNone, Found::kBeside},
        LookupCase{"InstalledLinkCounts", Entry::kNone, Entry::kLinkToExecutable,
                   Found::kInstalled}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Restores the current folder when a test that changed it ends.
class CurrentFolder {
 public:
  // The old folder is saved in the initialiser list, before the body changes it.
  explicit CurrentFolder(const std::string& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~CurrentFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// A worker planted among the user's files is never run: without the executable's own
// folder there is nothing to look beside.
TEST(ProgramLookupTest, UnknownOrRelativeFolderNeverFindsTheCurrentFolder) {
  TempDir planted;
  // The two planted workers stand exactly where a lookup relative to the current folder would hit:
  // the bare name, and the name under libexec/quorvel.
  Place(planted.path() + "/quorvel-count-worker", Entry::kExecutable);
  Place(planted.path() + "/libexec/quorvel/quorvel-count-worker", Entry::kExecutable);
  // Declared after the temporary folder, so it is destroyed first and the process has left that
  // folder before the folder's own destructor runs.
  CurrentFolder inside(planted.path());
  for (const std::optional<std::string>& folder :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("."), std::optional<std::string>("bin")}) {
    const ProgramSearch search = SearchProgram(folder, "quorvel-count-worker", "libexec/quorvel");
    EXPECT_EQ(search.found, std::nullopt) << "folder " << folder.value_or("(unknown)");
    // An empty list shows that no path was even tried, which is stricter than finding nothing.
    EXPECT_TRUE(search.searched.empty())
        << "folder " << folder.value_or("(unknown)") << " searched "
        << (search.searched.empty() ? "" : search.searched.front());
  }
}

TEST(ProgramLookupTest, AbsoluteInstalledPathIsTakenAsItStands) {
  TempDir libexec;
  Place(libexec.path() + "/quorvel-count-worker", Entry::kExecutable);
  // The first folder does not exist, so the hit can come only from the absolute path, which must
  // not be joined to that folder.
  const ProgramSearch search =
      SearchProgram("/nonexistent/bin", "quorvel-count-worker", libexec.path());
  EXPECT_EQ(search.found, libexec.path() + "/quorvel-count-worker");
}

TEST(ProgramLookupTest, APathIsSearchedOnceAndWrittenPlainly) {
  TempDir root;
  // The trailing slash and the "./" lead both lookups to the same file, so one path without
  // doubled slashes or dots is expected. Nothing exists there: the list holds paths tried, not
  // paths found.
  const ProgramSearch search = SearchProgram(root.path() + "/bin/", "quorvel-count-worker", "./");
  EXPECT_EQ(search.searched, std::vector<std::string>{root.path() + "/bin/quorvel-count-worker"});
}

// The build puts the programs in one folder; installed, the worker is under libexec.
TEST(ProgramLookupTest, InstalledLayoutIsRelativeToTheProgramsFolder) {
  EXPECT_FALSE(kLibexecRelative.empty());
  // A leading slash would make the path absolute, and it would then no longer follow the folder
  // the programs are in.
  EXPECT_NE(kLibexecRelative.front(), '/') << kLibexecRelative;
  EXPECT_NE(kHelpRelative.front(), '/') << kHelpRelative;
  EXPECT_FALSE(kVersionText.empty());
}

TEST(ProgramLookupTest, ExecutableFolderIsAbsolute) {
  const std::optional<std::string> folder = ExecutableFolder();
  // Stops the test here when there is no folder, since the lines below dereference the optional.
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->front(), '/') << *folder;
  EXPECT_TRUE(fs::is_directory(*folder)) << *folder;
}

}  // namespace
}  // namespace quorvel::test
