// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the worker pool's reading of what a worker sends: a pool of one
// worker, whose every start answers with the input's bytes (frame-worker.sh), counts a few
// files that do not exist. Whatever the bytes, every file ends once, nothing is left
// outstanding, and the files that well-formed frames answer, in order, end as those frames
// say (a frame that breaks the contract costs its file, never another one's answer).
//
// The input's first byte says how many files (1 + bits 0-1), whether the second one is
// abandoned at once (bit 2) and which page facts are asked for (bits 3-4); the rest is what
// the worker sends.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "count/WorkerPool.h"
#include "count/WorkerProtocol.h"
#include "support/PageFactsCodec.h"

#ifndef QUORVEL_FRAME_WORKER
#error "QUORVEL_FRAME_WORKER names frame-worker.sh"
#endif

namespace {

using quorvel::CountOutcome;
using quorvel::OutcomeKind;
namespace worker = quorvel::worker;

// The outcomes the frames give the first files, read by the contract alone (a start frame
// is taken once, before or between answers, as the pool takes it); reading stops at the
// first frame that breaks it or is not all there, and after a last frame.
std::vector<CountOutcome> Promised(std::string_view bytes, std::size_t files) {
  std::vector<CountOutcome> promised;
  bool ready = false;
  std::size_t at = 0;
  while (promised.size() < files && bytes.size() - at >= sizeof(worker::ResultFrame)) {
    worker::ResultFrame frame;
    std::memcpy(&frame, bytes.data() + at, sizeof frame);
    if (frame.magic != worker::kFrameMagic) break;
    std::size_t length = sizeof frame;
    std::optional<quorvel::FileStamp> stamp;
    if ((frame.flags & worker::kFrameStamp) != 0) {
      worker::StampFrame wire;
      if (bytes.size() - at < length + sizeof wire) break;
      std::memcpy(&wire, bytes.data() + at + length, sizeof wire);
      length += sizeof wire;
      stamp = quorvel::FileStamp{wire.device, wire.inode, wire.size, wire.mtimeNs, wire.ctimeNs};
    }
    std::shared_ptr<const quorvel::PageFacts> facts;
    if ((frame.flags & worker::kFrameFacts) != 0) {
      std::uint32_t factsLength = 0;
      if (bytes.size() - at < length + sizeof factsLength) break;
      std::memcpy(&factsLength, bytes.data() + at + length, sizeof factsLength);
      length += sizeof factsLength;
      if (frame.verdict != static_cast<std::uint16_t>(worker::Verdict::kCounted) ||
          bytes.size() - at - length < factsLength) {
        break;
      }
      std::optional<quorvel::PageFacts> decoded =
          quorvel::DecodePageFacts(bytes.substr(at + length, factsLength));
      if (!decoded) break;
      facts = std::make_shared<const quorvel::PageFacts>(std::move(*decoded));
      length += factsLength;
    }
    at += length;
    if (frame.sequence == 0 && !ready) {
      ready = true;
      continue;
    }
    if (frame.sequence != promised.size() + 1) break;
    CountOutcome outcome;
    switch (static_cast<worker::Verdict>(frame.verdict)) {
      case worker::Verdict::kCounted:
        outcome = frame.pages >= 0 ? CountOutcome::Counted(static_cast<long>(frame.pages))
                                   : CountOutcome::Of(OutcomeKind::kDamaged);
        if (outcome.IsCounted()) outcome.facts = facts;
        break;
      case worker::Verdict::kDamaged: outcome = CountOutcome::Of(OutcomeKind::kDamaged); break;
      case worker::Verdict::kPasswordRequired:
        outcome = CountOutcome::Of(OutcomeKind::kPasswordRequired);
        break;
      case worker::Verdict::kNotPdf: outcome = CountOutcome::Of(OutcomeKind::kNotPdf); break;
      case worker::Verdict::kReadError:
        outcome = CountOutcome::Of(OutcomeKind::kReadError);
        outcome.notOpened = (frame.flags & worker::kFrameNotOpened) != 0;
        break;
      default: return promised;
    }
    outcome.stamp = stamp;
    promised.push_back(outcome);
    if ((frame.flags & worker::kFrameLast) != 0) break;
  }
  return promised;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const quorvel::fuzz::InputFile frames("frames");
  static const bool named = ::setenv("QUORVEL_FUZZ_FRAMES", frames.Path().c_str(), 1) == 0;
  FUZZ_REQUIRE(named);
  const std::size_t files = 1 + (data[0] & 3u);
  const bool abandonSecond = (data[0] & 4u) != 0;
  const quorvel::FactsWanted wanted = (data[0] >> 3) & 3u;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  frames.Write(bytes);

  std::vector<quorvel::WorkerPool::Ticket> tickets;
  {
    quorvel::WorkerPoolOptions options;
    options.workerPath = QUORVEL_FRAME_WORKER;
    options.jobs = 1;
    // Far beyond what cat takes: no file is charged with the machine's slowness.
    options.timeout = std::chrono::seconds(60);
    options.memoryLimit = 1ULL << 30;
    quorvel::WorkerPool pool(options);
    for (std::size_t i = 0; i < files; ++i) {
      tickets.push_back(pool.Submit(frames.Path() + ".no-such-file-" + std::to_string(i), wanted));
    }
    // The files after the first wait in the queue while the one worker starts on the first:
    // the abandoned one is never sent, and the frames answer the others in order.
    if (abandonSecond && files > 1) {
      pool.Abandon(tickets[1]);
      tickets.erase(tickets.begin() + 1);
    }
    const auto done = [&] {
      return std::all_of(tickets.begin(), tickets.end(),
                         [&](quorvel::WorkerPool::Ticket t) { return pool.IsDone(t); });
    };
    // A generous ceiling that only stops a pool that would wait for ever.
    for (int rounds = 0; !done(); ++rounds) {
      FUZZ_REQUIRE(rounds < 600);
      pool.WaitForProgress(1000);
    }
    const std::vector<CountOutcome> promised = Promised(bytes, tickets.size());
    for (std::size_t i = 0; i < tickets.size(); ++i) {
      const CountOutcome outcome = pool.Take(tickets[i]);
      FUZZ_REQUIRE(outcome.facts == nullptr || outcome.IsCounted());
      FUZZ_REQUIRE(!outcome.IsCounted() || outcome.pages >= 0);
      if (i < promised.size() && !(outcome == promised[i])) {
        std::fprintf(stderr, "file %zu: ended as %d (%ld pages), the frame says %d (%ld pages)\n",
                     i + 1, static_cast<int>(outcome.kind), outcome.pages,
                     static_cast<int>(promised[i].kind), promised[i].pages);
        FUZZ_REQUIRE(outcome == promised[i]);
      }
    }
    FUZZ_REQUIRE(pool.Outstanding() == 0);
  }
  return 0;
}
