// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's counting engines on generated files of every structure: what the fast
// engine answers or hands over, what the poppler path counts (page-tree mends included),
// and that the two agree wherever the fast engine answers.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "worker/engines/DocumentCounter.h"
#include "worker/engines/PopplerCount.h"

namespace quorvel::engines {
namespace {

using Kind = DocumentCount::Kind;

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCounted: return "counted";
    case Kind::kDamaged: return "damaged";
    case Kind::kPasswordRequired: return "password required";
  }
  return "?";
}

struct EngineCase {
  const char* file;
  bool fastAnswers;  // the fast engine answers (else it hands over)
  Kind kind;         // the final outcome
  long pages;
  bool leafWalk;  // the poppler path counted the leaves itself
  friend void PrintTo(const EngineCase& c, std::ostream* out) { *out << c.file; }
};

std::string FixturePath(const char* name) { return std::string(QUORVEL_FIXTURES) + "/" + name; }

class DocumentCounterTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(DocumentCounterTest, FastEngineAnswersOrHandsOver) {
  const EngineCase& c = GetParam();
  const FastAnswer fast = CountWithFastEngine(FixturePath(c.file));
  EXPECT_EQ(fast.answered, c.fastAnswers) << c.file << " hand-over reason: " << fast.handOver;
  if (fast.answered && c.fastAnswers) {
    EXPECT_EQ(fast.pages, c.pages) << c.file;
  }
}

TEST_P(DocumentCounterTest, PopplerPathCountsFromThePageTree) {
  const EngineCase& c = GetParam();
  const DocumentCount full = CountWithPoppler(FixturePath(c.file));
  EXPECT_EQ(KindName(full.kind), std::string(KindName(c.kind))) << c.file;
  EXPECT_EQ(full.pages, c.pages) << c.file;
  EXPECT_EQ(full.leafWalk, c.leafWalk) << c.file;
}

TEST_P(DocumentCounterTest, EnginesAgreeAndTheWorkerSaysTheSame) {
  const EngineCase& c = GetParam();
  const std::string path = FixturePath(c.file);
  const FastAnswer fast = CountWithFastEngine(path);
  const DocumentCount full = CountWithPoppler(path);
  if (fast.answered) {
    EXPECT_EQ(KindName(full.kind), std::string(KindName(Kind::kCounted))) << c.file;
    EXPECT_EQ(fast.pages, full.pages) << c.file;
  }
  const DocumentCount worker = CountDocument(path);
  EXPECT_EQ(KindName(worker.kind), std::string(KindName(c.kind))) << c.file;
  EXPECT_EQ(worker.pages, c.pages) << c.file;
  EXPECT_EQ(worker.answeredByFastEngine, c.fastAnswers) << c.file;
}

constexpr bool kAnswers = true;
constexpr bool kHandsOver = false;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DocumentCounterTest,
    ::testing::Values(
        // Every cross-reference structure the engine reads.
        EngineCase{"three-pages.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"xref-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"object-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"hybrid.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"incremental.pdf", kAnswers, Kind::kCounted, 4, false},
        EngineCase{"indirect-count.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"indirect-count-in-stream.pdf", kAnswers, Kind::kCounted, 3, false},
        // The first-page hint /N is never the count, true or false.
        EngineCase{"linearized-true-hint.pdf", kAnswers, Kind::kCounted, 3, false},
        EngineCase{"linearized-false-hint.pdf", kAnswers, Kind::kCounted, 3, false},
        // Handed over: encryption, a broken cross-reference, a /Count that cannot be right.
        EngineCase{"owner-password.pdf", kHandsOver, Kind::kCounted, 3, false},
        EngineCase{"user-password.pdf", kHandsOver, Kind::kPasswordRequired, 0, false},
        EngineCase{"damaged-xref.pdf", kHandsOver, Kind::kCounted, 3, false},
        EngineCase{"header-only.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"zero-pages.pdf", kHandsOver, Kind::kCounted, 0, true},
        EngineCase{"count-zero.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-missing.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-negative.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-not-number.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-too-large.pdf", kHandsOver, Kind::kCounted, 3, true},
        EngineCase{"count-missing-nested.pdf", kHandsOver, Kind::kCounted, 4, true},
        EngineCase{"count-missing-empty.pdf", kHandsOver, Kind::kCounted, 0, true},
        // Trees that cannot be walked.
        EngineCase{"count-missing-cycle.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"count-missing-too-deep.pdf", kHandsOver, Kind::kDamaged, 0, false},
        EngineCase{"pages-not-dictionary.pdf", kHandsOver, Kind::kDamaged, 0, false}),
    [](const auto& param) {
      std::string name = param.param.file;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(DocumentCounterTest, UnreadablePathsAreHandedOver) {
  EXPECT_FALSE(CountWithFastEngine(FixturePath("no-such-file.pdf")).answered);
  EXPECT_FALSE(CountWithFastEngine(QUORVEL_FIXTURES).answered);  // a folder
}

}  // namespace
}  // namespace quorvel::engines
