// The maker's addresses, in one place.
#pragma once

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kProgramTitle = "Quorvel v1.05 -= By Brindlecote =-";
inline constexpr std::string_view kProgramVersionLine = "Quorvel v1.05";
inline constexpr std::string_view kMakerLine = "Made by Brindlecote Software";
inline constexpr std::string_view kMakerWebSite = "https://www.brindlecote.example/quorvel/";
inline constexpr std::string_view kSupportMailbox = "quorvel-support@brindlecote.example";

}  // namespace quorvel
