// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the fast engine and the poppler path over a list of files (one path a line, on
// stdin or in the file named) and prints how many the engine answered, how many it
// handed over (and why), and every file where the two disagree. Not a test: the list is
// the benchmark folder. Exit 1 on any disagreement.
#include <time.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "worker/engines/DocumentCounter.h"
#include "worker/engines/PopplerCount.h"

using quorvel::engines::CountWithFastEngine;
using quorvel::engines::CountWithPoppler;
using quorvel::engines::DocumentCount;

int main(int argc, char** argv) {
  std::ifstream file;
  if (argc > 1) file.open(argv[1]);
  std::istream& in = argc > 1 ? file : std::cin;
  // CPU time of this thread: the machine may be shared, and waits are not the engine's.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
  };
  long files = 0, answered = 0, mismatches = 0, walks = 0;
  double fastSeconds = 0, popplerSeconds = 0;
  std::map<std::string, long> reasons;
  for (std::string path; std::getline(in, path);) {
    if (path.empty()) continue;
    ++files;
    const double t0 = now();
    const auto fast = CountWithFastEngine(path);
    const double t1 = now();
    const DocumentCount full = CountWithPoppler(path);
    const double t2 = now();
    fastSeconds += t1 - t0;
    popplerSeconds += t2 - t1;
    if (full.leafWalk) ++walks;
    if (!fast.answered) {
      ++reasons[fast.handOver];
      continue;
    }
    ++answered;
    if (full.kind != DocumentCount::Kind::kCounted || full.pages != fast.pages) {
      ++mismatches;
      std::printf("MISMATCH\t%ld\t%ld\t%s\n", fast.pages,
                  full.kind == DocumentCount::Kind::kCounted ? full.pages : -5L, path.c_str());
    }
  }
  std::printf("files %ld  answered %ld (%.1f%%)  handed over %ld  mismatches %ld  leaf walks %ld\n",
              files, answered, files ? 100.0 * answered / files : 0.0, files - answered, mismatches,
              walks);
  std::printf("per file: fast engine %.1f us, poppler path %.1f us (CPU time, warm cache)\n",
              files ? 1e6 * fastSeconds / files : 0.0, files ? 1e6 * popplerSeconds / files : 0.0);
  const auto& totals = quorvel::engines::FastEngine().GetTotals();
  if (files > 0) {
    std::printf("fast engine per file: %.1f reads, %.1f KB read, %.1f KB inflated\n",
                double(totals.reads) / files, totals.bytesRead / 1024.0 / files,
                totals.bytesInflated / 1024.0 / files);
  }
  for (const auto& [why, n] : reasons) std::printf("  handed over: %6ld  %s\n", n, why.c_str());
  return mismatches == 0 ? 0 : 1;
}
