// SPDX-License-Identifier: GPL-3.0-or-later
// "Email Bug/Suggestion/Comments": a new mail to the support mailbox whose body carries
// the product version and this machine's facts, handed to the desktop as a mailto: address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/MakerInfo.h"
#include "support/SystemInfo.h"

namespace quorvel {

class Shell;

// The version the mail names ("1.05").
std::string_view ProductVersion();

// Percent-encodes every byte but letters, digits and "-._~", so that no value can end
// the address, its query or a header ("&", "#", "?", "%", blanks, bytes above 127).
std::string PercentEncode(std::string_view value);

// The whole "mailto:" address for these facts; every fact and the mailbox are
// percent-encoded, the fixed texts stand as they are.
std::string BugReportAddress(std::string_view mailbox, std::string_view version,
                             const CSystemInfo& facts);

class BugReportMail {
 public:
  // `mailbox`: where reports go, our own support mailbox unless set otherwise.
  explicit BugReportMail(Shell& shell, std::string mailbox = std::string(kSupportMailbox));

  const std::string& Mailbox() const { return mailbox_; }
  void SetMailbox(std::string mailbox) { mailbox_ = std::move(mailbox); }
  // Where the facts are read from; the real machine by default.
  void SetSources(SystemSources sources) { sources_ = std::move(sources); }

  // Gathers the facts and asks the desktop to open the address; a failure to open it is
  // not reported.
  void OnEmailBugReport();

 private:
  Shell& shell_;
  std::string mailbox_;
  std::optional<SystemSources> sources_;
};

}  // namespace quorvel
