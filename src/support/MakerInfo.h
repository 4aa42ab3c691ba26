// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's addresses, in one place.
#pragma once

#include <string_view>

#include "support/Version.h"

namespace quorvel {

// Fixed texts that name the program and its maker and say where to reach them; the title and
// version line join QUORVEL_VERSION by literal concatenation, so that macro must be a string
// literal.
inline constexpr std::string_view kProgramTitle =
    "Quorvel v" QUORVEL_VERSION " -= By Brindlecote =-";
inline constexpr std::string_view kProgramVersionLine = "Quorvel v" QUORVEL_VERSION;
inline constexpr std::string_view kMakerLine = "Made by Brindlecote Software";
inline constexpr std::string_view kMakerWebSite = "https://www.brindlecote.example/quorvel/";
inline constexpr std::string_view kSupportMailbox = "quorvel-support@brindlecote.example";

}  // namespace quorvel
