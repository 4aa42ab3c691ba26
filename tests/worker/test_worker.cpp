// SPDX-License-Identifier: GPL-3.0-or-later
// quorvel-count-worker-test: the shipped worker library with file names that make it
// misbehave on purpose, so the pool's handling of each way a worker can end is tested.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <goo/gmem.h>

#include "count/WorkerProtocol.h"
#include "support/PageFactsCodec.h"
#include "worker/WorkerMain.h"

namespace {

bool Named(const std::string& name, const char* trigger) {
  return name.find(trigger) != std::string::npos;
}

void MisbehaveOnRequest(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (Named(name, "quorvel-test-crash")) ::raise(SIGSEGV);
  if (Named(name, "quorvel-test-hang")) {
    // Never longer than a minute, even if the test that hangs it went wrong.
    ::alarm(60);
    for (;;) ::pause();
  }
  if (Named(name, "quorvel-test-spin")) {
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
  }
  // Address space runs out under the cap without the memory being touched.
  if (Named(name, "quorvel-test-oom-new")) {
    std::vector<std::unique_ptr<char[]>> hog;
    for (;;) hog.emplace_back(new char[64 << 20]);
  }
  if (Named(name, "quorvel-test-oom-gmalloc")) {
    for (;;) *static_cast<volatile char*>(gmalloc(64 << 20)) = 1;  // poppler aborts on failure
  }
  if (Named(name, "quorvel-test-exit")) ::_exit(42);
  // A counted frame whose facts lie: a length past the bound, or an encoding that claims
  // more runs than it holds. The worker then waits to be ended.
  if (Named(name, "quorvel-test-lying-facts")) {
    using namespace quorvel::worker;
    const ResultFrame frame{kFrameMagic, static_cast<std::uint16_t>(Verdict::kCounted), kFrameFacts,
                            1, 3};
    std::string out(reinterpret_cast<const char*>(&frame), sizeof frame);
    std::string facts;
    if (Named(name, "long")) {
      facts = std::string(4, '\xff');  // only the length: 4 GiB - 1
      out += facts;
    } else {
      facts = quorvel::EncodePageFacts(quorvel::PageFacts{true, {}, -1, false, {}, {}, {}});
      const std::uint32_t runs = 0xFFFFFFFFu;
      std::memcpy(facts.data() + 2 + 8, &runs, sizeof runs);
      const auto length = static_cast<std::uint32_t>(facts.size());
      out.append(reinterpret_cast<const char*>(&length), sizeof length);
      out += facts;
    }
    if (::write(kWorkerFd, out.data(), out.size()) < 0) ::_exit(1);
    ::alarm(60);
    for (;;) ::pause();
  }
  // The count sent ahead of a colour check (three pages, colour unknown), and then the
  // check's answer (page 2 in colour), a hang, a crash or the memory cap.
  if (Named(name, "quorvel-test-counted-then-")) {
    using namespace quorvel::worker;
    const auto frame = [](std::uint16_t flags, const quorvel::PageFacts& facts) {
      const ResultFrame head{kFrameMagic, static_cast<std::uint16_t>(Verdict::kCounted),
                             static_cast<std::uint16_t>(flags | kFrameFacts), 1, 3};
      std::string out(reinterpret_cast<const char*>(&head), sizeof head);
      const std::string encoded = quorvel::EncodePageFacts(facts);
      const auto length = static_cast<std::uint32_t>(encoded.size());
      out.append(reinterpret_cast<const char*>(&length), sizeof length);
      return out + encoded;
    };
    quorvel::PageFacts facts;
    facts.colourRead = true;
    facts.unknownPages = {1, 2, 3};
    std::string out = frame(kFrameColourPending, facts);
    if (Named(name, "answer")) {
      facts.unknownPages.clear();
      facts.colourPages = {2};
      facts.colourAreaHundredths = {500};
      out += frame(0, facts);
    }
    if (::write(kWorkerFd, out.data(), out.size()) < 0) ::_exit(1);
    if (Named(name, "answer")) ::_exit(kExitDone);
    if (Named(name, "crash")) ::raise(SIGSEGV);
    if (Named(name, "memory")) ::_exit(kExitMemoryCap);
    ::alarm(60);
    for (;;) ::pause();
  }
  // A counted frame of three pages whose sizes are well framed but not sound: a width
  // that is no number, or runs past the count. The worker then waits to be ended.
  if (Named(name, "quorvel-test-unsound-facts")) {
    using namespace quorvel::worker;
    const ResultFrame frame{kFrameMagic, static_cast<std::uint16_t>(Verdict::kCounted), kFrameFacts,
                            1, 3};
    quorvel::PageFacts facts;
    facts.sizesRead = true;
    facts.sizes = {Named(name, "nan") ? quorvel::SizeRun{__builtin_nan(""), 842, 0, 1, 3}
                                      : quorvel::SizeRun{595, 842, 0, 1, 5}};
    const std::string encoded = quorvel::EncodePageFacts(facts);
    const auto length = static_cast<std::uint32_t>(encoded.size());
    std::string out(reinterpret_cast<const char*>(&frame), sizeof frame);
    out.append(reinterpret_cast<const char*>(&length), sizeof length);
    out += encoded;
    if (::write(kWorkerFd, out.data(), out.size()) < 0) ::_exit(1);
    ::alarm(60);
    for (;;) ::pause();
  }
  // Another file takes the name after the signature test: "<name>.next" is renamed over it.
  if (Named(name, "quorvel-test-swap")) ::rename((path + ".next").c_str(), path.c_str());
  if (Named(name, "quorvel-test-slow")) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  return quorvel::worker::WorkerMain(argc, argv, MisbehaveOnRequest);
}
