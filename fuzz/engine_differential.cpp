// SPDX-License-Identifier: GPL-3.0-or-later
// The fast engine against the poppler path on mutants of seed files: wherever the engine
// answers, poppler must count the same pages, and wherever its walk of the page tree
// answers (sizes on), poppler must read the same pages with the same boxes and rotations.
// The engine may hand any file over; what it must never do is answer differently from the
// full parser.
//
// Usage: engine_differential [--mutants N] [--seed S] [--keep DIR] [--no-fork] INPUT...
// INPUTs are files or folders. Every input is compared as it is, then N mutants of them
// (1 to 4 random edits each) are. Poppler runs in a child process per file, under a time
// limit and an address-space cap as in the worker: a crash there is "damaged", as it is
// in the product. A disagreeing mutant is written to DIR when given. Exit 1 on any.
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/PageFactsCodec.h"
#include "worker/engines/ByteSource.h"
#include "worker/engines/FastPageCount.h"
#include "worker/engines/PopplerCount.h"

namespace {

using quorvel::engines::DocumentCount;
using Bytes = std::vector<std::uint8_t>;

struct Options {
  long mutants = 0;
  std::uint64_t seed = 1;
  std::string keep;
  bool fork = true;
  std::vector<std::string> inputs;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--mutants" && i + 1 < argc) {
      o.mutants = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--seed" && i + 1 < argc) {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--keep" && i + 1 < argc) {
      o.keep = argv[++i];
    } else if (a == "--no-fork") {
      o.fork = false;
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      o.inputs.emplace_back(a);
    }
  }
  return !o.inputs.empty() && o.mutants >= 0;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> ListInputs(const std::vector<std::string>& inputs) {
  std::vector<std::filesystem::path> files;
  for (const std::string& input : inputs) {
    if (!std::filesystem::is_directory(input)) {
      files.emplace_back(input);
      continue;
    }
    std::vector<std::filesystem::path> inFolder;
    for (const auto& entry : std::filesystem::directory_iterator(input)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && name[0] != '.' && name != "README" &&
          name.find(".py") == std::string::npos)
        inFolder.push_back(entry.path());
    }
    std::sort(inFolder.begin(), inFolder.end());
    files.insert(files.end(), inFolder.begin(), inFolder.end());
  }
  return files;
}

// --- Mutations ---------------------------------------------------------------------
// Small edits of the kinds that move a count: numbers changed, names escaped, bytes
// flipped, inserted or removed, tokens of the format dropped in. Edits that move the
// bytes after them go mostly into the last cross-reference section and its trailer,
// where they shift no object the table points to (elsewhere nearly every one of them
// only makes a file that both parsers read as damaged).
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}

  void Mutate(Bytes& b) {
    tail_ = LastSection(b);
    int edits = 1;  // one edit half the time, two a quarter, ... at most four
    while (edits < 4 && Below(2) == 0) ++edits;
    for (int i = 0; i < edits; ++i) {
      switch (Below(9)) {
        case 0: FlipBit(b); break;
        case 1: SetByte(b); break;
        case 2: Erase(b); break;
        case 3: InsertToken(b); break;
        case 4: ChangeNumber(b, true); break;
        case 5: ChangeNumber(b, false); break;
        case 6: EscapeName(b); break;
        case 7: Duplicate(b); break;
        default: ChangeNumber(b, true); break;
      }
    }
  }

 private:
  std::uint64_t Below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }

  // Where the last startxref points, or 0.
  static std::size_t LastSection(const Bytes& b) {
    static constexpr std::string_view kWord = "startxref";
    const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
    const std::size_t at = text.rfind(kWord);
    if (at == std::string_view::npos) return 0;
    const std::size_t offset =
        std::strtoull(std::string(text.substr(at + kWord.size(), 24)).c_str(), nullptr, 10);
    return offset < b.size() ? offset : 0;
  }

  // A place for an edit; one that shifts what follows lands in the last section mostly.
  std::size_t Place(const Bytes& b, bool shifts) {
    if (shifts && tail_ > 0 && tail_ < b.size() && Below(4) != 0)
      return tail_ + Below(b.size() - tail_);
    return Below(b.size());
  }

  void FlipBit(Bytes& b) {
    if (!b.empty()) b[Place(b, false)] ^= static_cast<std::uint8_t>(1u << Below(8));
  }
  void SetByte(Bytes& b) {
    static constexpr std::string_view kBytes = " \n\r\t\0/<>[]()#%0123456789Rnfe-.";
    if (b.empty()) return;
    b[Place(b, false)] = static_cast<std::uint8_t>(kBytes[Below(kBytes.size())]);
  }
  void Erase(Bytes& b) {
    if (b.empty()) return;
    const std::size_t at = Place(b, true);
    const std::size_t n = std::min<std::size_t>(1 + Below(8), b.size() - at);
    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
  }
  void InsertToken(Bytes& b) {
    static const char* const kTokens[] = {" ",
                                          "\n",
                                          "/Count 2 ",
                                          "/Count 0 ",
                                          "/Size 2147483647 ",
                                          "/Prev 0 ",
                                          "/Type ",
                                          "/Pages ",
                                          "/Kids [",
                                          "]",
                                          "<<",
                                          ">>",
                                          " 0 R ",
                                          "obj",
                                          "endobj",
                                          "stream\n",
                                          "endstream",
                                          "xref\n",
                                          "trailer\n",
                                          "startxref",
                                          "%%EOF",
                                          "/Encrypt ",
                                          "/XRefStm ",
                                          "/Root 1 0 R ",
                                          "%",
                                          "#",
                                          "2000000000 0\n",
                                          "/Length 0 ",
                                          "/Index [0 1] ",
                                          "/W [1 2 1] "};
    const std::string_view t = kTokens[Below(std::size(kTokens))];
    const std::size_t at = b.empty() ? 0 : Place(b, true);
    b.insert(b.begin() + static_cast<long>(at), t.begin(), t.end());
  }
  void ChangeNumber(Bytes& b, bool keepLength) {
    if (b.empty()) return;
    // The digit run at or after a random place.
    std::size_t p = Place(b, !keepLength);
    while (p < b.size() && !(b[p] >= '0' && b[p] <= '9')) ++p;
    if (p >= b.size()) return;
    std::size_t end = p;
    while (end < b.size() && b[end] >= '0' && b[end] <= '9') ++end;
    const long old = std::strtol(std::string(b.begin() + static_cast<long>(p),
                                             b.begin() + static_cast<long>(std::min(end, p + 18)))
                                     .c_str(),
                                 nullptr, 10);
    static const long kValues[] = {0, 1, 2, -1, 7, 100, 65535, 2147483647, 2000000000, 4294967296};
    long value;
    switch (Below(4)) {
      case 0: value = old + 1; break;
      case 1: value = old - 1; break;
      case 2: value = static_cast<long>(Below(64)); break;
      default: value = kValues[Below(std::size(kValues))]; break;
    }
    std::string text = std::to_string(value);
    if (keepLength && text.size() > end - p) return;
    if ((keepLength || Below(2) == 0) && text.size() < end - p) {
      text.insert(text[0] == '-' ? 1 : 0, end - p - text.size(), '0');
    }
    b.erase(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(end));
    b.insert(b.begin() + static_cast<long>(p), text.begin(), text.end());
  }
  void EscapeName(Bytes& b) {
    if (b.empty()) return;
    std::size_t p = Place(b, true);
    while (p < b.size() && b[p] != '/') ++p;
    if (p + 1 >= b.size()) return;
    const std::size_t at = p + 1 + Below(3);
    if (at >= b.size() || !std::isalpha(b[at])) return;
    char hex[4];
    std::snprintf(hex, sizeof hex, Below(2) ? "#%02x" : "#%02X", b[at]);
    b[at] = '#';
    b.insert(b.begin() + static_cast<long>(at) + 1, hex + 1, hex + 3);
  }
  void Duplicate(Bytes& b) {
    if (b.empty()) return;
    const std::size_t from = Below(b.size());
    const std::size_t n = std::min<std::size_t>(1 + Below(64), b.size() - from);
    const Bytes chunk(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
    const std::size_t to = Place(b, true);
    b.insert(b.begin() + static_cast<long>(to), chunk.begin(), chunk.end());
  }

  std::mt19937_64 rng_;
  std::size_t tail_ = 0;
};

// --- The two counts ----------------------------------------------------------------
long PopplerAnswer(const DocumentCount& c) {
  switch (c.kind) {
    case DocumentCount::Kind::kCounted: return c.pages;
    case DocumentCount::Kind::kPasswordRequired: return -5;
    case DocumentCount::Kind::kDamaged: break;
  }
  return -5;
}

// `work` on the poppler path, in a child when `fork`: the bytes it returns, or nothing
// when it crashed, ran out of time or out of memory (as the worker would report it).
template <typename Work>
std::optional<std::string> RunIsolated(bool fork, Work&& work) {
  if (!fork) return work();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::alarm(10);
    struct rlimit cap {};
    cap.rlim_cur = cap.rlim_max = 2UL << 30;
    ::setrlimit(RLIMIT_AS, &cap);
    const std::string answer = work();
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
      if (n <= 0) ::_exit(1);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answer;
}

std::string LongBytes(long value) {
  return std::string(reinterpret_cast<char*>(&value), sizeof value);
}

long ReadLong(const std::string& bytes) {
  long value = -5;
  if (bytes.size() >= sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// The poppler path's count of the bytes in `fd`, or -5 when it could not give one.
long CountWithPopplerIsolated(int fd, bool fork) {
  const auto answer = RunIsolated(
      fork, [fd] { return LongBytes(PopplerAnswer(quorvel::engines::CountWithPoppler(fd))); });
  return answer ? ReadLong(*answer) : -5;
}

// The poppler path with sizes on: its count (as above) and its page facts.
struct PopplerSizes {
  long pages = -5;
  std::optional<quorvel::PageFacts> facts;
};

PopplerSizes SizesWithPopplerIsolated(int fd, bool fork) {
  const auto answer = RunIsolated(fork, [fd] {
    quorvel::PageFacts facts;
    const DocumentCount count =
        quorvel::engines::CountWithPopplerFacts(fd, quorvel::kFactSizes, facts);
    return LongBytes(PopplerAnswer(count)) + quorvel::EncodePageFacts(facts);
  });
  PopplerSizes result;
  if (!answer || answer->size() < sizeof(long)) return result;
  result.pages = ReadLong(*answer);
  result.facts = quorvel::DecodePageFacts(std::string_view(*answer).substr(sizeof(long)));
  return result;
}

struct Tally {
  long files = 0, answered = 0, disagreements = 0;
  long walked = 0;  // answered with sizes
  std::map<std::string, long> handOvers, walkHandOvers;
};

class Differential {
 public:
  Differential(const Options& options) : options_(options) {
    // One in-memory file reused for every input: poppler reads it through its descriptor.
    fd_ = ::memfd_create("engine-differential", MFD_CLOEXEC);
    if (fd_ < 0) std::abort();
    quorvel::engines::CountWithPoppler(fd_);  // poppler's global state made before forks
  }
  ~Differential() { ::close(fd_); }

  void Compare(const Bytes& bytes, const std::string& name) {
    ++tally_.files;
    quorvel::engines::MemorySource source(bytes.data(), bytes.size());
    const quorvel::engines::FastAnswer fast = engine_.Count(source);
    std::vector<quorvel::SizeRun> sizes;
    const quorvel::engines::FastAnswer walked = engine_.CountWithSizes(source, sizes);
    if (!fast.answered) ++tally_.handOvers[fast.handOver];
    if (!walked.answered) ++tally_.walkHandOvers[walked.handOver];
    if (!fast.answered && !walked.answered) return;
    if (::ftruncate(fd_, 0) != 0 ||
        ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    if (fast.answered) {
      ++tally_.answered;
      const long full = CountWithPopplerIsolated(fd_, options_.fork);
      if (full != fast.pages) {
        Disagree(bytes, name,
                 "engine " + std::to_string(fast.pages) + "\tpoppler " + std::to_string(full));
      }
    }
    if (walked.answered) {
      ++tally_.walked;
      const PopplerSizes full = SizesWithPopplerIsolated(fd_, options_.fork);
      quorvel::PageFacts mine;
      mine.sizesRead = true;
      mine.sizes = std::move(sizes);
      if (full.pages != walked.pages || !full.facts || !(*full.facts == mine)) {
        Disagree(bytes, name,
                 "walk " + std::to_string(walked.pages) + " pages in " +
                     std::to_string(mine.sizes.size()) + " runs\tpoppler " +
                     std::to_string(full.pages) + " pages" +
                     (full.facts ? " in " + std::to_string(full.facts->sizes.size()) + " runs"
                                 : std::string(" (no facts)")));
      }
    }
  }

  const Tally& GetTally() const { return tally_; }

 private:
  void Disagree(const Bytes& bytes, const std::string& name, const std::string& what) {
    ++tally_.disagreements;
    std::string kept;
    if (!options_.keep.empty()) {
      char file[64];
      std::snprintf(file, sizeof file, "/differ-%06ld.pdf", tally_.disagreements);
      kept = options_.keep + file;
      std::ofstream(kept, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    std::printf("DISAGREE\t%s\t%s\t%s\n", what.c_str(), name.c_str(), kept.c_str());
  }

  const Options& options_;
  int fd_ = -1;
  quorvel::engines::FastPageCount engine_;
  Tally tally_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: engine_differential [--mutants N] [--seed S] [--keep DIR] [--no-fork] "
                 "INPUT...\n");
    return 2;
  }
  std::vector<Bytes> seeds;
  std::vector<std::string> names;
  for (const auto& path : ListInputs(options.inputs)) {
    seeds.push_back(ReadFile(path));
    names.push_back(path.string());
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "engine_differential: no inputs\n");
    return 2;
  }
  if (!options.keep.empty()) std::filesystem::create_directories(options.keep);
  Differential differential(options);
  for (std::size_t i = 0; i < seeds.size(); ++i) differential.Compare(seeds[i], names[i]);
  const long seedDisagreements = differential.GetTally().disagreements;
  Mutator mutator(options.seed);
  std::mt19937_64 pick(options.seed ^ 0x9e3779b97f4a7c15ULL);
  for (long m = 0; m < options.mutants; ++m) {
    const std::size_t from = pick() % seeds.size();
    Bytes mutant = seeds[from];
    mutator.Mutate(mutant);
    differential.Compare(mutant, "mutant " + std::to_string(m) + " of " + names[from]);
  }
  const Tally& t = differential.GetTally();
  std::printf(
      "inputs %zu  mutants %ld  engine answered %ld  handed over %ld  disagreements %ld "
      "(%ld on the inputs as they are)\n",
      seeds.size(), options.mutants, t.answered, t.files - t.answered, t.disagreements,
      seedDisagreements);
  for (const auto& [why, n] : t.handOvers) std::printf("  handed over: %7ld  %s\n", n, why.c_str());
  std::printf("with sizes: the walk answered %ld  handed over %ld\n", t.walked, t.files - t.walked);
  for (const auto& [why, n] : t.walkHandOvers)
    std::printf("  handed over: %7ld  %s\n", n, why.c_str());
  return t.disagreements == 0 ? 0 : 1;
}
