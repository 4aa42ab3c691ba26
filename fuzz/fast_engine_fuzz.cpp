// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the fast page-count engine: any bytes, no crash, no hang, no read
// outside the input, and an answer (when there is one) that is a positive count and the
// same when asked twice (nothing of one file leaks into the next).
#include <cstddef>
#include <cstdint>

#include "worker/engines/ByteSource.h"
#include "worker/engines/FastPageCount.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorvel::engines::FastPageCount engine;
  quorvel::engines::MemorySource source(data, size);
  const quorvel::engines::FastAnswer first = engine.Count(source);
  if (first.answered && first.pages <= 0) __builtin_trap();
  const quorvel::engines::FastAnswer again = engine.Count(source);
  if (again.answered != first.answered || again.pages != first.pages) __builtin_trap();
  return 0;
}
