// SPDX-License-Identifier: GPL-3.0-or-later
// The help topics' table of contents ("contents.txt" in the help folder): which topic
// file answers which help context number, and the titles in reading order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// A help request names the window it comes from: this base plus the window's dialog id.
inline constexpr int kHelpContextBase = 0x20000;
inline constexpr int kDialogAbout = 100;
inline constexpr int kDialogMain = 102;
inline constexpr int kDialogProcessing = 131;
inline constexpr int kDialogScan = 132;
inline constexpr int kDialogOptions = 139;
inline constexpr int kDialogSummary = 140;
constexpr int HelpContextOf(int dialogId) { return kHelpContextBase + dialogId; }

inline constexpr std::string_view kHelpContentsFile = "contents.txt";

struct HelpTopic {
  int context = 0;   // 0: reached from the contents only
  std::string file;  // a plain file name inside the help folder
  std::string title;
};

// Lines "context file title..." ("-" for no context); blank lines and lines starting
// with "#" are passed over, and so is a line whose file is not a plain name.
std::vector<HelpTopic> ParseHelpContents(std::string_view text);

// The topic for a context number, or nullptr.
const HelpTopic* TopicForContext(const std::vector<HelpTopic>& topics, int context);

}  // namespace quorvel
