// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "TestSupport.h"
#include "io/Settings.h"

namespace quorvel::test {
namespace {

// Pins down how Settings turns the text of setup.ini into option fields and back. The table-driven
// suites write a file into a temporary folder, call ReadSettings and compare the fields, while the
// round-trip tests feed the output of Serialize or WriteSettings to a second Settings object.
// Other tests make WriteSettings fail through a file size limit, a device node or an absent
// folder, and check its return code together with the notices ScriptedHost collected. In both
// directions 0 means success and -2 a file that could not be opened or written.
struct ReadCase {
  const char* name;
  std::string file;
  int validate;
  std::string path;
  int autoRemove;
  int autoClear;
  friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsReadTest, AppliesTheReadingRules) {
  const ReadCase& c = GetParam();
  TempDir dir;
  Settings settings;
  // Stops the case here on a failed read, because the fields would then show only their defaults
  // and mislead.
  ASSERT_EQ(settings.ReadSettings(dir.Write("setup.ini", c.file)), 0);
  EXPECT_EQ(settings.m_bValidate, c.validate);
  EXPECT_EQ(settings.m_strAcrobatPath, c.path);
  EXPECT_EQ(settings.m_bAutoRemove, c.autoRemove);
  EXPECT_EQ(settings.m_bAutoClearBulk, c.autoClear);
}

// What the path field holds until a file names another, so a case expecting it shows that no
// ACROBATPATH line was matched.
const std::string kDefault(kDefaultAcrobatPath);
// 305 characters in all, so a reader that cut lines at 256 bytes would lose the end of the path.
const std::string kLong = "/opt/" + std::string(300, 'r');

// The rules behind the cases: a line is split at semicolons, and its first piece must equal a key
// byte for byte. "VALIDATE=1" is therefore one unknown piece, since "=" separates nothing.
// ";;ACROBATPATH;;/x" yields the key and "/x", while "ACROBATPATH;" sets an empty path instead of
// keeping the default. Lines may end in CR LF, in LF alone, or, for the last one, in nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsReadTest,
    ::testing::Values(
        ReadCase{"AllKeys", "VALIDATE\r\nACROBATPATH;/opt/r\r\nAUTOREMOVE\r\nAUTOCLEARBULK\r\n", 1,
                 "/opt/r", 1, 1},
        ReadCase{"SmallLettersMatchNothing", "validate\r\nAutoRemove\r\n", 0, kDefault, 0, 0},
        ReadCase{"BlanksArePartOfTheKey", " VALIDATE\r\nAUTOREMOVE \r\n", 0, kDefault, 0, 0},
        ReadCase{"TextAfterAKeyIsIgnored", "VALIDATE;anything;at all\n", 1, kDefault, 0, 0},
        ReadCase{"EmptyPathLine", "ACROBATPATH;\r\n", 0, "", 0, 0},
        ReadCase{"PathStopsAtSemicolon", "ACROBATPATH;/a b;c\r\n", 0, "/a b", 0, 0},
        ReadCase{"SeparatorRunsCountAsOne", ";;ACROBATPATH;;/x\r\n", 0, "/x", 0, 0},
        ReadCase{"EmptyAndSeparatorOnlyLinesSkipped", "\r\n;;;\r\n\nAUTOCLEARBULK", 0, kDefault, 0,
                 1},
        ReadCase{"LongPathReadWhole", "ACROBATPATH;" + kLong + "\r\n", 0, kLong, 0, 0},
        ReadCase{"UnknownKeysIgnored", "[main]\r\nVALIDATE=1\r\n", 0, kDefault, 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The count cache's switch: on unless the file turns it off; the other keys read as before.
struct RememberCase {
  const char* name;
  std::string file;
  // Expected m_bRememberCounts. The key NOCOUNTCACHE is a negative one, so its presence gives 0
  // and its absence 1.
  int remember;
  int validate;
};

class SettingsRememberTest : public ::testing::TestWithParam<RememberCase> {};

TEST_P(SettingsRememberTest, OnUnlessTheFileSaysOtherwise) {
  const RememberCase& c = GetParam();
  TempDir dir;
  Settings settings;
  ASSERT_EQ(settings.ReadSettings(dir.Write("setup.ini", c.file)), 0);
  EXPECT_EQ(settings.m_bRememberCounts, c.remember) << c.name;
  EXPECT_EQ(settings.m_bValidate, c.validate) << c.name;
}

// The validate value is checked beside the switch to show that the lines around NOCOUNTCACHE still
// count: "Present" has both keys and expects remember 0 with validate 1.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRememberTest,
    ::testing::Values(RememberCase{"Absent", "VALIDATE\r\nACROBATPATH;/x\r\n", 1, 1},
                      RememberCase{"Present", "VALIDATE\r\nNOCOUNTCACHE\r\n", 0, 1},
                      RememberCase{"SmallLettersMatchNothing", "nocountcache\r\n", 1, 0},
                      RememberCase{"TextAfterTheKeyIgnored", "NOCOUNTCACHE;yes\r\n", 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SettingsTest, TheCountCacheSwitchRoundTrips) {
  TempDir dir;
  Settings off;
  off.m_bRememberCounts = 0;
  // The path line is written even when it holds the default, whereas the switch adds a line only
  // when it differs from its default of 1.
  EXPECT_EQ(off.Serialize(), "ACROBATPATH;" + kDefault + "\r\nNOCOUNTCACHE\r\n");
  EXPECT_EQ(Settings().Serialize(), "ACROBATPATH;" + kDefault + "\r\n")
      << "with the cache on the file is as it always was";
  // A fresh object starts with the cache on, so the 0 found below can only have come from the
  // file.
  Settings back;
  ASSERT_EQ(back.ReadSettings(dir.Write("setup.ini", off.Serialize())), 0);
  EXPECT_EQ(back.m_bRememberCounts, 0);
  EXPECT_EQ(back.m_strAcrobatPath, kDefault);
}

TEST(SettingsTest, MissingFileKeepsTheValues) {
  TempDir dir;
  Settings settings;
  // Set away from its default first, so that a failed read which reset the fields would be
  // noticed.
  settings.m_bAutoRemove = 1;
  EXPECT_EQ(settings.ReadSettings(dir.path() + "/setup.ini"), -2);
  EXPECT_EQ(settings.m_bAutoRemove, 1);
  EXPECT_EQ(settings.m_bValidate, 0);
  EXPECT_EQ(settings.m_strAcrobatPath, kDefault);
}

TEST(SettingsTest, ReadingOnlySwitchesOptionsOn) {
  TempDir dir;
  Settings settings;
  // These two are on before the read and absent from the file. They must stay on: a missing key
  // does not mean 0, so reading into a used object merges the file with what is there. To get just
  // the state a file describes, start from a new Settings.
  settings.m_bValidate = 1;
  settings.m_bAutoClearBulk = 1;
  ASSERT_EQ(settings.ReadSettings(dir.Write("setup.ini", "AUTOREMOVE\r\n")), 0);
  EXPECT_EQ(settings.m_bValidate, 1);
  EXPECT_EQ(settings.m_bAutoRemove, 1);
  EXPECT_EQ(settings.m_bAutoClearBulk, 1);
}

TEST(SettingsTest, WritesExactBytesAndReadsThemBack) {
  TempDir dir;
  ScriptedHost host;
  const std::string file = dir.path() + "/setup.ini";
  Settings settings;
  // The first write creates the file and the second, below, writes to the same path. Comparing the
  // whole content each time shows that nothing of the earlier text remains.
  ASSERT_EQ(settings.WriteSettings(host, file), 0);
  EXPECT_EQ(ReadFile(file), "ACROBATPATH;" + kDefault + "\r\n");

  settings.m_bValidate = 1;
  settings.m_bAutoRemove = 1;
  settings.m_bAutoClearBulk = 1;
  // The blank belongs to the path, as only semicolons and line ends divide the text.
  settings.m_strAcrobatPath = "/opt/Adobe Reader/acroread";
  ASSERT_EQ(settings.WriteSettings(host, file), 0);
  // The order of the lines is part of what is tested, as are the CR LF endings: VALIDATE comes
  // before the path and the two AUTO keys after it.
  EXPECT_EQ(
      ReadFile(file),
      "VALIDATE\r\nACROBATPATH;/opt/Adobe Reader/acroread\r\nAUTOREMOVE\r\nAUTOCLEARBULK\r\n");
  Settings back;
  // The return code needs no check of its own: a failed read would leave the defaults, and the
  // comparison of the serialized texts would then fail.
  back.ReadSettings(file);
  EXPECT_EQ(back.Serialize(), settings.Serialize());
  EXPECT_TRUE(host.notices.empty());
}

// A write that fails after the file was created (here: the file size limit, as a full
// disk would) is reported like a failed create, and the old file stays whole.
TEST(SettingsTest, AFailedWriteIsReportedAndLeavesTheOldFile) {
  TempDir dir;
  const std::string file = dir.Write("setup.ini", "VALIDATE\r\n");
  // The size limit and the ignored signal hold for a whole process, so they are set in a child to
  // keep them away from the other tests. The child answers through its exit code, because an
  // expectation that failed there would not be recorded in the parent.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // This branch must end in _exit. Returning would run the rest of the tests a second time, and an
  // ordinary scope exit would run the destructor of the TempDir the parent still uses.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The text to save is 114 bytes: 12 for "ACROBATPATH;", 100 for the path and 2 for the line
    // end. With a limit of 16 the file can be created and begun, but not finished. SIGXFSZ is
    // ignored above because its default action would kill the child before write could return
    // EFBIG.
    struct rlimit limit {
      16, 16
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedHost host;
    Settings settings;
    settings.m_strAcrobatPath = std::string(100, 'p');
    const int rc = settings.WriteSettings(host, file);
    // Compares the whole list, so a second notice would fail the test just as a missing one would.
    const bool told = host.notices == std::vector<std::string>{"Can't open setup.ini file."};
    ::_exit(rc == -2 && told ? 0 : 1);
  }
  int status = 0;
  // Waiting first makes sure the child has finished with the folder before its content is
  // examined.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadFile(file), "VALIDATE\r\n");
  // Each name is followed by a blank, hence "setup.ini " below. Any further file in the folder
  // would lengthen the text and be named in the failure message.
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    left += entry.path().filename().string() + " ";
  }
  EXPECT_EQ(left, "setup.ini ") << "the temporary file stays after EFBIG";
}

struct NodeCase {
  const char* name;
  unsigned minor;  // of the memory devices: 3 null, 7 full
  int result;
  std::vector<std::string> notices;
  friend void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsNodeTest : public ::testing::TestWithParam<NodeCase> {};

// "setup.ini" that is a device node is written to, never replaced by a file; a failed
// write there is told like any other.
TEST_P(SettingsNodeTest, SaveWritesThroughAndKeepsTheNode) {
  TempDir dir;
  const std::string file = dir.path() + "/setup.ini";
  // Making a character device needs a privilege that ordinary users lack, so the case is skipped,
  // not failed, when mknod refuses.
  if (::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, GetParam().minor)) != 0) {
    GTEST_SKIP() << "cannot make a device node here";
  }
  ScriptedHost host;
  Settings settings;
  EXPECT_EQ(settings.WriteSettings(host, file), GetParam().result);
  EXPECT_EQ(host.notices, GetParam().notices);
  // lstat looks at the directory entry itself, so a regular file or a link put in the node's place
  // would be seen.
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "mode " << std::oct << st.st_mode;
}

// The null device accepts the text and discards it. The full device can be opened but fails writes
// with ENOSPC, so its case covers an error that comes after a successful open.
INSTANTIATE_TEST_SUITE_P(Devices, SettingsNodeTest,
                         ::testing::Values(NodeCase{"Null", 3, 0, {}},
                                           NodeCase{"Full", 7, -2, {"Can't open setup.ini file."}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SettingsTest, AFolderThatCannotBeWrittenIsReported) {
  ScriptedHost host;
  Settings settings;
  EXPECT_EQ(settings.WriteSettings(host, "/nonexistent-folder/setup.ini"), -2);
  EXPECT_EQ(host.notices, std::vector<std::string>{"Can't open setup.ini file."});
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

struct FactsKeysCase {
  const char* name;
  std::string file;
  // The expected set of flags, with 0 for none; "Both" combines two with a bitwise or.
  FactsWanted wanted;
  friend void PrintTo(const FactsKeysCase& c, std::ostream* out) { *out << c.name; }
};

class SettingsFactsKeysTest : public ::testing::TestWithParam<FactsKeysCase> {};

TEST_P(SettingsFactsKeysTest, ReadsTheKeysAndWritesThemBack) {
  const FactsKeysCase& c = GetParam();
  TempDir dir;
  Settings settings;
  ASSERT_EQ(settings.ReadSettings(dir.Write("setup.ini", c.file)), 0);
  EXPECT_EQ(settings.WantedFacts(), c.wanted) << c.name;
  // The second object sees only what the first one serialized, so a key that was read but not
  // written back would show as a missing flag.
  Settings again;
  ASSERT_EQ(again.ReadSettings(dir.Write("again.ini", settings.Serialize())), 0);
  EXPECT_EQ(again.WantedFacts(), c.wanted) << c.name << ": " << settings.Serialize();
  // The other settings are untouched by the new keys.
  EXPECT_EQ(again.Serialize(), settings.Serialize());
}

// "Both" puts CHECKCOLOUR before READSIZES, while Serialize writes them the other way round; the
// flags come out equal because the order of lines has no effect on them.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsFactsKeysTest,
    ::testing::Values(FactsKeysCase{"Neither", "VALIDATE\r\n", 0},
                      FactsKeysCase{"Sizes", "READSIZES\r\n", kFactSizes},
                      FactsKeysCase{"Colour", "CHECKCOLOUR\r\n", kFactColour},
                      FactsKeysCase{"Both", "CHECKCOLOUR\r\nAUTOREMOVE\r\nREADSIZES\r\n",
                                    kFactSizes | kFactColour},
                      // A newer version's key is passed over, the rest still read.
                      FactsKeysCase{"UnknownKeyBetween", "READSIZES\r\nCACHEFOLDER;/x\r\n",
                                    kFactSizes}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SettingsTest, FactsKeysAreOffByDefaultAndWrittenOnlyWhenOn) {
  Settings settings;
  EXPECT_EQ(settings.WantedFacts(), 0u);
  // Taken before the switches are set, this text lets the last check prove that the new keys are
  // only appended and that the lines before them keep their bytes.
  const std::string before = settings.Serialize();
  EXPECT_EQ(before.find("READSIZES"), std::string::npos) << before;
  settings.m_bReadSizes = 1;
  settings.m_bCheckColour = 1;
  EXPECT_EQ(settings.Serialize(), before + "READSIZES\r\nCHECKCOLOUR\r\n");
}

}  // namespace
}  // namespace quorvel::test
