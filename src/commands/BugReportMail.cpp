// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/BugReportMail.h"

#include <cstdio>
#include <vector>

#include "platform/Host.h"

namespace quorvel {

namespace {

// The version follows the program's name in its version line ("Quorvel v1.05").
constexpr std::string_view kVersionLinePrefix = "Quorvel v";
// ProductVersion cuts the prefix off by length alone, so a version line that starts differently
// must not build.
static_assert(kProgramVersionLine.substr(0, kVersionLinePrefix.size()) == kVersionLinePrefix);

// A printf format: each %%0d comes out as %0d, an encoded carriage return. It takes 13 pairs of
// label and value, in the order of `lines` in BugReportAddress.
constexpr const char* kBodyFormat =
    "%%0dQuorvel%%0d%%0d%s : %s%%0d%%0d%s : %s%%0d%s : %s%%0d%s : %s%%0d%s : "
    "%s%%0d%%0d%s : %s%%0d%s : %s%%0d%s : %s%%0d%s : %s%%0d%%0d%s : %s%%0d%s : %s%%0d%s "
    ": %s%%0d%s : %s%%0d";

// Appended as it stands and never used as a format, so its percent signs are single.
constexpr std::string_view kAddressMiddle =
    "?subject=Quorvel&body=%0d%0d%0d%0d-----------------------------------%0d";

}  // namespace

std::string_view ProductVersion() { return kProgramVersionLine.substr(kVersionLinePrefix.size()); }

std::string PercentEncode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // A plain char may be signed; a byte above 127 would then shift to a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      // High half first: "&" is 0x26 and becomes %26.
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string BugReportAddress(std::string_view mailbox, std::string_view version,
                             const CSystemInfo& facts) {
  // The order is that of kBodyFormat, whose blank lines group the entries; moving one here moves
  // it to another group. The values are encoded before formatting, and their percent signs are
  // harmless there because they arrive as arguments.
  const std::vector<std::pair<const char*, std::string>> lines{
      {"Product Version", PercentEncode(version)},
      {"Processors", PercentEncode(facts.m_strProcessors)},
      {"Processor Level", PercentEncode(facts.m_strProcessorLevel)},
      {"CPU Manufacturer", PercentEncode(facts.m_strCPUManufacturer)},
      {"CPU Speed", PercentEncode(facts.m_strCPUSpeed)},
      {"Application Memory Used", PercentEncode(facts.m_strMemoryLoad)},
      {"Total Physical Memory", PercentEncode(facts.m_strTotalPhysical)},
      {"Physical Memory Available", PercentEncode(facts.m_strAvailablePhysical)},
      {"Total Virtual Memory", PercentEncode(facts.m_strTotalVirtual)},
      {"Operating System", PercentEncode(facts.m_strOperatingSystem)},
      {"OS Version", PercentEncode(facts.m_strOSVersion)},
      {"Service Pack", PercentEncode(facts.m_strServicePack)},
      {"Build", PercentEncode(facts.m_strBuild)},
  };
  // Run twice with the same arguments: first without a buffer to learn the length, then to fill
  // the text.
  auto body = [&](char* buffer, size_t size) {
    return std::snprintf(
        buffer, size, kBodyFormat, lines[0].first, lines[0].second.c_str(), lines[1].first,
        lines[1].second.c_str(), lines[2].first, lines[2].second.c_str(), lines[3].first,
        lines[3].second.c_str(), lines[4].first, lines[4].second.c_str(), lines[5].first,
        lines[5].second.c_str(), lines[6].first, lines[6].second.c_str(), lines[7].first,
        lines[7].second.c_str(), lines[8].first, lines[8].second.c_str(), lines[9].first,
        lines[9].second.c_str(), lines[10].first, lines[10].second.c_str(), lines[11].first,
        lines[11].second.c_str(), lines[12].first, lines[12].second.c_str());
  };
  const int length = body(nullptr, 0);
  // A negative length is a formatting failure; the text then stays empty and the address goes out
  // without the facts.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for snprintf's terminator, which lands on the null the string already keeps
  // after its last character.
  if (length > 0) body(text.data(), text.size() + 1);
  // The mailbox keeps its "@"; anything else that could end the address is encoded.
  std::string address = PercentEncode(mailbox);
  // Only a real "@" is restored: a "%40" typed in the mailbox was encoded to "%2540", which does
  // not contain "%40".
  for (size_t at = address.find("%40"); at != std::string::npos; at = address.find("%40", at)) {
    address.replace(at, 3, "@");
  }
  return "mailto:" + address + std::string(kAddressMiddle) + text;
}

BugReportMail::BugReportMail(Shell& shell, std::string mailbox)
    : shell_(shell), mailbox_(std::move(mailbox)) {}

void BugReportMail::OnEmailBugReport() {
  // Sources set by SetSources are copied, so they serve for later reports too.
  CSystemInfo info(sources_ ? *sources_ : SystemSources::ThisMachine());
  info.Collect();
  shell_.ShellOpen(BugReportAddress(mailbox_, ProductVersion(), info));
}

}  // namespace quorvel
