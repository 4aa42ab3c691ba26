// SPDX-License-Identifier: GPL-3.0-or-later
// The machine facts of the bug-report mail: the text rules as tables, and whole
// collections from prepared kernel texts, including sources that cannot be read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "support/SystemInfo.h"

namespace quorvel {
namespace {

// Checks how machine facts are turned into text and how CSystemInfo gathers them. Small tables
// cover the text rules one by one: processor level, memory size, clock speed and the fields of
// kernel and distribution texts. The later tests write such texts to a temporary folder, point a
// SystemSources at them and call Collect before reading the members. FactDump joins those members
// into one line, so a whole collection is compared at once, including the facts that must stay
// empty.
struct LevelCase {
  int architecture;
  int level;
  const char* text;
  friend void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.architecture << "/" << c.level;
  }
};

class ProcessorLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ProcessorLevelTest, TextFollowsTheTable) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(ProcessorLevelText(c.architecture, c.level), c.text)
      << "architecture " << c.architecture << ", level " << c.level;
}

// The answer for an unknown level depends on the architecture: 0 and 3 give an empty text, 1 gives
// "Unknown", and 2 puts the number after the name, so 7 becomes "Alpha7". Architectures outside 0
// to 3 give an empty text even for a level known elsewhere, such as 6.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorLevelTest,
    ::testing::Values(
        LevelCase{0, 3, "Intel 80386"}, LevelCase{0, 4, "Intel 80486"}, LevelCase{0, 5, "Pentium"},
        LevelCase{0, 6, "Pentium (II/Pro)"}, LevelCase{0, 15, ""}, LevelCase{0, 25, ""},
        LevelCase{0, 0, ""}, LevelCase{1, 4, "MIPS R4000"}, LevelCase{1, 3, "Unknown"},
        LevelCase{1, 0, "Unknown"}, LevelCase{2, 21164, "Alpha21164"}, LevelCase{2, 7, "Alpha7"},
        LevelCase{3, 1, "PPC 601"}, LevelCase{3, 3, "PPC 603"}, LevelCase{3, 4, "PPC 604"},
        LevelCase{3, 6, "PPC 603+"}, LevelCase{3, 9, "PPC 604+"}, LevelCase{3, 20, "PPC 620"},
        LevelCase{3, 2, ""}, LevelCase{0xFFFF, 6, ""}, LevelCase{4, 6, ""}, LevelCase{-1, 3, ""}));

struct MachineCase {
  const char* machine;
  const char* cpuinfo;
  const char* levelText;
  // The cpuinfo text spans several lines, so it is left out here and shown in the failure message
  // instead.
  friend void PrintTo(const MachineCase& c, std::ostream* out) {
    *out << c.machine << " " << c.levelText;
  }
};

class MachineLevelTest : public ::testing::TestWithParam<MachineCase> {};

// Runs the chain that a real machine goes through: the machine name gives the architecture, which
// decides how cpuinfo is read for the level, and both together give the text.
TEST_P(MachineLevelTest, LevelIsReadFromCpuinfo) {
  const MachineCase& c = GetParam();
  const int architecture = ArchitectureOf(c.machine);
  EXPECT_EQ(ProcessorLevelText(architecture, ProcessorLevelOf(architecture, c.cpuinfo)),
            c.levelText)
      << c.machine << " with cpuinfo:\n"
      << c.cpuinfo;
}

// The level comes from a different field for each family: "cpu family" for x86, "cpu model" for
// MIPS and Alpha, "cpu" for PowerPC. Suffixes matter there, as 604e gives "PPC 604+". The last
// case has a usable family line but no machine name, and so no text.
INSTANTIATE_TEST_SUITE_P(
    Machines, MachineLevelTest,
    ::testing::Values(MachineCase{"x86_64",
                                  "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n",
                                  "Pentium (II/Pro)"},
                      MachineCase{"i686", "cpu family\t: 5\n", "Pentium"},
                      MachineCase{"x86_64", "vendor_id\t: AuthenticAMD\ncpu family\t: 25\n", ""},
                      MachineCase{"x86_64", "", ""},
                      MachineCase{"mips", "cpu model\t\t: MIPS R4000 V3.0\n", "MIPS R4000"},
                      MachineCase{"mips64", "cpu model\t\t: Cavium Octeon II\n", "Unknown"},
                      MachineCase{"alpha", "cpu model\t\t: EV56\n", "Alpha21164"},
                      MachineCase{"ppc", "cpu\t\t: 604e\n", "PPC 604+"},
                      MachineCase{"ppc", "cpu\t\t: 603ev\n", "PPC 603+"},
                      MachineCase{"ppc", "cpu\t\t: 601\n", "PPC 601"},
                      MachineCase{"ppc64le", "cpu\t\t: POWER9 (raw), altivec supported\n", ""},
                      MachineCase{"aarch64", "CPU implementer\t: 0x41\n", ""},
                      MachineCase{"", "cpu family\t: 6\n", ""}));

struct MemoryCase {
  uint64_t bytes;
  const char* text;
  friend void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.bytes; }
};

class MemorySizeTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemorySizeTest, WholeKilobytesWithoutLeadingBlanks) {
  EXPECT_EQ(MemorySizeText(GetParam().bytes), GetParam().text) << GetParam().bytes << " bytes";
}

// Part kilobytes are cut off, not rounded: 2047 bytes are 1 KB. The largest value is 2^47 - 4096
// bytes, which is 2^37 - 4 = 137438953468 KB. The uint64_t factors keep the products from
// overflowing int.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MemorySizeTest,
    ::testing::Values(MemoryCase{0, "0 KB"}, MemoryCase{1023, "0 KB"}, MemoryCase{1024, "1 KB"},
                      MemoryCase{2047, "1 KB"}, MemoryCase{1024 * 1024, "1024 KB"},
                      MemoryCase{uint64_t{9999999} * 1024, "9999999 KB"},
                      MemoryCase{uint64_t{16318032} * 1024 + 1023, "16318032 KB"},
                      MemoryCase{uint64_t{0x7FFFFFFFF000}, "137438953468 KB"}));

// The number is a percentage and is passed through unchanged; "KB" is simply part of the expected
// text, so a load of 37 percent reads "37 KB".
TEST(MemoryLoadText, PercentWithTheKilobyteUnit) {
  EXPECT_EQ(MemoryLoadText(37), "37 KB");
  EXPECT_EQ(MemoryLoadText(0), "0 KB");
  EXPECT_EQ(MemoryLoadText(100), "100 KB");
}

struct SpeedCase {
  const char* megahertz;
  const char* text;
  friend void PrintTo(const SpeedCase& c, std::ostream* out) { *out << '"' << c.megahertz << '"'; }
};

class CpuSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(CpuSpeedTest, RoundedToWholeMegahertz) {
  EXPECT_EQ(CpuSpeedText(GetParam().megahertz), GetParam().text)
      << "\"" << GetParam().megahertz << "\"";
}

// Speeds are rounded to the nearest whole number, so 2399.998 becomes 2400 and 800.499 becomes
// 800. A unit after the digits is ignored. Text without a number, or a number too large to hold,
// gives an empty result instead of a made-up speed.
INSTANTIATE_TEST_SUITE_P(
    Speeds, CpuSpeedTest,
    ::testing::Values(SpeedCase{"2399.998", "2400 MHz"}, SpeedCase{"2400.000", "2400 MHz"},
                      SpeedCase{"800.499", "800 MHz"}, SpeedCase{"3000", "3000 MHz"},
                      SpeedCase{"1250.000000MHz", "1250 MHz"}, SpeedCase{"", ""},
                      SpeedCase{"fast", ""}, SpeedCase{"99999999999999999999999", ""}));

struct FieldCase {
  const char* text;
  const char* key;
  const char* value;
  friend void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.key << "=" << c.value; }
};

class OsReleaseTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(OsReleaseTest, QuotingIsUndone) {
  EXPECT_EQ(OsReleaseValue(GetParam().text, GetParam().key), GetParam().value)
      << GetParam().key << " in:\n"
      << GetParam().text;
}

// A later line replaces an earlier one, as it would in a shell. The key must match in full, so
// PRETTY_NAME_X does not answer for PRETTY_NAME. A missing end quote still yields the value,
// without the carriage return.
INSTANTIATE_TEST_SUITE_P(
    Values, OsReleaseTest,
    ::testing::Values(
        FieldCase{"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
                  "PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
        FieldCase{"NAME=Fedora\n", "NAME", "Fedora"},
        FieldCase{"NAME='Single & quoted'\n", "NAME", "Single & quoted"},
        FieldCase{"NAME=\"Say \\\"hi\\\" \\$HOME\"\n", "NAME", "Say \"hi\" $HOME"},
        FieldCase{"# NAME=Commented\nNAME=Real\n", "NAME", "Real"},
        FieldCase{"PRETTY_NAME_X=Other\n", "PRETTY_NAME", ""},
        FieldCase{"NAME=First\nNAME=Second\n", "NAME", "Second"},
        FieldCase{"NAME=\"No end\r\n", "NAME", "No end"}, FieldCase{"", "NAME", ""}));

// Here the first match wins, unlike in os-release: cpuinfo repeats its fields for each processor,
// and the first block answers. Asking for "cpu" finds nothing although "cpu family" starts with
// it, and a unit such as kB stays in the value.
TEST(ProcFieldValue, KeyBeforeTheColonIsTrimmed) {
  const char* cpuinfo =
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\ncpu MHz\t\t: 2399.998\n"
      "processor\t: 1\nvendor_id\t: Other\n";
  EXPECT_EQ(ProcFieldValue(cpuinfo, "vendor_id"), "GenuineIntel");
  EXPECT_EQ(ProcFieldValue(cpuinfo, "cpu MHz"), "2399.998");
  EXPECT_EQ(ProcFieldValue(cpuinfo, "cpu"), "");
  EXPECT_EQ(ProcFieldValue("MemTotal:       16318032 kB\n", "MemTotal"), "16318032 kB");
}

// The first value is 128 TiB less one page of 4096 bytes, the second 3 GiB, the third 256 TiB. A
// machine that is not known gives no value, so that callers can leave the fact empty.
TEST(UserAddressSpace, KnownMachines) {
  EXPECT_EQ(UserAddressSpace("x86_64"), std::optional<uint64_t>(0x7FFFFFFFF000));
  EXPECT_EQ(UserAddressSpace("i686"), std::optional<uint64_t>(0xC0000000));
  EXPECT_EQ(UserAddressSpace("aarch64"), std::optional<uint64_t>(uint64_t{1} << 48));
  EXPECT_EQ(UserAddressSpace("sparc"), std::nullopt);
}

// A whole machine described by prepared files.
SystemSources Prepared(const test::TempDir& dir) {
  SystemSources s;
  // The two processors report different speeds; the expected 2400 MHz shows that the first one is
  // used.
  s.cpuinfoPath = dir.Write("cpuinfo",
                            "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\n"
                            "model name\t: Some CPU\ncpu MHz\t\t: 2399.998\n\n"
                            "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu MHz\t\t: 800.000\n");
  // This value is in kilohertz, so 4700000 means 4700 MHz. It differs from the speed in cpuinfo,
  // which lets the tests tell which source was used.
  s.cpufreqPath = dir.Write("cpuinfo_max_freq", "4700000\n");
  s.meminfoPath = dir.Write("meminfo",
                            "MemTotal:       16318032 kB\nMemFree:         1000000 kB\n"
                            "MemAvailable:   10280360 kB\nBuffers:          200000 kB\n");
  // The first path does not exist, so the search has to go on to the second.
  s.osReleasePaths = {dir.path() + "/missing-os-release",
                      dir.Write("os-release",
                                "NAME=\"Debian GNU/Linux\"\n"
                                "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")};
  // Differs on purpose from the two processors listed in cpuinfo, so the result shows that the
  // count comes from this field.
  s.processors = 8;
  s.kernel = KernelFacts{"Linux", "6.1.0-18-amd64",
                         "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)", "x86_64"};
  return s;
}

// Joins twelve facts in a fixed order. An empty fact leaves two bars side by side, so a missing
// value stays visible and does not shift the others unnoticed.
std::string FactDump(const CSystemInfo& i) {
  return i.m_strProcessors + "|" + i.m_strProcessorLevel + "|" + i.m_strCPUManufacturer + "|" +
         i.m_strCPUSpeed + "|" + i.m_strMemoryLoad + "|" + i.m_strTotalPhysical + "|" +
         i.m_strAvailablePhysical + "|" + i.m_strTotalVirtual + "|" + i.m_strOperatingSystem + "|" +
         i.m_strOSVersion + "|" + i.m_strServicePack + "|" + i.m_strBuild;
}

TEST(CSystemInfo, CollectsEveryFactFromItsSource) {
  test::TempDir dir;
  CSystemInfo info(Prepared(dir));
  EXPECT_TRUE(info.Collect());
  // Load: (16318032 - 10280360) / 16318032 = 37 %.
  EXPECT_EQ(FactDump(info),
            "8|Pentium (II/Pro)|GenuineIntel|2400 MHz|37 KB|16318032 KB|10280360 KB|"
            "137438953468 KB|Debian GNU/Linux 12 (bookworm)|6.1.0-18-amd64||"
            "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
}

TEST(CSystemInfo, FallbacksWhereAFactHasAnotherSource) {
  test::TempDir dir;
  SystemSources s = Prepared(dir);
  // This text has neither a vendor nor a speed: the manufacturer stays empty, and the speed falls
  // back to the maximum frequency, 4700 MHz.
  s.cpuinfoPath = dir.Write("cpuinfo-arm", "processor\t: 0\nCPU implementer\t: 0x41\n");
  // Without MemAvailable the available memory is MemFree + Buffers + Cached = 400 kB, which makes
  // the load (1000 - 400) / 1000 = 60 percent.
  s.meminfoPath = dir.Write("meminfo-old",
                            "MemTotal: 1000 kB\nMemFree: 100 kB\n"
                            "Buffers: 100 kB\nCached: 200 kB\n");
  s.osReleasePaths = {dir.Write("os-release-name-only", "NAME=Minimal\n")};
  // A limit of 4 GiB, far below the address space of aarch64, must be the one reported: 4194304
  // KB.
  s.addressSpaceLimit = uint64_t{4096} * 1024 * 1024;
  s.kernel->machine = "aarch64";
  CSystemInfo info(s);
  info.Collect();
  EXPECT_EQ(FactDump(info),
            "8|||4700 MHz|60 KB|1000 KB|400 KB|4194304 KB|Minimal|6.1.0-18-amd64||"
            "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)");
}

TEST(CSystemInfo, UnreadableSourcesGiveEmptyFacts) {
  test::TempDir dir;
  ::mkdir((dir.path() + "/a-folder").c_str(), 0700);
  // The processor count and the kernel facts are left unset, so those sources give no answer
  // either.
  SystemSources s;
  s.cpuinfoPath = dir.path() + "/a-folder";  // not a regular file
  s.cpufreqPath = "/dev/null";               // not a regular file either
  s.meminfoPath = dir.path() + "/missing";
  s.osReleasePaths = {dir.path() + "/missing", ""};
  CSystemInfo info(s);
  info.Collect();
  // Eight empty facts come before the operating system, which alone has a text of its own for the
  // case that nothing is known.
  EXPECT_EQ(FactDump(info), "||||||||Not able to get OS information|||");

  // uname answered, the distribution's file did not: the kernel's name stands in.
  s.kernel = KernelFacts{"Linux", "6.1.0", "#1 SMP", "riscv64"};
  // The changed sources go into a new object, so no fact of the first collection can remain. The
  // machine riscv64 has no known address space, and total virtual memory stays empty.
  CSystemInfo withKernel(s);
  withKernel.Collect();
  EXPECT_EQ(FactDump(withKernel), "||||||||Linux|6.1.0||#1 SMP");
}

TEST(CSystemInfo, ThisMachineAnswers) {
  // Built without prepared sources, so it reads the machine that runs the test. The checks are
  // therefore limited to what does not depend on its hardware, and the dump shows what was found
  // when one fails.
  CSystemInfo info;
  info.Collect();
  EXPECT_FALSE(info.m_strProcessors.empty());
  EXPECT_FALSE(info.m_strOperatingSystem.empty());
  EXPECT_FALSE(info.m_strOSVersion.empty()) << FactDump(info);
  EXPECT_NE(info.m_strTotalPhysical.find(" KB"), std::string::npos) << FactDump(info);
  EXPECT_TRUE(info.m_strServicePack.empty()) << FactDump(info);
}

}  // namespace
}  // namespace quorvel
