// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SystemInfo.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>

#include "support/UniqueFd.h"

namespace quorvel {

namespace {

// /proc/cpuinfo of a machine with hundreds of processors stays well below this; the
// facts we need stand near the top anyway.
constexpr size_t kSourceLimit = 1 << 20;

// A kernel or distribution text, whole up to the limit; empty when it is not a regular
// file or cannot be read. /proc files are regular files that report size 0.
std::string ReadSourceText(const std::string& path) {
  if (path.empty()) return {};
  // O_NONBLOCK keeps the open from waiting on a FIFO, which the file type check then turns away.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::string text;
  char buffer[8192];
  // The limit is tested between reads, so the text can pass it by less than one buffer.
  while (text.size() < kSourceLimit) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A failed read drops what was gathered so far, so half a text is never taken for the whole.
    if (n < 0) return {};
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `line` for each line of `text` (without its line end) until it returns false.
template <typename F>
void ForEachLine(std::string_view text, F line) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a further line end `end` is npos and substr gives all that is left, so a last line
    // with no line end is visited too.
    if (!line(text.substr(0, end))) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

// Leading decimal digits; nothing when there are none or they overflow.
std::optional<uint64_t> LeadingNumber(std::string_view text) {
  text = Trim(text);
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tested before the multiplication, which would wrap silently. For 18446744073709551616 the
    // last digit is 6, the bound is 1844674407370955160 and the value so far ends in 161, so there
    // is no number.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  return value;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of `text`, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

std::string Decimal(long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", value);
  return buffer;
}

// A "key : value" number of /proc/meminfo in kilobytes, as bytes.
std::optional<uint64_t> MeminfoBytes(std::string_view meminfo, std::string_view key) {
  // The unit after the number is ignored: "16384 kB" gives 16384 here and 16777216 bytes below.
  const std::optional<uint64_t> kilobytes = LeadingNumber(ProcFieldValue(meminfo, key));
  // A larger number would wrap when multiplied by 1024.
  if (!kilobytes || *kilobytes > UINT64_MAX / 1024) return std::nullopt;
  return *kilobytes * 1024;
}

}  // namespace

// An empty text means the level has no name here, as with an Intel family of 15; MIPS says
// "Unknown" instead. For Alpha the level is the chip number itself, so 21264 gives "Alpha21264".
std::string ProcessorLevelText(int architecture, int level) {
  switch (architecture) {
    case kArchitectureIntel:
      switch (level) {
        case 3: return "Intel 80386";
        case 4: return "Intel 80486";
        case 5: return "Pentium";
        case 6: return "Pentium (II/Pro)";
        default: return {};
      }
    case kArchitectureMips: return level == 4 ? "MIPS R4000" : "Unknown";
    case kArchitectureAlpha: return "Alpha" + Decimal(level);
    case kArchitecturePowerPc:
      switch (level) {
        case 1: return "PPC 601";
        case 3: return "PPC 603";
        case 4: return "PPC 604";
        case 6: return "PPC 603+";
        case 9: return "PPC 604+";
        case 20: return "PPC 620";
        default: return {};
      }
    default: return {};
  }
}

int ArchitectureOf(std::string_view machine) {
  if (machine == "x86_64" || machine == "i386" || machine == "i486" || machine == "i586" ||
      machine == "i686") {
    return kArchitectureIntel;
  }
  if (StartsWith(machine, "mips")) return kArchitectureMips;
  if (StartsWith(machine, "alpha")) return kArchitectureAlpha;
  // Prefixes take in the variants as well, such as ppc64 and ppc64le.
  if (StartsWith(machine, "ppc") || StartsWith(machine, "powerpc")) return kArchitecturePowerPc;
  return kArchitectureUnknown;
}

int ProcessorLevelOf(int architecture, std::string_view cpuinfo) {
  switch (architecture) {
    case kArchitectureIntel: {
      const std::optional<uint64_t> family = LeadingNumber(ProcFieldValue(cpuinfo, "cpu family"));
      // The bound keeps the cast within an int; a missing or absurd family becomes 0.
      return family && *family < 100000 ? static_cast<int>(*family) : 0;
    }
    case kArchitectureMips:
      // The name counts anywhere in the model text, not only at its start as in the two cases
      // below.
      return ProcFieldValue(cpuinfo, "cpu model").find("R4000") != std::string::npos ? 4 : 0;
    case kArchitectureAlpha: {
      // The chip numbers by which the processor generations are known.
      const std::string model = ProcFieldValue(cpuinfo, "cpu model");
      const std::pair<const char*, int> chips[] = {
          {"EV4", 21064}, {"EV5", 21164}, {"EV6", 21264}, {"EV7", 21364}};
      for (const auto& [prefix, level] : chips) {
        if (StartsWith(model, prefix)) return level;
      }
      return 0;
    }
    case kArchitecturePowerPc: {
      const std::string cpu = ProcFieldValue(cpuinfo, "cpu");
      // The order matters because the first prefix that fits wins: "603e" must come before "603",
      // or a 603e would get level 3 instead of 6. "603ev" already stops at the "603e" entry, with
      // the same level.
      const std::pair<const char*, int> chips[] = {
          {"603e", 6}, {"603ev", 6}, {"603r", 6}, {"604e", 9}, {"604ev", 9},
          {"604r", 9}, {"601", 1},   {"603", 3},  {"604", 4},  {"620", 20}};
      for (const auto& [prefix, level] : chips) {
        if (StartsWith(cpu, prefix)) return level;
      }
      return 0;
    }
    default: return 0;
  }
}

std::string MemorySizeText(uint64_t bytes) {
  char buffer[64];
  // The division drops a partial kilobyte, so 1536 bytes give "1 KB". The padding to seven places
  // is taken off again below.
  std::snprintf(buffer, sizeof buffer, "%7.0f", static_cast<double>(bytes / 1024));
  std::string text = buffer;
  // At least one digit is always there, so a position is always found.
  text.erase(0, text.find_first_not_of(' '));
  return text + " KB";
}

std::string MemoryLoadText(int percent) { return Decimal(percent) + " KB"; }

std::string ProcFieldValue(std::string_view text, std::string_view key) {
  std::string value;
  ForEachLine(text, [&](std::string_view line) {
    const size_t colon = line.find(':');
    // The whole trimmed key has to match, so "cpu" does not find "cpu MHz" or "cpu family". The
    // first match ends the walk, which makes the first processor listed in cpuinfo speak for all
    // of them.
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != key) return true;
    value = std::string(Trim(line.substr(colon + 1)));
    return false;
  });
  return value;
}

std::string OsReleaseValue(std::string_view text, std::string_view key) {
  std::string value;
  ForEachLine(text, [&](std::string_view line) {
    line = Trim(line);
    const size_t equals = line.find('=');
    // The key must stand directly before the equals sign and match in full, so "NAME" does not
    // pick up PRETTY_NAME.
    if (line.empty() || line.front() == '#' || equals == std::string_view::npos ||
        line.substr(0, equals) != key) {
      return true;
    }
    // Shell quoting as os-release allows it; a later assignment wins, as in a shell.
    const std::string_view raw = line.substr(equals + 1);
    value.clear();
    // Holds the quote character now open, or 0 outside quotes. The other kind is plain text while
    // one is open, so "it's" in double quotes keeps its apostrophe.
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
      const char c = raw[i];
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (quote != '\'' && c == '\\' && i + 1 < raw.size()) {
        // Takes the character after the backslash as it stands, so an escaped quote neither opens
        // nor closes anything. Inside single quotes, or as the very last character, a backslash is
        // kept as plain text.
        value.push_back(raw[++i]);
      } else {
        value.push_back(c);
      }
    }
    // Goes on to the last line, unlike ProcFieldValue, because a later assignment may still
    // replace this one.
    return true;
  });
  return value;
}

std::optional<uint64_t> UserAddressSpace(std::string_view machine) {
  if (machine == "x86_64") return uint64_t{0x7FFFFFFFF000};  // 47 bits less the guard page
  if (machine == "aarch64") return uint64_t{1} << 48;
  if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686") {
    return uint64_t{0xC0000000};  // the usual 3 GB / 1 GB split
  }
  return std::nullopt;
}

std::string CpuSpeedText(std::string_view megahertz) {
  megahertz = Trim(megahertz);
  std::optional<uint64_t> whole = LeadingNumber(megahertz);
  // The bound also leaves room for the rounding step and the cast below.
  if (!whole || *whole > 1000000000) return {};
  // Read by hand: the user's locale may write decimals with a comma.
  const size_t point = megahertz.find_first_not_of("0123456789");
  // The first decimal alone decides the rounding: 2399.5 gives 2400 MHz, and 2399.49 gives 2399
  // MHz. A point with nothing after it changes nothing.
  if (point != std::string_view::npos && megahertz[point] == '.' && point + 1 < megahertz.size() &&
      megahertz[point + 1] >= '5' && megahertz[point + 1] <= '9') {
    ++*whole;
  }
  return Decimal(static_cast<long long>(*whole)) + " MHz";
}

SystemSources SystemSources::ThisMachine() {
  SystemSources sources;
  sources.cpuinfoPath = "/proc/cpuinfo";
  sources.cpufreqPath = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";
  sources.meminfoPath = "/proc/meminfo";
  sources.osReleasePaths = {"/etc/os-release", "/usr/lib/os-release"};
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 when it cannot tell; 0 then leaves the processor count empty in
  // CollectProcessor.
  sources.processors = online > 0 ? online : 0;
  struct utsname names {};
  // When uname fails `kernel` stays unset, and each reader of it has to check before use.
  if (::uname(&names) == 0) {
    sources.kernel = KernelFacts{names.sysname, names.release, names.version, names.machine};
  }
  struct rlimit limit {};
  // No limit leaves the field unset, which lets CollectMemory fall back on the address space of
  // the machine type.
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    sources.addressSpaceLimit = static_cast<uint64_t>(limit.rlim_cur);
  }
  return sources;
}

CSystemInfo::CSystemInfo(SystemSources sources) : sources_(std::move(sources)) {}

// A source that cannot be read leaves its texts empty or on a fallback instead of failing, so the
// answer is always true. Each step replaces or clears its own texts, so a second call keeps
// nothing from the first.
bool CSystemInfo::Collect() {
  CollectProcessor();
  CollectMemory();
  CollectOperatingSystem();
  return true;
}

void CSystemInfo::CollectProcessor() {
  const std::string cpuinfo = ReadSourceText(sources_.cpuinfoPath);
  m_strCPUSpeed = CpuSpeedText(ProcFieldValue(cpuinfo, "cpu MHz"));
  // A unit directly after the number, as in "1000.000000MHz", does no harm, because CpuSpeedText
  // reads no further than the first decimal.
  if (m_strCPUSpeed.empty()) m_strCPUSpeed = CpuSpeedText(ProcFieldValue(cpuinfo, "clock"));
  if (m_strCPUSpeed.empty()) {
    // Machines whose cpuinfo names no clock: the highest clock the kernel knows, in kHz.
    if (const std::optional<uint64_t> khz = LeadingNumber(ReadSourceText(sources_.cpufreqPath))) {
      // Adding 500 rounds to the nearest megahertz: 2399500 kHz gives 2400, and 2399499 gives
      // 2399.
      m_strCPUSpeed = CpuSpeedText(Decimal(static_cast<long long>((*khz + 500) / 1000)));
    }
  }
  m_strCPUManufacturer = ProcFieldValue(cpuinfo, "vendor_id");

  m_strProcessors = sources_.processors > 0 ? Decimal(sources_.processors) : std::string();
  const int architecture =
      sources_.kernel ? ArchitectureOf(sources_.kernel->machine) : kArchitectureUnknown;
  m_strProcessorLevel = ProcessorLevelText(architecture, ProcessorLevelOf(architecture, cpuinfo));
}

void CSystemInfo::CollectMemory() {
  const std::string meminfo = ReadSourceText(sources_.meminfoPath);
  const std::optional<uint64_t> total = MeminfoBytes(meminfo, "MemTotal");
  std::optional<uint64_t> available = MeminfoBytes(meminfo, "MemAvailable");
  if (!available) {
    // Kernels before 3.14 do not estimate it: free memory and the caches it can take back.
    const auto free = MeminfoBytes(meminfo, "MemFree");
    const auto buffers = MeminfoBytes(meminfo, "Buffers");
    const auto cached = MeminfoBytes(meminfo, "Cached");
    // All three must be there; a sum with one missing would pass for the full figure.
    if (free && buffers && cached) available = *free + *buffers + *cached;
  }
  // Cleared up front, because the branches below may set none of them and old figures would then
  // stay.
  m_strMemoryLoad.clear();
  m_strTotalPhysical.clear();
  m_strAvailablePhysical.clear();
  if (total) {
    m_strTotalPhysical = MemorySizeText(*total);
    if (available && *total > 0) {
      // These are unsigned, so an available figure above the total would wrap to a huge number; it
      // counts as nothing used.
      const uint64_t used = *available < *total ? *total - *available : 0;
      // Kilobytes keep the multiplication by 100 further from overflow than bytes would.
      const uint64_t kbTotal = *total / 1024;
      const uint64_t kbUsed = used / 1024;
      // Half the total is added to round to the nearest percent: 755 of 1000 KB gives (75500 +
      // 500) / 1000 = 76.
      m_strMemoryLoad = MemoryLoadText(
          kbTotal > 0 ? static_cast<int>((kbUsed * 100 + kbTotal / 2) / kbTotal) : 0);
    }
  }
  if (available) m_strAvailablePhysical = MemorySizeText(*available);

  // A limit set on this process comes before what the machine type allows, as it is the bound that
  // is really met. With neither known the text is empty.
  std::optional<uint64_t> virtualSize = sources_.addressSpaceLimit;
  if (!virtualSize && sources_.kernel) virtualSize = UserAddressSpace(sources_.kernel->machine);
  m_strTotalVirtual = virtualSize ? MemorySizeText(*virtualSize) : std::string();
}

void CSystemInfo::CollectOperatingSystem() {
  // The distribution's name, the kernel release and the kernel's build text; Linux has no
  // service packs.
  m_strOperatingSystem.clear();
  for (const std::string& path : sources_.osReleasePaths) {
    const std::string text = ReadSourceText(path);
    // Only a missing, unreadable or empty file hands over to the next path. The first one with any
    // text settles the matter, even when it holds neither name.
    if (text.empty()) continue;
    m_strOperatingSystem = OsReleaseValue(text, "PRETTY_NAME");
    if (m_strOperatingSystem.empty()) m_strOperatingSystem = OsReleaseValue(text, "NAME");
    break;
  }
  m_strOSVersion = sources_.kernel ? sources_.kernel->release : std::string();
  m_strBuild = sources_.kernel ? sources_.kernel->version : std::string();
  m_strServicePack.clear();
  // Reached when no file gave a name: the kernel's own system name stands in, and a fixed sentence
  // when that is unknown too, so this text is not left blank for want of a distribution file.
  if (m_strOperatingSystem.empty()) {
    m_strOperatingSystem =
        sources_.kernel ? sources_.kernel->sysname : std::string("Not able to get OS information");
  }
}

}  // namespace quorvel
