// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/resource.h>
#include <sys/stat.h>

#include "TestSupport.h"
#include "count/CountCache.h"
#include "count/EarlyCounts.h"
#include "count/PageCounter.h"
#include "count/WorkerPool.h"

namespace quorvel {
// Outcomes print as their kind and count in failure messages.
static void PrintTo(const CountOutcome& outcome, std::ostream* out) {
  *out << OutcomeReason(outcome.kind);
  if (outcome.IsCounted()) *out << " " << outcome.pages;
}
}  // namespace quorvel

namespace quorvel::test {
namespace {

#ifdef QUORVEL_SANITIZE
constexpr bool kMemoryCapped = false;  // the pool sets no address-space cap there
#else
constexpr bool kMemoryCapped = true;
#endif

WorkerPoolOptions TestPoolOptions(int jobs = 2) {
  WorkerPoolOptions options;
  options.workerPath = QUORVEL_TEST_WORKER;
  options.jobs = jobs;
  // Generous: a loaded machine or a sanitizer build must not turn a count into a time-out.
  options.timeout = std::chrono::seconds(30);
  options.memoryLimit = 512ULL << 20;
  return options;
}

std::string SafeName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

const CountOutcome kCrashed = CountOutcome::Of(OutcomeKind::kCrashed);
const CountOutcome kTimedOut = CountOutcome::Of(OutcomeKind::kTimedOut);
const CountOutcome kMemoryCap = CountOutcome::Of(OutcomeKind::kMemoryCap);

struct FixtureCase {
  const char* file;
  CountOutcome expected;
  friend void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }
};

class PageCounterFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PageCounterFixtureTest, CountsOrSaysWhatHappened) {
  WorkerPool pool(TestPoolOptions());
  PageCounter counter(pool);
  const std::string path = FixturePath(GetParam().file);
  const CountOutcome outcome = counter.CountPages(path);
  EXPECT_EQ(outcome, GetParam().expected) << path;
  // Every file the worker opened comes back with its stamp: the count cache's key.
  EXPECT_EQ(outcome.stamp, StampOfFile(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PageCounterFixtureTest,
    ::testing::Values(FixtureCase{"three-pages.pdf", CountOutcome::Counted(3)},
                      FixtureCase{"zero-pages.pdf", CountOutcome::Counted(0)},
                      FixtureCase{"owner-password.pdf", CountOutcome::Counted(3)},
                      FixtureCase{"user-password.pdf",
                                  CountOutcome::Of(OutcomeKind::kPasswordRequired)},
                      FixtureCase{"header-only.pdf", CountOutcome::Of(OutcomeKind::kDamaged)},
                      FixtureCase{"junk-before-header.pdf", CountOutcome::Of(OutcomeKind::kNotPdf)},
                      FixtureCase{"lowercase-header.pdf", CountOutcome::Of(OutcomeKind::kNotPdf)},
                      FixtureCase{"three-bytes.pdf", CountOutcome::Of(OutcomeKind::kNotPdf)},
                      FixtureCase{"empty.pdf", CountOutcome::Of(OutcomeKind::kNotPdf)},
                      FixtureCase{"no-such-file.pdf", CountOutcome::Of(OutcomeKind::kReadError)}),
    [](const auto& tc) { return SafeName(tc.param.file); });

TEST(PageCounterTest, TheFileCountedIsTheFileWhoseSignatureWasTested) {
  // The test worker renames "<name>.next" over the file between the signature test and
  // the count. The first file is one the poppler path counts (three leaves, no /Count);
  // the second is not a PDF file by its first bytes, though poppler finds four pages in it.
  TempDir dir;
  const std::string path =
      dir.Write("quorvel-test-swap.pdf", ReadFile(FixturePath("count-missing.pdf")));
  dir.Write("quorvel-test-swap.pdf.next",
            "JUNK\n" + ReadFile(FixturePath("count-missing-nested.pdf")));
  const std::optional<FileStamp> opened = StampOfFile(path);
  WorkerPool pool(TestPoolOptions(1));
  PageCounter counter(pool);
  const CountOutcome outcome = counter.CountPages(path);
  EXPECT_EQ(outcome, CountOutcome::Counted(3)) << path;
  // The answer is the opened file's, and so is its stamp, not that of the file now there.
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(outcome.stamp, opened);
  EXPECT_NE(outcome.stamp, StampOfFile(path));
}

TEST(PageCounterTest, EmptyPathAndFolderAreReadErrors) {
  EXPECT_EQ(CheckPdfSignature(""), PC_READ_ERROR);
  TempDir dir;
  EXPECT_EQ(CheckPdfSignature(dir.path()), PC_READ_ERROR);
}

// Each way a worker can end while it counts a file, read from how it ended. The test
// worker misbehaves on file names that hold a trigger.
struct EndingCase {
  const char* trigger;
  CountOutcome expected;
  long cpuSeconds;  // 0 = the pool's default
  int timeoutSeconds;
  bool needsMemoryCap;
  friend void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.trigger; }
};

class WorkerEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(WorkerEndingTest, TheFileGetsTheKindOfItsEndingAndTheNextFileIsCounted) {
  const EndingCase& c = GetParam();
  if (c.needsMemoryCap && !kMemoryCapped) GTEST_SKIP() << "no memory cap in this build";
  TempDir dir;
  const std::string pdf = ReadFile(FixturePath("three-pages.pdf"));
  const std::string bad = dir.Write(std::string(c.trigger) + ".pdf", pdf);
  const std::string good = dir.Write("good.pdf", pdf);
  WorkerPoolOptions options = TestPoolOptions(1);
  options.cpuSeconds = c.cpuSeconds;
  options.timeout = std::chrono::seconds(c.timeoutSeconds);
  WorkerPool pool(options);
  PageCounter counter(pool);
  EXPECT_EQ(counter.CountPages(bad), c.expected) << bad;
  EXPECT_EQ(counter.CountPages(good), CountOutcome::Counted(3)) << "after " << bad;
  EXPECT_FALSE(pool.Unavailable()) << pool.UnavailableReason();
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, WorkerEndingTest,
    ::testing::Values(EndingCase{"quorvel-test-crash", kCrashed, 0, 30, false},
                      EndingCase{"quorvel-test-exit", kCrashed, 0, 30, false},
                      // Killed after the wall-clock limit.
                      EndingCase{"quorvel-test-hang", kTimedOut, 0, 1, false},
                      // SIGXCPU from the CPU-time backstop, long before the wall clock.
                      EndingCase{"quorvel-test-spin", kTimedOut, 1, 300, false},
                      EndingCase{"quorvel-test-oom-new", kMemoryCap, 0, 30, true},
                      EndingCase{"quorvel-test-oom-gmalloc", kMemoryCap, 0, 30, true}),
    [](const auto& tc) { return SafeName(tc.param.trigger); });

// One worker is sent several files before it answers the first: when it dies, only the
// file it was counting is charged, and each file gets its whole time from its own start.
struct QueueCase {
  const char* name;
  std::vector<const char*> files;  // names; "good" and "slow" ones are counted
  std::vector<CountOutcome> expected;
  int timeoutMs;
  friend void PrintTo(const QueueCase& c, std::ostream* out) { *out << c.name; }
};

class WorkerQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(WorkerQueueTest, OnlyTheFileBeingCountedIsCharged) {
  const QueueCase& c = GetParam();
  TempDir dir;
  const std::string pdf = ReadFile(FixturePath("three-pages.pdf"));
  WorkerPoolOptions options = TestPoolOptions(1);
  options.timeout = std::chrono::milliseconds(c.timeoutMs);
  WorkerPool pool(options);
  std::vector<WorkerPool::Ticket> tickets;
  for (size_t i = 0; i < c.files.size(); ++i) {
    tickets.push_back(pool.Submit(dir.Write(std::to_string(i) + c.files[i] + ".pdf", pdf)));
  }
  for (size_t i = 0; i < tickets.size(); ++i) {
    while (!pool.IsDone(tickets[i])) pool.WaitForProgress(1000);
    EXPECT_EQ(pool.Take(tickets[i]), c.expected[i]) << c.files[i] << " at " << i;
  }
}

const CountOutcome kThree = CountOutcome::Counted(3);
INSTANTIATE_TEST_SUITE_P(
    Queues, WorkerQueueTest,
    ::testing::Values(QueueCase{"crash",
                                {"good", "quorvel-test-crash", "good", "good", "good"},
                                {kThree, kCrashed, kThree, kThree, kThree},
                                30'000},
                      QueueCase{"hang",
                                {"good", "quorvel-test-hang", "good", "good"},
                                {kThree, kTimedOut, kThree, kThree},
                                1'000},
                      // Three files of a second each, all sent at once, under a limit of 2.5 s.
                      QueueCase{
                          "slow",
                          {"quorvel-test-slow", "quorvel-test-slow", "quorvel-test-slow", "good"},
                          {kThree, kThree, kThree, kThree},
                          2'500}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(PageCounterTest, BatchResultsMatchTheirFilesWhateverTheOrderOfFinishing) {
  TempDir dir;
  const std::string three = ReadFile(FixturePath("three-pages.pdf"));
  const std::string zero = ReadFile(FixturePath("zero-pages.pdf"));
  WorkerPool pool(TestPoolOptions(2));
  std::vector<std::pair<WorkerPool::Ticket, CountOutcome>> tickets;
  for (int i = 0; i < 40; ++i) {
    // Names with a newline and bytes that are not UTF-8 must pass the socket intact.
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? "\n\xff" : "") + ".pdf";
    const bool crash = i % 10 == 7;
    const std::string file =
        dir.Write(crash ? "quorvel-test-crash-" + name : name, i % 2 == 0 ? three : zero);
    tickets.emplace_back(pool.Submit(file),
                         crash ? kCrashed : CountOutcome::Counted(i % 2 == 0 ? 3 : 0));
  }
  for (auto& [ticket, expected] : tickets) {
    while (!pool.IsDone(ticket)) pool.WaitForProgress(1000);
    EXPECT_EQ(pool.Take(ticket), expected) << "ticket " << ticket;
  }
  EXPECT_EQ(pool.Outstanding(), 0u);
}

TEST(PageCounterTest, AbandonedTicketsLeaveNothingBehind) {
  WorkerPool pool(TestPoolOptions(1));
  const auto first = pool.Submit(FixturePath("three-pages.pdf"));
  const auto second = pool.Submit(FixturePath("three-pages.pdf"));
  pool.Abandon(first);
  pool.Abandon(second);
  EXPECT_EQ(pool.Outstanding(), 0u);
  const auto third = pool.Submit(FixturePath("zero-pages.pdf"));
  while (!pool.IsDone(third)) pool.WaitForProgress(1000);
  EXPECT_EQ(pool.Take(third), CountOutcome::Counted(0));
}

// A worker that cannot start is nobody's file's fault: every file gets
// kParserUnavailable, and the reason names the program and what went wrong.
struct UnavailableCase {
  const char* name;
  std::string (*makeWorker)(const TempDir& dir);
  const char* reason;
  friend void PrintTo(const UnavailableCase& c, std::ostream* out) { *out << c.name; }
};

class ParserUnavailableTest : public ::testing::TestWithParam<UnavailableCase> {};

TEST_P(ParserUnavailableTest, EveryFileIsUnavailableAndTheReasonSaysWhy) {
  TempDir dir;
  WorkerPoolOptions options = TestPoolOptions(2);
  options.workerPath = GetParam().makeWorker(dir);
  WorkerPool pool(options);
  PageCounter counter(pool);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(counter.CountPages(FixturePath("three-pages.pdf")),
              CountOutcome::Of(OutcomeKind::kParserUnavailable));
  }
  EXPECT_TRUE(pool.Unavailable());
  const std::string reason = counter.UnavailableReason();
  EXPECT_EQ(reason.rfind(options.workerPath + ": ", 0), 0u) << reason;
  EXPECT_NE(reason.find(GetParam().reason), std::string::npos) << reason;
  // Files the signature test settles never needed the parser: without one they still
  // say what they are.
  EXPECT_EQ(counter.CountPages(FixturePath("empty.pdf")), CountOutcome::Of(OutcomeKind::kNotPdf));
}

INSTANTIATE_TEST_SUITE_P(
    Workers, ParserUnavailableTest,
    ::testing::Values(
        UnavailableCase{"missing", [](const TempDir& d) { return d.path() + "/nothing-here"; },
                        "No such file or directory"},
        UnavailableCase{"not_executable",
                        [](const TempDir& d) { return d.Write("worker", "#!/bin/sh\n"); },
                        "Permission denied"},
        UnavailableCase{"dies_before_ready",
                        [](const TempDir& d) {
                          const std::string path = d.Write("worker", "#!/bin/sh\nexit 9\n");
                          ::chmod(path.c_str(), 0700);
                          return path;
                        },
                        "ended before it was ready (exit status 9)"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// With too few descriptors for all the workers asked for, the pool counts with the
// ones it could start instead of condemning the files.
TEST(PageCounterTest, TooFewDescriptorsMeansFewerWorkersNotFailedFiles) {
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 32;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<CountOutcome> outcomes;
  int running = 0;
  {
    WorkerPool pool(TestPoolOptions(kMaxJobs));
    PageCounter counter(pool);
    std::vector<PendingCount> pending;
    for (int i = 0; i < 100; ++i) pending.push_back(counter.Begin(FixturePath("three-pages.pdf")));
    for (const PendingCount& p : pending) {
      while (!counter.IsDone(p)) pool.WaitForProgress(1000);
      outcomes.push_back(counter.Take(p));
    }
    running = pool.Running();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(outcomes, std::vector<CountOutcome>(100, CountOutcome::Counted(3)));
  EXPECT_GT(running, 0);
  EXPECT_LT(running, kMaxJobs);
}

struct MemoryCase {
  int jobs;
  unsigned long long memTotal;
  unsigned long long expected;
};

class MemoryLimitTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryLimitTest, TheWorkersTogetherStayWithinTheMachine) {
  const MemoryCase& c = GetParam();
  EXPECT_EQ(WorkerPool::MemoryLimitFor(c.jobs, c.memTotal), c.expected)
      << c.jobs << " jobs, " << c.memTotal << " bytes";
}

constexpr unsigned long long kGiB = 1ULL << 30;
INSTANTIATE_TEST_SUITE_P(Machines, MemoryLimitTest,
                         ::testing::Values(MemoryCase{2, 64 * kGiB, 2 * kGiB},
                                           MemoryCase{2, 3 * kGiB, kGiB},
                                           MemoryCase{64, 65 * kGiB, kGiB},
                                           MemoryCase{7, 8 * kGiB, kGiB},
                                           MemoryCase{1, 0, 2 * kGiB}));

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(PageCounterFactsTest, SizesAndColourComeWithTheCountWhenAskedFor) {
  WorkerPool pool(TestPoolOptions(1));
  PageCounter counter(pool);
  const std::string path = FixturePath("three-pages.pdf");
  const CountOutcome plain = counter.CountPages(path);
  EXPECT_EQ(plain, CountOutcome::Counted(3));
  EXPECT_EQ(plain.facts, nullptr) << "no facts unless asked for";

  counter.SetFactsWanted(kFactSizes | kFactColour);
  const CountOutcome withFacts = counter.CountPages(path);
  ASSERT_TRUE(withFacts.IsCounted()) << OutcomeReason(withFacts.kind);
  EXPECT_EQ(withFacts.pages, 3);
  ASSERT_NE(withFacts.facts, nullptr);
  EXPECT_TRUE(withFacts.facts->sizesRead);
  EXPECT_EQ(withFacts.facts->sizes, (std::vector<SizeRun>{{200, 200, 0, 1, 3}}))
      << withFacts.facts->sizes.size() << " runs";
  EXPECT_TRUE(withFacts.facts->colourRead);
  EXPECT_EQ(withFacts.stamp, StampOfFile(path)) << "the stamp travels before the facts";

  // The same worker goes back to plain counts when the next count asks for nothing.
  counter.SetFactsWanted(0);
  EXPECT_EQ(counter.CountPages(path).facts, nullptr);
}

// A worker that sends facts it does not have is ended, and its file charged as a crash;
// the pool allocates nothing for what it claimed, and the next file counts.
class LyingFactsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LyingFactsTest, EndsTheWorkerAndCountsTheNextFile) {
  TempDir dir;
  WorkerPool pool(TestPoolOptions(1));
  PageCounter counter(pool);
  counter.SetFactsWanted(kFactSizes);
  const std::string three = ReadFile(FixturePath("three-pages.pdf"));
  const std::string liar =
      dir.Write(std::string("quorvel-test-lying-facts-") + GetParam() + ".pdf", three);
  EXPECT_EQ(counter.CountPages(liar), kCrashed) << liar;
  const CountOutcome next = counter.CountPages(dir.Write("good.pdf", three));
  EXPECT_EQ(next.pages, 3) << OutcomeReason(next.kind);
}

INSTANTIATE_TEST_SUITE_P(Claims, LyingFactsTest, ::testing::Values("long", "runs"));

// Facts well framed but not sound (a width that is no number, sizes of pages past the
// count) are facts not read: the file keeps its count and is never charged as a crash.
class UnsoundFactsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnsoundFactsTest, TheCountStandsAndTheSizesAreUnknown) {
  TempDir dir;
  WorkerPool pool(TestPoolOptions(1));
  PageCounter counter(pool);
  counter.SetFactsWanted(kFactSizes);
  const std::string path =
      dir.Write(std::string("quorvel-test-unsound-facts-") + GetParam() + ".pdf",
                ReadFile(FixturePath("three-pages.pdf")));
  const CountOutcome outcome = counter.CountPages(path);
  ASSERT_TRUE(outcome.IsCounted()) << OutcomeReason(outcome.kind);
  EXPECT_EQ(outcome.pages, 3);
  ASSERT_NE(outcome.facts, nullptr);
  EXPECT_FALSE(outcome.facts->sizesRead);
  EXPECT_EQ(outcome.facts->sizes.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Facts, UnsoundFactsTest, ::testing::Values("nan", "past-the-count"));

// Counts started before their rows exist are the ones the run takes, once each and in
// the order they were started; whatever the run does not take is given up.
TEST(EarlyCountsTest, ARunTakesTheEarlyCountsAndGivesUpTheRest) {
  FakeCounter inner;
  inner.results = {{"a.pdf", 1}, {"b.pdf", 2}, {"folder", 3}};
  EarlyCounts early(inner, 3);
  early.SetFactsWanted(0);
  EXPECT_TRUE(early.Start("a.pdf"));
  EXPECT_TRUE(early.Start("a.pdf"));  // named twice: counted twice
  EXPECT_TRUE(early.Start("folder"));
  EXPECT_FALSE(early.Start("b.pdf"));  // the limit: memory stays flat
  EXPECT_EQ(inner.begun, (std::vector<std::string>{"a.pdf", "a.pdf", "folder"}));

  const PendingCount first = early.Begin("a.pdf");
  const PendingCount second = early.Begin("a.pdf");
  const PendingCount late = early.Begin("b.pdf");  // not started early: started now
  EXPECT_NE(first.ticket, second.ticket);
  EXPECT_EQ(inner.begun.size(), 4u);
  EXPECT_EQ(early.Waiting(), 1u);
  for (const PendingCount& c : {first, second, late}) {
    while (!early.IsDone(c)) early.Wait(0);
    early.Take(c);
  }
  EXPECT_EQ(inner.taken, (std::vector<std::string>{"a.pdf", "a.pdf", "b.pdf"}));
  // The run's end gives up the count of the folder nobody asked for.
  early.DropAbandonedWork();
  EXPECT_EQ(inner.abandoned, 1);
  EXPECT_EQ(early.Waiting(), 0u);
}

TEST(EarlyCountsTest, CountsStartedForOtherFactsAreGivenUp) {
  FakeCounter inner;
  inner.results = {{"a.pdf", 1}};
  EarlyCounts early(inner, 8);
  early.SetFactsWanted(0);
  early.Start("a.pdf");
  early.SetFactsWanted(kFactSizes);
  EXPECT_EQ(inner.abandoned, 1);
  early.Begin("a.pdf");
  EXPECT_EQ(inner.begun.size(), 2u);
}

}  // namespace
}  // namespace quorvel::test
