// SPDX-License-Identifier: GPL-3.0-or-later
// Facts about this machine for the bug-report mail: processor, memory and operating
// system, read from the kernel's own texts; a source that cannot be read leaves its facts empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Processor families as the processor-level table names them.
enum ProcessorArchitecture : int {
  kArchitectureIntel = 0,
  kArchitectureMips = 1,
  kArchitectureAlpha = 2,
  kArchitecturePowerPc = 3,
  kArchitectureUnknown = 0xFFFF,
};

// What uname reports.
struct KernelFacts {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-18-amd64"
  std::string version;  // "#1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 (2024-02-01)"
  std::string machine;  // "x86_64"
};

// Where the facts come from. ThisMachine() names the real places; tests give their own
// files and values.
struct SystemSources {
  std::string cpuinfoPath;
  std::string cpufreqPath;  // the first processor's highest clock, in kHz
  std::string meminfoPath;
  std::vector<std::string> osReleasePaths;    // the first one that can be read counts
  long processors = 0;                        // 0: unknown
  std::optional<KernelFacts> kernel;          // nothing: uname failed
  std::optional<uint64_t> addressSpaceLimit;  // the process's limit, when it has one

  static SystemSources ThisMachine();
};

// The processor-level table: architecture and level to text.
std::string ProcessorLevelText(int architecture, int level);
// uname's machine name to a family of the table.
int ArchitectureOf(std::string_view machine);
// The level the table is indexed with, read from /proc/cpuinfo for that family.
int ProcessorLevelOf(int architecture, std::string_view cpuinfo);
// A memory size: whole kilobytes, then " KB", no blank in front ("%7.0f", trimmed).
std::string MemorySizeText(uint64_t bytes);
// The memory load (percent in use) with its historical unit: "%d KB".
std::string MemoryLoadText(int percent);
// The value of the first "key : value" line of a /proc text whose key matches; empty if none.
std::string ProcFieldValue(std::string_view text, std::string_view key);
// The value of KEY=value in an os-release text, with its quoting undone; empty if none.
std::string OsReleaseValue(std::string_view text, std::string_view key);
// The size of the user address space of a process on this kind of machine, if known.
std::optional<uint64_t> UserAddressSpace(std::string_view machine);
// "%d MHz" from a clock given in MHz (as text, possibly with a fraction), rounded.
std::string CpuSpeedText(std::string_view megahertz);

class CSystemInfo {
 public:
  explicit CSystemInfo(SystemSources sources = SystemSources::ThisMachine());

  // CollectProcessor, CollectMemory and CollectOperatingSystem, in this order.
  bool Collect();
  void CollectProcessor();
  void CollectMemory();
  void CollectOperatingSystem();

  std::string m_strProcessors;
  std::string m_strProcessorLevel;
  std::string m_strCPUManufacturer;
  std::string m_strCPUSpeed;
  std::string m_strMemoryLoad;
  std::string m_strTotalPhysical;
  std::string m_strAvailablePhysical;
  std::string m_strTotalVirtual;
  std::string m_strOperatingSystem;
  std::string m_strOSVersion;
  std::string m_strServicePack;
  std::string m_strBuild;

 private:
  SystemSources sources_;
};

}  // namespace quorvel
