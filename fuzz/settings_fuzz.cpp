// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the settings file reader: any bytes as setup.ini are read, every
// option either keeps its default or is moved away from it, and the settings as written
// read back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "io/Settings.h"

namespace {

bool Same(const quorvel::Settings& a, const quorvel::Settings& b) {
  return a.m_bValidate == b.m_bValidate && a.m_strAcrobatPath == b.m_strAcrobatPath &&
         a.m_bAutoRemove == b.m_bAutoRemove && a.m_bAutoClearBulk == b.m_bAutoClearBulk &&
         a.m_bReadSizes == b.m_bReadSizes && a.m_bCheckColour == b.m_bCheckColour &&
         a.m_bRememberCounts == b.m_bRememberCounts;
}

bool Flag(int value) { return value == 0 || value == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const quorvel::fuzz::InputFile file("setup");
  file.Write(std::string_view(reinterpret_cast<const char*>(data), size));
  quorvel::Settings read;
  FUZZ_REQUIRE(read.ReadSettings(file.Path()) == 0);
  FUZZ_REQUIRE(Flag(read.m_bValidate) && Flag(read.m_bAutoRemove) && Flag(read.m_bAutoClearBulk) &&
               Flag(read.m_bReadSizes) && Flag(read.m_bCheckColour) &&
               Flag(read.m_bRememberCounts));

  file.Write(read.Serialize());
  quorvel::Settings again;
  FUZZ_REQUIRE(again.ReadSettings(file.Path()) == 0);
  FUZZ_REQUIRE(Same(again, read));
  return 0;
}
