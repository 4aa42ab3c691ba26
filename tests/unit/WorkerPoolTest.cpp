// SPDX-License-Identifier: GPL-3.0-or-later
// The pool under conditions its caller cannot control: requests larger than the socket
// takes, work nobody wants any more, a hard memory limit set by whoever started us.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "count/WorkerPool.h"

namespace quorvel::test {
namespace {

using Clock = std::chrono::steady_clock;

WorkerPoolOptions OneWorker(std::chrono::milliseconds timeout) {
  WorkerPoolOptions options;
  options.workerPath = QUORVEL_TEST_WORKER;
  options.jobs = 1;
  options.timeout = timeout;
  options.memoryLimit = 512ULL << 20;
  return options;
}

// A worker stuck on a file while its socket is full of requests: the caller never sits
// in a write, the time limit ends the stuck file, and the files behind it are answered.
TEST(WorkerPoolTest, ARequestTooLargeForTheSocketNeverHoldsTheCaller) {
  TempDir dir;
  WorkerPool pool(OneWorker(std::chrono::milliseconds(1500)));
  const std::string hang = dir.Write("quorvel-test-hang.pdf", "%PDF-1.4\n");
  std::vector<WorkerPool::Ticket> tickets{pool.Submit(hang)};
  // Names of 256 KiB: no such file, but each request alone is larger than a socket takes.
  for (int i = 0; i < 12; ++i) {
    tickets.push_back(pool.Submit(dir.path() + "/" + std::string(256 << 10, 'a' + i)));
  }
  Clock::duration longestWait{};
  const auto start = Clock::now();
  for (WorkerPool::Ticket ticket : tickets) {
    while (!pool.IsDone(ticket) && Clock::now() - start < std::chrono::seconds(60)) {
      const auto before = Clock::now();
      pool.WaitForProgress(100);
      longestWait = std::max(longestWait, Clock::now() - before);
    }
  }
  ASSERT_TRUE(pool.IsDone(tickets.front()));
  EXPECT_EQ(pool.Take(tickets.front()), CountOutcome::Of(OutcomeKind::kTimedOut));
  for (size_t i = 1; i < tickets.size(); ++i) {
    ASSERT_TRUE(pool.IsDone(tickets[i])) << i;
    EXPECT_EQ(pool.Take(tickets[i]), CountOutcome::Of(OutcomeKind::kReadError)) << i;
  }
  // A wait asked for 100 ms may run a little over, never into the seconds of a blocked write.
  EXPECT_LT(longestWait, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(longestWait).count() << " ms";
}

// A run that is abandoned (stopped, or its rows cleared) leaves nothing for the workers
// to finish: the next file is answered without waiting behind the abandoned ones.
TEST(WorkerPoolTest, AbandonedWorkIsDroppedAtOnce) {
  TempDir dir;
  WorkerPool pool(OneWorker(std::chrono::seconds(30)));
  const std::string hang = dir.Write("quorvel-test-hang.pdf", "%PDF-1.4\n");
  const std::string slow = dir.Write("quorvel-test-slow.pdf", "%PDF-1.4\n");
  std::vector<WorkerPool::Ticket> abandoned{pool.Submit(hang)};
  for (int i = 0; i < 5; ++i) abandoned.push_back(pool.Submit(slow));
  pool.WaitForProgress(50);
  for (WorkerPool::Ticket t : abandoned) pool.Abandon(t);
  pool.DropAbandonedWork();
  const auto next = pool.Submit(FixturePath("three-pages.pdf"));
  const auto start = Clock::now();
  while (!pool.IsDone(next) && Clock::now() - start < std::chrono::seconds(20)) {
    pool.WaitForProgress(100);
  }
  ASSERT_TRUE(pool.IsDone(next)) << "still behind the abandoned files";
  EXPECT_EQ(pool.Take(next), CountOutcome::Counted(3));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));  // not behind 30 s of hang
  EXPECT_EQ(pool.Outstanding(), 0u);
}

// A worker sends a file's count before its colour check, then the check's answer. When
// it ends before that answer (the time limit, a crash, the memory cap) the count stands
// with every page's colour unknown; when the answer comes, it replaces the count.
TEST(WorkerPoolTest, ACountSentBeforeTheColourCheckStandsWhateverEndsTheCheck) {
  PageFacts undecided;
  undecided.colourRead = true;
  undecided.unknownPages = {1, 2, 3};
  PageFacts answered;
  answered.colourRead = true;
  answered.colourPages = {2};
  answered.colourAreaHundredths = {500};
  const struct {
    const char* name;
    const PageFacts& facts;
  } cases[] = {
      {"answer", answered}, {"hang", undecided}, {"crash", undecided}, {"memory", undecided}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WorkerPool pool(OneWorker(std::chrono::milliseconds(1500)));
    const auto ticket = pool.Submit(
        dir.Write(std::string("quorvel-test-counted-then-") + c.name + ".pdf", "%PDF-1.4\n"),
        kFactColour);
    const auto start = Clock::now();
    while (!pool.IsDone(ticket) && Clock::now() - start < std::chrono::seconds(60)) {
      pool.WaitForProgress(100);
    }
    ASSERT_TRUE(pool.IsDone(ticket));
    const CountOutcome outcome = pool.Take(ticket);
    EXPECT_EQ(outcome.kind, OutcomeKind::kCounted) << OutcomeReason(outcome.kind);
    EXPECT_EQ(outcome.pages, 3);
    ASSERT_NE(outcome.facts, nullptr);
    EXPECT_EQ(outcome.facts->colourPages, c.facts.colourPages);
    EXPECT_EQ(outcome.facts->unknownPages, c.facts.unknownPages);
  }
}

// In the middle of a run: the file a worker is busy with is abandoned (its row is gone).
// The worker is ended at once, and the files it held for later are counted by its
// successor, long before the abandoned file's time would be up.
TEST(WorkerPoolTest, AnAbandonedFileInHandIsGivenUpAndTheRestAreCounted) {
  TempDir dir;
  WorkerPool pool(OneWorker(std::chrono::seconds(60)));
  const std::string spin = dir.Write("quorvel-test-spin.pdf", "%PDF-1.4\n");
  const WorkerPool::Ticket gone = pool.Submit(spin);
  const WorkerPool::Ticket kept[] = {pool.Submit(FixturePath("three-pages.pdf")),
                                     pool.Submit(FixturePath("three-pages.pdf"))};
  pool.WaitForProgress(0);  // the worker has the spinning file in hand, ready or not
  pool.Abandon(gone);
  pool.GiveUpAbandoned();
  EXPECT_EQ(pool.Outstanding(), 2u);
  const auto start = Clock::now();
  for (WorkerPool::Ticket t : kept) {
    while (!pool.IsDone(t) && Clock::now() - start < std::chrono::seconds(30)) {
      pool.WaitForProgress(100);
    }
    ASSERT_TRUE(pool.IsDone(t)) << "still behind the abandoned file";
    EXPECT_EQ(pool.Take(t), CountOutcome::Counted(3));
  }
  EXPECT_EQ(pool.Outstanding(), 0u);
  EXPECT_EQ(pool.Running(), 1);
}

#ifndef QUORVEL_SANITIZE
// Started under a hard address-space limit lower than the workers' own cap: they run
// under the lower one instead of failing to start.
TEST(WorkerPoolTest, AHardMemoryLimitBelowTheCapStillCounts) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 1536ULL << 20;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    WorkerPoolOptions options = OneWorker(std::chrono::seconds(30));
    options.memoryLimit = 2ULL << 30;
    WorkerPool pool(options);
    const auto ticket = pool.Submit(FixturePath("three-pages.pdf"));
    for (int i = 0; i < 300 && !pool.IsDone(ticket); ++i) pool.WaitForProgress(100);
    ::_exit(pool.IsDone(ticket) && pool.Take(ticket) == CountOutcome::Counted(3) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace quorvel::test
