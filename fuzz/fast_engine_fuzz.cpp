// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the fast page-count engine: any bytes, no crash, no hang, no read
// outside the input, and an answer (when there is one) that is a positive count and the
// same when asked twice (nothing of one file leaks into the next). With sizes, the runs
// cover pages 1 to the count in order, and the answer is the same again too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "worker/engines/ByteSource.h"
#include "worker/engines/FastPageCount.h"

namespace {

bool RunsCoverThePages(const std::vector<quorvel::SizeRun>& runs, long pages) {
  std::int64_t next = 1;
  for (const quorvel::SizeRun& run : runs) {
    if (run.first != next || run.last < run.first) return false;
    if (!(run.widthPt > 0) || !(run.heightPt > 0) || run.rotation % 90 != 0) return false;
    next = run.last + 1;
  }
  return next == pages + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorvel::engines::FastPageCount engine;
  quorvel::engines::MemorySource source(data, size);
  const quorvel::engines::FastAnswer first = engine.Count(source);
  if (first.answered && first.pages <= 0) __builtin_trap();
  std::vector<quorvel::SizeRun> sizes, again;
  const quorvel::engines::FastAnswer walked = engine.CountWithSizes(source, sizes);
  if (walked.answered && !RunsCoverThePages(sizes, walked.pages)) __builtin_trap();
  if (!walked.answered && !sizes.empty()) __builtin_trap();
  const quorvel::engines::FastAnswer second = engine.Count(source);
  if (second.answered != first.answered || second.pages != first.pages) __builtin_trap();
  const quorvel::engines::FastAnswer rewalked = engine.CountWithSizes(source, again);
  if (rewalked.answered != walked.answered || rewalked.pages != walked.pages || again != sizes)
    __builtin_trap();
  return 0;
}
