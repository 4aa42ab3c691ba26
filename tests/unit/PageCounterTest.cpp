#include "TestSupport.h"
#include "count/PageCounter.h"
#include "count/WorkerPool.h"

namespace quorvel::test {
namespace {

WorkerPoolOptions TestPoolOptions(int jobs = 2) {
  WorkerPoolOptions options;
  options.workerPath = QUORVEL_TEST_WORKER;
  options.jobs = jobs;
  options.timeout = std::chrono::seconds(2);
  options.memoryLimit = 512ULL << 20;
  return options;
}

struct FixtureCase {
  const char* file;
  long expected;
  friend void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }
};

class PageCounterFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(PageCounterFixtureTest, CountsOrNamesTheFailure) {
  WorkerPool pool(TestPoolOptions());
  PageCounter counter(pool);
  const std::string path = FixturePath(GetParam().file);
  EXPECT_EQ(counter.CountPages(path).Code(), GetParam().expected) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PageCounterFixtureTest,
    ::testing::Values(FixtureCase{"three-pages.pdf", 3}, FixtureCase{"zero-pages.pdf", 0},
                      FixtureCase{"owner-password.pdf", 3},
                      FixtureCase{"user-password.pdf", PC_CORRUPT},
                      FixtureCase{"header-only.pdf", PC_CORRUPT},
                      FixtureCase{"junk-before-header.pdf", PC_NOT_PDF},
                      FixtureCase{"lowercase-header.pdf", PC_NOT_PDF},
                      FixtureCase{"three-bytes.pdf", PC_NOT_PDF},
                      FixtureCase{"empty.pdf", PC_NOT_PDF},
                      FixtureCase{"no-such-file.pdf", PC_READ_ERROR}),
    [](const auto& param_info) {
      std::string name = param_info.param.file;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(PageCounterTest, EmptyPathAndFolderAreReadErrors) {
  EXPECT_EQ(CheckPdfSignature(""), PC_READ_ERROR);
  TempDir dir;
  EXPECT_EQ(CheckPdfSignature(dir.path()), PC_READ_ERROR);
}

// A file that kills, hangs or exhausts the parser costs that file alone: it gets -5
// and the files after it are counted normally, in one pool.
TEST(PageCounterTest, ParserFaultsAreContainedPerFile) {
  TempDir dir;
  const std::string pdf = ReadFile(FixturePath("three-pages.pdf"));
  std::vector<std::string> files;
  for (const char* name : {"a.pdf", "quorvel-test-crash.pdf", "b.pdf", "quorvel-test-hang.pdf",
                           "c.pdf", "quorvel-test-oom.pdf", "d.pdf"}) {
    files.push_back(dir.Write(name, pdf));
  }
  WorkerPool pool(TestPoolOptions(1));
  PageCounter counter(pool);
  std::vector<long> results;
  for (const std::string& f : files) results.push_back(counter.CountPages(f).Code());
  EXPECT_EQ(results, (std::vector<long>{3, PC_CORRUPT, 3, PC_CORRUPT, 3, PC_CORRUPT, 3}));
  EXPECT_FALSE(pool.Broken());
}

// With a second file waiting in the worker's socket behind each one, a crash, hang or
// exhaustion is still charged to the file being parsed, and the waiting file is counted.
TEST(PageCounterTest, FaultsAreChargedToTheirFileWithTwoFilesInFlight) {
  TempDir dir;
  const std::string pdf = ReadFile(FixturePath("three-pages.pdf"));
  std::vector<std::pair<WorkerPool::Ticket, long>> tickets;
  WorkerPoolOptions options = TestPoolOptions(1);
  options.inFlightPerWorker = 2;
  WorkerPool pool(options);
  for (const char* name : {"quorvel-test-crash.pdf", "a.pdf", "quorvel-test-hang.pdf", "b.pdf",
                           "quorvel-test-oom.pdf", "c.pdf"}) {
    const bool fault = std::string(name).rfind("quorvel-test-", 0) == 0;
    tickets.emplace_back(pool.Submit(dir.Write(name, pdf)), fault ? PC_CORRUPT : 3);
  }
  for (auto& [ticket, expected] : tickets) {
    while (!pool.IsDone(ticket)) pool.WaitForProgress(1000);
    EXPECT_EQ(pool.Take(ticket), expected) << "ticket " << ticket;
  }
  EXPECT_FALSE(pool.Broken());
}

TEST(PageCounterTest, BatchResultsMatchTheirFilesWhateverTheOrderOfFinishing) {
  TempDir dir;
  const std::string three = ReadFile(FixturePath("three-pages.pdf"));
  const std::string zero = ReadFile(FixturePath("zero-pages.pdf"));
  WorkerPool pool(TestPoolOptions(2));
  std::vector<std::pair<WorkerPool::Ticket, long>> tickets;
  for (int i = 0; i < 40; ++i) {
    // Names with a newline and bytes that are not UTF-8 must pass the pipe intact.
    const std::string name = "f" + std::to_string(i) + (i % 3 == 0 ? "\n\xff" : "") + ".pdf";
    const bool crash = i % 10 == 7;
    const std::string file = dir.Write(crash ? "quorvel-test-crash-" + name : name,
                                       i % 2 == 0 ? three : zero);
    tickets.emplace_back(pool.Submit(file), crash ? PC_CORRUPT : (i % 2 == 0 ? 3 : 0));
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
  EXPECT_EQ(pool.Take(third), 0);
}

TEST(PageCounterTest, AMissingWorkerProgramGivesUpInsteadOfHanging) {
  WorkerPoolOptions options = TestPoolOptions(2);
  options.workerPath = "/nonexistent/quorvel-count-worker";
  WorkerPool pool(options);
  PageCounter counter(pool);
  EXPECT_EQ(counter.CountPages(FixturePath("three-pages.pdf")).Code(), PC_CORRUPT);
  EXPECT_EQ(counter.CountPages(FixturePath("three-pages.pdf")).Code(), PC_CORRUPT);
  EXPECT_TRUE(pool.Broken());
}

}  // namespace
}  // namespace quorvel::test
