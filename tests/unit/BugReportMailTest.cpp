// SPDX-License-Identifier: GPL-3.0-or-later
// The bug-report address: its exact text for fixed facts, the layout the mail program
// shows, values that cannot cut the address, and the command through the Host.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "commands/BugReportMail.h"

namespace quorvel {
namespace {

// Checks how the bug-report mailto address is built, first as plain text and then as handed to the
// Host by BugReportMail. A fixed CSystemInfo, whose values hold the characters that could break an
// address, feeds the exact-text, layout and mailbox tests. BodyLines undoes the encoding with
// PercentDecode so that the body can be compared line by line. The last two tests run
// OnEmailBugReport() against a ScriptedHost and read the address back from its opened list.
CSystemInfo FixedFacts() {
  // The fields are assigned directly, with no call to Collect(), so the texts below do not depend
  // on the machine running the test.
  CSystemInfo info(SystemSources{});
  info.m_strProcessors = "4";
  info.m_strProcessorLevel = "Pentium (II/Pro)";
  info.m_strCPUManufacturer = "Tom & Jerry #1";
  info.m_strCPUSpeed = "2400 MHz";
  info.m_strMemoryLoad = "37 KB";
  info.m_strTotalPhysical = "16318032 KB";
  info.m_strAvailablePhysical = "10280360 KB";
  info.m_strTotalVirtual = "137438953468 KB";
  info.m_strOperatingSystem = "Caf\xe9 OS";  // a byte that is not ASCII (nor UTF-8)
  info.m_strOSVersion = "6.1.0-18-amd64";
  // An empty value must still leave its label and line break in the body: "Service Pack : %0d".
  info.m_strServicePack = "";
  info.m_strBuild = "#1 SMP 50%?a=b";
  return info;
}

TEST(BugReportAddress, ExactTextForFixedFacts) {
  // Only the values are percent-encoded. The labels keep their plain spaces, so "Processor Level :
  // " stands as it is while "Pentium (II/Pro)" becomes "Pentium%20%28II%2FPro%29".
  EXPECT_EQ(BugReportAddress("support@example.test", "1.05", FixedFacts()),
            "mailto:support@example.test?subject=Quorvel&body=%0d%0d%0d%0d"
            "-----------------------------------%0d%0dQuorvel%0d%0d"
            "Product Version : 1.05%0d%0d"
            "Processors : 4%0d"
            "Processor Level : Pentium%20%28II%2FPro%29%0d"
            "CPU Manufacturer : Tom%20%26%20Jerry%20%231%0d"
            "CPU Speed : 2400%20MHz%0d%0d"
            "Application Memory Used : 37%20KB%0d"
            "Total Physical Memory : 16318032%20KB%0d"
            "Physical Memory Available : 10280360%20KB%0d"
            "Total Virtual Memory : 137438953468%20KB%0d%0d"
            "Operating System : Caf%E9%20OS%0d"
            "OS Version : 6.1.0-18-amd64%0d"
            "Service Pack : %0d"
            "Build : %231%20SMP%2050%25%3Fa%3Db%0d");
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound lets an escape at the very end through: for "%29" the size is 3 and i + 2 is 2. A
    // '%' with fewer than two characters after it is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      // Base 16 turns "E9" into 233, which the cast stores as the single byte \xe9. Two characters
      // that are not hex digits would make std::stoi throw.
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The body as the mail program shows it: "%0d" ends a line, the rest is decoded.
std::vector<std::string> BodyLines(const std::string& address) {
  const size_t body = address.find("&body=");
  std::vector<std::string> lines;
  std::string_view rest = std::string_view(address).substr(body + 6);
  // Splitting comes before decoding, and the search is case-sensitive: a carriage return inside a
  // value is encoded as "%0D" and so does not end a line here.
  for (size_t cut = rest.find("%0d"); cut != std::string_view::npos; cut = rest.find("%0d")) {
    lines.push_back(PercentDecode(rest.substr(0, cut)));
    rest.remove_prefix(cut + 3);
  }
  // What follows the last break is a line too, so a body ending in "%0d" gives a final empty
  // string.
  lines.push_back(PercentDecode(rest));
  return lines;
}

TEST(BugReportAddress, MailShowsTheLayoutLineByLine) {
  const std::string address = BugReportAddress("support@example.test", "1.05", FixedFacts());
  // Nothing but the fixed texts can start the query or a new field.
  EXPECT_EQ(address.find('#'), std::string::npos) << address;
  EXPECT_EQ(address.find('&'), address.find("&body=")) << address;
  // Searching from the end shows that the '?' in the build text "50%?a=b" was encoded, since a raw
  // one would be found first.
  EXPECT_EQ(address.rfind('?'), address.find("?subject=")) << address;
  const std::vector<std::string> expected{
      "",
      "",
      "",
      "",
      std::string(35, '-'),
      "",
      "Quorvel",
      "",
      "Product Version : 1.05",
      "",
      "Processors : 4",
      "Processor Level : Pentium (II/Pro)",
      "CPU Manufacturer : Tom & Jerry #1",
      "CPU Speed : 2400 MHz",
      "",
      "Application Memory Used : 37 KB",
      "Total Physical Memory : 16318032 KB",
      "Physical Memory Available : 10280360 KB",
      "Total Virtual Memory : 137438953468 KB",
      "",
      "Operating System : Caf\xe9 OS",
      "OS Version : 6.1.0-18-amd64",
      "Service Pack : ",
      "Build : #1 SMP 50%?a=b",
      "",  // the body ends with a line break
  };
  EXPECT_EQ(BodyLines(address), expected);
}

struct EncodeCase {
  const char* value;
  const char* encoded;
  // GoogleTest finds this by argument-dependent lookup and prints the encoded form, which stays
  // ASCII even for the case with raw high bytes.
  friend void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.encoded; }
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PercentEncodeTest, OnlyUnreservedBytesStay) {
  EXPECT_EQ(PercentEncode(GetParam().value), GetParam().encoded)
      << "\"" << GetParam().value << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Values, PercentEncodeTest,
    ::testing::Values(EncodeCase{"", ""}, EncodeCase{"AZaz09-._~", "AZaz09-._~"},
                      EncodeCase{"a b", "a%20b"}, EncodeCase{"&#?=+%/", "%26%23%3F%3D%2B%25%2F"},
                      EncodeCase{"\r\n", "%0D%0A"}, EncodeCase{"\xc3\xa9\xff", "%C3%A9%FF"}));

TEST(BugReportAddress, MailboxKeepsItsAtSignAndNothingElseThatCouldCutIt) {
  const std::string address = BugReportAddress("a+b?x@example.test", "1.05", FixedFacts());
  // The '+' and '?' of the mailbox are encoded, while the '@' stays.
  EXPECT_EQ(address.substr(0, address.find("?subject=")), "mailto:a%2Bb%3Fx@example.test");
}

TEST(BugReportMail, OpensTheAddressThroughTheShell) {
  test::ScriptedHost host;
  BugReportMail mail(host);
  EXPECT_EQ(mail.Mailbox(), kSupportMailbox);
  EXPECT_EQ(ProductVersion(), "1.05");

  test::TempDir dir;
  SystemSources sources;
  sources.cpuinfoPath = dir.Write("cpuinfo", "vendor_id\t: GenuineIntel\ncpu MHz\t: 1000\n");
  sources.processors = 2;
  // Sources and mailbox must be set before OnEmailBugReport(), which builds the address from them.
  mail.SetSources(sources);
  mail.SetMailbox("bugs@example.test");
  host.shellOpenSucceeds = false;  // no mail program: nothing is reported
  mail.OnEmailBugReport();
  CSystemInfo expected(sources);
  expected.Collect();
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0], BugReportAddress("bugs@example.test", "1.05", expected));
  // The expected address above is itself filled by Collect(), so this literal text separately ties
  // the cpuinfo entries to their lines.
  EXPECT_NE(host.opened[0].find("CPU Manufacturer : GenuineIntel%0dCPU Speed : 1000%20MHz%0d"),
            std::string::npos)
      << host.opened[0];
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.notices.empty());
}

TEST(BugReportMail, ThisMachinesFactsReachTheAddress) {
  test::ScriptedHost host;
  BugReportMail mail(host);
  mail.OnEmailBugReport();
  ASSERT_EQ(host.opened.size(), 1u);
  const std::vector<std::string> lines = BodyLines(host.opened[0]);
  // Stops the test before the fixed indexes 10 and 20 are used on a shorter list.
  ASSERT_EQ(lines.size(), 25u) << host.opened[0];
  // rfind with position 0 can match only at the start, so a result of 0 means the address has this
  // prefix.
  EXPECT_EQ(
      host.opened[0].rfind("mailto:" + std::string(kSupportMailbox) + "?subject=Quorvel&body=", 0),
      0u)
      << host.opened[0];
  EXPECT_NE(lines[10], "Processors : ") << host.opened[0];
  EXPECT_NE(lines[20], "Operating System : ") << host.opened[0];
}

}  // namespace
}  // namespace quorvel
