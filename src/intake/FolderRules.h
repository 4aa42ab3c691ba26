// SPDX-License-Identifier: GPL-3.0-or-later
// The folder browser's check of a typed folder: the form of an absolute path, the rules
// for one folder name, and the creation of every missing level after the user agrees.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kFolderBrowserCaption = "Directory...";
inline constexpr std::string_view kFolderBrowserPrompt = "Please choose your directory...";
inline constexpr std::string_view kFolderInvalidMessage =
    "The folder:\n\n%s\n\nis invalid. Please reenter.";
inline constexpr std::string_view kFolderCreateQuestion =
    "The folder:\n\n%s\n\ndoes not exist. Do you want the folder to be created?";
inline constexpr std::string_view kFolderCannotCreateMessage =
    "The folder:\n\n%s\n\ncan not be created. Please double check.";

enum FolderCheck : int { kFolderGood = 0, kFolderWrongForm = 1, kFolderNotCreated = 2 };

// One folder name: not empty, no tab, space or "." at either end, none of \"*/:<>?\\|.
bool IsValidFolderName(std::string_view name);

// An absolute path: "/" alone, or "/" followed by valid names separated by single "/"
// and no "/" at the end. With `checkOnly` cleared, each missing level is made on the way
// down; kFolderNotCreated as soon as one cannot be (the levels made so far stay).
int CheckFolderPath(std::string_view path, bool checkOnly);

// A message text with the path in place of its %s.
std::string FolderMessage(std::string_view format, std::string_view path);

// What the check on OK shows: a warning (OK button) and the creation question.
struct FolderPrompts {
  std::function<void(const std::string& text)> warn;
  std::function<bool(const std::string& text)> askYesNo;
};

// The check on OK: 0 the folder exists (a file of that name counts) or was made, -1 the
// user declined to make it, 1 wrong form, 2 it could not be made.
int ValidateFolder(const std::string& path, const FolderPrompts& prompts);

}  // namespace quorvel
