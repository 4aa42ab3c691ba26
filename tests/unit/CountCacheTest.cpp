// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CountCache.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <chrono>
#include <mutex>
#include <thread>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "count/CachedCounter.h"
#include "count/StampsAhead.h"
#include "TestSupport.h"

namespace quorvel::test {
namespace {

// Sets a file's modification time to exactly `ns`.
void SetMtime(const std::string& path, std::int64_t ns) {
  // UTIME_OMIT leaves the access time alone. The nanoseconds are split into whole seconds and a
  // rest: 1500000000 becomes 1 s and 500000000 ns. utimensat itself moves the status-change time
  // to now, which the cases below depend on.
  const timespec times[2] = {{0, UTIME_OMIT}, {ns / 1000000000, ns % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A gtest ASSERT needs a function that returns void, so a failed open is noted with EXPECT and its
// reason, and the null pointer still goes back to the caller. The default engine matters: a test
// that stores under one engine name must look up under the same one.
std::unique_ptr<CountCache> OpenOrFail(const std::string& file,
                                       const std::string& engine = "engine-a") {
  std::string problem;
  auto cache = CountCache::Open(file, problem, engine);
  EXPECT_NE(cache, nullptr) << file << ": " << problem;
  return cache;
}

// How a file may change after it was counted, and whether its answer still holds.
struct ChangeCase {
  const char* name;
  // Runs between closing the cache that stored the answer and opening the one that looks it up, so
  // it sees no open cache.
  std::function<void(const TempDir& dir, const std::string& file)> change;
  // True when the stored 7 pages must still be found after the change, false when the look-up must
  // miss.
  bool hit;
  // gtest finds this by argument lookup when it prints a parameter. Without it a failure would
  // show the struct's raw bytes.
  friend void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }
};

// Each row alters the file in its own way. The mode change touches neither bytes nor modification
// time, yet it must miss too: any move of the status-change time counts as a change.
const ChangeCase kChanges[] = {
    {"unchanged", [](const TempDir&, const std::string&) {}, true},
    {"touched",
     [](const TempDir&, const std::string& file) {
       // A single nanosecond is the smallest step a stamp can tell, so a comparison rounded to
       // microseconds or seconds would wrongly hit here.
       SetMtime(file, StampOfFile(file)->mtimeNs + 1);  // one nanosecond later
     },
     false},
    {"same_size_same_mtime_rewrite",
     [](const TempDir&, const std::string& file) {
       // Rewritten in place within the same tick: only the status-change time tells.
       const std::int64_t mtime = StampOfFile(file)->mtimeNs;
       ::usleep(10000);
       // Opened without O_TRUNC and written over its first 8 bytes, so the file keeps its inode
       // and its 22 bytes. The sleep before it lets the clock behind the file times move on;
       // otherwise the new status-change time could equal the old one.
       const int fd = ::open(file.c_str(), O_WRONLY);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::pwrite(fd, "%PDF-9.9", 8, 0), 8);
       ::close(fd);
       // The write moved the modification time; this puts it back. The status-change time cannot
       // be set this way and stays later than the one stored.
       SetMtime(file, mtime);
     },
     false},
    {"renamed_over",
     [](const TempDir& dir, const std::string& file) {
       const std::int64_t mtime = StampOfFile(file)->mtimeNs;
       const std::string other = dir.Write("other.pdf", "%PDF-1.4 other one");
       // The newcomer is given the old modification time, so a check of that time alone would take
       // it for the counted file. Its inode differs, and its size is 18 bytes rather than 22.
       SetMtime(other, mtime);
       ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
     },
     false},
    {"size_changed",
     [](const TempDir&, const std::string& file) {
       const std::int64_t mtime = StampOfFile(file)->mtimeNs;
       // Cuts 22 bytes to 5 in place: same path and inode, and the old modification time is put
       // back next, so size and status-change time are what differ.
       ASSERT_EQ(::truncate(file.c_str(), 5), 0);
       SetMtime(file, mtime);
     },
     false},
    {"mode_changed",
     [](const TempDir&, const std::string& file) { ASSERT_EQ(::chmod(file.c_str(), 0640), 0); },
     false},
};

class CountCacheChange : public ::testing::TestWithParam<ChangeCase> {};

// Stores an answer, closes the cache, changes the file and asks again through a second cache with
// a stamp taken after the change. The path stays the same throughout, so a miss can come from the
// stamp alone.
TEST_P(CountCacheChange, ServesOnlyTheFileAsItWasCounted) {
  TempDir dir;
  const std::string file = dir.Write("a.pdf", "%PDF-1.4 the first one");
  const std::string db = dir.path() + "/cache/counts.sqlite3";
  {
    // The cache folder does not exist yet, so opening has to make it. The inner scope closes this
    // cache, and the second one must therefore read the answer from disk.
    auto cache = OpenOrFail(db);
    cache->Store(file, *StampOfFile(file), 0, CountOutcome::Counted(7));
    ASSERT_TRUE(cache->Flush()) << cache->Problem();
  }
  GetParam().change(dir, file);
  auto cache = OpenOrFail(db);
  // Taken after the change, as a later run would do. It must exist in every case, since even the
  // renamed-over path still names a file.
  const std::optional<FileStamp> now = StampOfFile(file);
  ASSERT_TRUE(now);
  const std::optional<RememberedCount> found = cache->Find(file, *now, 0);
  EXPECT_EQ(found.has_value(), GetParam().hit) << GetParam().name;
  if (found) {
    EXPECT_EQ(found->outcome.pages, 7);
  }
}

// gtest accepts only letters, digits and underscores in these names and wants them unique, so the
// names in kChanges must keep to that.
std::string ChangeName(const ::testing::TestParamInfo<ChangeCase>& change) {
  return change.param.name;
}

INSTANTIATE_TEST_SUITE_P(Changes, CountCacheChange, ::testing::ValuesIn(kChanges), ChangeName);

TEST(CountCache, AnotherEngineOrOtherWantedFactsIsAMiss) {
  TempDir dir;
  const std::string file = dir.Write("a.pdf", "%PDF-1.4");
  const std::string db = dir.path() + "/counts.sqlite3";
  const FileStamp stamp = *StampOfFile(file);
  // The temporary cache is destroyed at the end of this statement without a Flush, so closing it
  // has to write what was stored. The last look-up below would miss otherwise.
  OpenOrFail(db, "engine-a")->Store(file, stamp, 0, CountOutcome::Counted(3));
  EXPECT_FALSE(OpenOrFail(db, "engine-b")->Find(file, stamp, 0).has_value());
  // The last argument is the set of wanted facts. The answer was stored under 0, so asking with 1
  // must miss although file, stamp and engine agree.
  EXPECT_FALSE(OpenOrFail(db, "engine-a")->Find(file, stamp, 1).has_value());
  // Asked last on purpose: it shows that the two misses came from the key and that opening with
  // another engine did not wipe the answer.
  EXPECT_TRUE(OpenOrFail(db, "engine-a")->Find(file, stamp, 0).has_value());
}

TEST(CountCache, KeepsTheFileVerdictsAndNothingTheMachineCaused) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  // Made-up numbers for paths that need not exist: the cache compares the stamp it is given with
  // the one it stored and leaves reading the file to its caller.
  const FileStamp stamp{1, 2, 3, 4, 5};
  // Listed by hand, so a newly added OutcomeKind goes untested until it is put here and, if it
  // should be kept, into the condition below.
  const OutcomeKind kinds[] = {OutcomeKind::kCounted,           OutcomeKind::kNotPdf,
                               OutcomeKind::kDamaged,           OutcomeKind::kPasswordRequired,
                               OutcomeKind::kReadError,         OutcomeKind::kCrashed,
                               OutcomeKind::kTimedOut,          OutcomeKind::kMemoryCap,
                               OutcomeKind::kParserUnavailable, OutcomeKind::kStopped};
  {
    auto cache = OpenOrFail(db);
    for (OutcomeKind kind : kinds) {
      // Each kind gets a path of its own, made from its number, so no answer overwrites another. A
      // counted outcome also needs a page number and is built by Counted rather than Of.
      cache->Store(
          "/f" + std::to_string(static_cast<int>(kind)), stamp, 0,
          kind == OutcomeKind::kCounted ? CountOutcome::Counted(12) : CountOutcome::Of(kind));
    }
  }
  auto cache = OpenOrFail(db);
  for (OutcomeKind kind : kinds) {
    const auto found = cache->Find("/f" + std::to_string(static_cast<int>(kind)), stamp, 0);
    const bool kept = kind == OutcomeKind::kCounted || kind == OutcomeKind::kNotPdf ||
                      kind == OutcomeKind::kDamaged || kind == OutcomeKind::kPasswordRequired;
    EXPECT_EQ(found.has_value(), kept) << OutcomeReason(kind);
    if (found) {
      EXPECT_EQ(found->outcome.kind, kind) << OutcomeReason(kind);
    }
  }
  // Four of the ten kinds are kept. Counting the rows shows that the other six were not written at
  // all, rather than written and then held back by Find.
  EXPECT_EQ(cache->Stats().entries, 4);
}

TEST(CountCache, IsPrivateToItsUser) {
  TempDir dir;
  const std::string db = dir.path() + "/new/folder/counts.sqlite3";
  // The cache is closed again when this statement ends, so the modes below are those left behind
  // on disk.
  OpenOrFail(db)->Store("/x", {1, 2, 3, 4, 5}, 0, CountOutcome::Counted(1));
  struct stat st {};
  ASSERT_EQ(::stat(db.c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The counted paths can be read from the folder as well, so the folder that opening made must be
  // closed to others too, not just the file.
  ASSERT_EQ(::stat((dir.path() + "/new/folder").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CountCache, ADamagedFileIsMovedAsideAndMadeAnew) {
  TempDir dir;
  // 8192 bytes without SQLite's header, so this is no database at all. That differs from a sound
  // database of another program, which must be refused and not replaced.
  const std::string db = dir.Write("counts.sqlite3", std::string(8192, 'x'));
  std::string problem;
  auto cache = CountCache::Open(db, problem, "e");
  ASSERT_NE(cache, nullptr) << problem;
  EXPECT_TRUE(cache->Rebuilt());
  cache->Store("/x", {1, 2, 3, 4, 5}, 0, CountOutcome::Counted(1));
  EXPECT_TRUE(cache->Flush()) << cache->Problem();
  // The old bytes are kept under a new name, so replacing a damaged cache destroys nothing.
  EXPECT_EQ(ReadFile(db + ".corrupt"), std::string(8192, 'x'));
}

// Makes a database at `file` with SQLite itself, as another program would.
void MakeDatabase(const std::string& file, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // EXPECT rather than ASSERT, so that a failing statement still reaches the close below.
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  // Closing the last connection folds a write-ahead log into the database and removes the log, so
  // the bytes a test reads afterwards are settled.
  sqlite3_close(raw);
}

// Databases that are not a count cache: named with --cache by mistake, or found where the
// cache should be. Each is refused as it is, byte for byte, and no table of ours is added.
struct ForeignCase {
  const char* name;
  const char* sql;
  friend void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.name; }
};

// Each row comes close to a cache in a different way: strange tables, a strange mark, the right
// table names with version 7, the right version with one table too many. The last uses a
// write-ahead log, where even a careless read would leave files beside the database.
const ForeignCase kForeign[] = {
    {"other_tables", "CREATE TABLE invoices(number, pages); INSERT INTO invoices VALUES(1, 2);"},
    {"another_programs_mark", "PRAGMA application_id=42;"},
    {"our_table_names_in_another_version",
     "CREATE TABLE counts(x); CREATE TABLE last_run(y); PRAGMA user_version=7;"},
    {"our_tables_and_more",
     "CREATE TABLE counts(x); CREATE TABLE last_run(y); CREATE TABLE z(q);"
     "PRAGMA user_version=1;"},
    {"write_ahead_log", "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1);"},
};

class CountCacheForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(CountCacheForeign, IsRefusedAndLeftAsItIs) {
  // The answer must be the same whether the user named the file or the program chose it. Each
  // round makes a new folder and database, so the second owner does not meet what the first one
  // left.
  for (const CacheFileOwner owner : {CacheFileOwner::kUser, CacheFileOwner::kProgram}) {
    TempDir dir;
    const std::string db = dir.path() + "/theirs.sqlite3";
    MakeDatabase(db, GetParam().sql);
    const std::string before = ReadFile(db);
    std::string problem;
    EXPECT_EQ(CountCache::Open(db, problem, "e", owner), nullptr);
    EXPECT_EQ(problem, "it is not a Quorvel count cache; it was left as it is");
    EXPECT_EQ(ReadFile(db), before) << "the file was changed";
    // Moving aside is for damaged files. A sound database must keep its place, even where the
    // program expected its own cache.
    EXPECT_NE(::access((db + ".corrupt").c_str(), F_OK), 0) << "moved aside";
    EXPECT_NE(::access((db + "-wal").c_str(), F_OK), 0) << "a log was left beside it";
  }
}

std::string ForeignName(const ::testing::TestParamInfo<ForeignCase>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(Databases, CountCacheForeign, ::testing::ValuesIn(kForeign), ForeignName);

// A cache made before it carried its mark is still ours: its answers are served, and it is
// marked from then on.
TEST(CountCache, ACacheMadeBeforeTheMarkIsStillOurs) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  {
    auto cache = OpenOrFail(db);
    // Written when the scope closes the cache; the mark is wiped only after that.
    cache->Store("/x", {1, 2, 3, 4, 5}, 0, CountOutcome::Counted(9));
  }
  // Zero is SQLite's value for a database without an application id. The tables and the schema
  // number stay, so the file looks like a cache made before the mark.
  MakeDatabase(db, "PRAGMA application_id=0;");
  auto cache = OpenOrFail(db);
  const auto found = cache->Find("/x", {1, 2, 3, 4, 5}, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->outcome.pages, 9);
  // Closes the cache first, so the mark is read from what it left in the file and no lock is in
  // the way.
  cache.reset();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA application_id", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Asks just for some mark, so the test does not repeat the number and need not change with it.
  EXPECT_NE(sqlite3_column_int(stmt, 0), 0);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

TEST(CountCache, AFileOfANewerVersionIsLeftAlone) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  // A later version keeps the mark and raises the schema's number.
  OpenOrFail(db);
  // The added table alone would make an unmarked file a foreign one. The message expected below
  // shows that the mark and the higher version are judged first.
  MakeDatabase(db, "CREATE TABLE future(x); PRAGMA user_version=99");
  std::string problem;
  EXPECT_EQ(CountCache::Open(db, problem, "e"), nullptr);
  EXPECT_EQ(problem, "it was made by a newer version of Quorvel");
  // A newer version must find its cache where it left it, so this file is neither rebuilt nor
  // renamed.
  EXPECT_FALSE(::access((db + ".corrupt").c_str(), F_OK) == 0) << "moved aside";
}

// A link where the cache goes would have the counted paths written into whatever it
// names: refused, whoever named the file, and the file it names is left as it is.
TEST(CountCache, ACacheFileThatIsALinkIsRefused) {
  for (const CacheFileOwner owner : {CacheFileOwner::kUser, CacheFileOwner::kProgram}) {
    TempDir dir;
    // An empty target is the tempting case: SQLite takes an empty file for a new database and
    // would write its tables into it.
    const std::string target = dir.Write("elsewhere", "");
    const std::string db = dir.path() + "/counts.sqlite3";
    ASSERT_EQ(::symlink(target.c_str(), db.c_str()), 0);
    std::string problem;
    EXPECT_EQ(CountCache::Open(db, problem, "e", owner), nullptr);
    EXPECT_EQ(problem, "it is a symbolic link");
    EXPECT_EQ(ReadFile(target), "");
    // The log would be named after the link, so its absence shows that the refusal came before
    // SQLite worked on the path.
    EXPECT_NE(::access((db + "-wal").c_str(), F_OK), 0) << "a log was made beside it";
  }
}

// Another program holds the cache locked: the wait for it ends as soon as a stop is asked
// for (and after a second at most without one).
TEST(CountCache, AStopEndsTheWaitForALockedCache) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  OpenOrFail(db);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  // In write-ahead mode BEGIN EXCLUSIVE alone still lets others read. The exclusive locking mode
  // shuts out readers as well, so the Open below has to wait whatever it tries first.
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);
  int asked = 0;
  std::string problem;
  // The callback answers no twice and yes the third time. The count of exactly 3 below shows both
  // that waiting asks repeatedly and that nothing asks again after the yes.
  const auto cache = CountCache::Open(db, problem, "e", CacheFileOwner::kProgram,
                                      [&asked] { return ++asked >= 3; });
  EXPECT_EQ(cache, nullptr);
  EXPECT_EQ(asked, 3);
  // A stop gives the same reason as a wait that ran out, so a caller cannot tell the two apart by
  // this text.
  EXPECT_EQ(problem, "another program held it locked for too long");
  // Ends the open transaction and drops the lock.
  sqlite3_close(holder);
}

TEST(CountCache, AFileThatCannotBeWrittenIsRefused) {
  // Read-only even for root, who may write any file with mode 0400.
  std::string problem;
  EXPECT_EQ(CountCache::Open("/proc/version", problem, "e"), nullptr);
  EXPECT_EQ(problem, "it cannot be written");
}

// An empty database is not searched; what is stored is found once the look-ups that began
// on the empty database are done (the window keeps one cache for many runs).
TEST(CountCache, AnswersStoredIntoAnEmptyCacheAreFoundAtTheNextRun) {
  TempDir dir;
  auto cache = OpenOrFail(dir.path() + "/counts.sqlite3");
  const FileStamp stamp{1, 2, 3, 4, 5};
  // This first miss matters: it makes the cache learn that it is empty, and that knowledge must
  // not outlive the Store and Flush below.
  EXPECT_FALSE(cache->Find("/x", stamp, 0).has_value());
  cache->Store("/x", stamp, 0, CountOutcome::Counted(6));
  ASSERT_TRUE(cache->Flush()) << cache->Problem();
  const auto found = cache->Find("/x", stamp, 0);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->outcome.pages, 6);
  // Clears through the same object, so whatever it holds in memory about stored answers has to go
  // along with the rows.
  ASSERT_TRUE(cache->Clear()) << cache->Problem();
  EXPECT_FALSE(cache->Find("/x", stamp, 0).has_value());
}

TEST(CountCache, ClearForgetsEverything) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  auto cache = OpenOrFail(db);
  const FileStamp stamp{1, 2, 3, 4, 5};
  // Not flushed before Clear, so an answer still waiting to be written must be forgotten too and
  // not turn up afterwards.
  cache->Store("/x", stamp, 0, CountOutcome::Counted(1));
  // Leaves figures of a last run behind, so the zero expected for them below is the work of Clear.
  cache->RecordRun(10, 4);
  ASSERT_TRUE(cache->Clear()) << cache->Problem();
  EXPECT_FALSE(cache->Find("/x", stamp, 0).has_value());
  const CountCacheStats stats = cache->Stats();
  EXPECT_EQ(stats.entries, 0);
  EXPECT_EQ(stats.lastRunLookups, 0);
}

// Two processes storing at once, each in its own batches: every answer lands and neither
// sees "database is locked".
TEST(CountCache, ConcurrentWritersLoseNothing) {
  TempDir dir;
  const std::string db = dir.path() + "/counts.sqlite3";
  // Large enough that both writers are likely to be busy at the same time and that answers go out
  // in more than one batch.
  constexpr int kEach = 10000;
  OpenOrFail(db);  // made before the writers race to make it
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    // The cache opened above is closed already, so no SQLite connection crosses the fork, which
    // SQLite does not allow. Each child opens its own.
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      std::string problem;
      auto cache = CountCache::Open(db, problem, "e");
      // Leaves by _exit, so neither gtest's end-of-run work nor the destructors of objects copied
      // from the parent, such as dir, run in the child. Code 2 means the cache did not open, 1
      // that the flush failed.
      if (!cache) ::_exit(2);
      for (int i = 0; i < kEach; ++i) {
        // The writer's number is part of the path, so the two never overwrite each other and the
        // totals can be checked exactly.
        cache->Store("/w" + std::to_string(w) + "/" + std::to_string(i), {1, 2, 3, 4, 5}, 0,
                     CountOutcome::Counted(i));
      }
      ::_exit(cache->Flush() ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so WIFEXITED is asked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  auto cache = OpenOrFail(db, "e");
  // 2 times 10000 answers, each under its own path: a batch dropped by either writer shows as a
  // number below 20000.
  EXPECT_EQ(cache->Stats().entries, 2 * kEach);
  // The last answer of the second writer, "/w1/9999" with 9999 pages, would be missing if its
  // final batch had not been written.
  const auto last = cache->Find("/w1/" + std::to_string(kEach - 1), {1, 2, 3, 4, 5}, 0);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->outcome.pages, kEach - 1);
}

// --- The counter in front of the parser ------------------------------------------------

struct CachedRig {
  TempDir dir;
  FakeCounter inner;
  std::vector<std::string> said;
  std::unique_ptr<CachedCounter> counter;

  explicit CachedRig(std::int64_t racyWindowNs = 0) { Restart(racyWindowNs); }
  // Stands for starting the program again: a new counter on the same cache file. The folder, inner
  // and said carry over, so inner.begun counts the parser's work across restarts.
  void Restart(std::int64_t racyWindowNs = 0) {
    // Destroys the old counter before the new one is built, so its cache is closed before the same
    // file is opened again. The assignment below alone would do it the other way round.
    counter.reset();
    CachedCounterOptions options;
    options.cacheFile = dir.path() + "/cache/counts.sqlite3";
    options.engine = "e";
    // Tests write their files just before counting them. With a window of zero such fresh files
    // can still be remembered.
    options.racyWindowNs = racyWindowNs;
    options.say = [this](const std::string& text) { said.push_back(text); };
    counter = std::make_unique<CachedCounter>(inner, std::move(options));
  }
  // One run of one file, to its end.
  CountOutcome Count(const std::string& path) {
    const PendingCount pending = counter->Begin(path);
    while (!counter->IsDone(pending)) counter->Wait(0);
    const CountOutcome outcome = counter->Take(pending);
    // Marks the end of the run. The figures for look-ups and hits go back to zero here, so a test
    // that reads those has to do without this helper.
    counter->DropAbandonedWork();
    return outcome;
  }
};

TEST(CachedCounter, AnUnchangedFileIsCountedOnceAndAnsweredAlike) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(5));
  rig.Restart();
  rig.counter->OpenAhead();  // the command line opens it while it makes the rows
  const PendingCount hit = rig.counter->Begin(file);
  EXPECT_FALSE(hit.NeedsParser()) << "settled at once, no Processing window";
  EXPECT_TRUE(rig.counter->IsDone(hit));
  EXPECT_EQ(rig.counter->Take(hit), CountOutcome::Counted(5));
  rig.counter->DropAbandonedWork();
  // One start over both runs: the second answer came from the cache file.
  EXPECT_EQ(rig.inner.begun.size(), 1u);
  EXPECT_EQ(rig.counter->Hits(), 0) << "figures start again with each run";
  EXPECT_TRUE(rig.said.empty()) << rig.said.front();
}

TEST(CachedCounter, PageFactsAreRememberedForTheFactsTheRunAskedFor) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  PageFacts facts;
  facts.sizesRead = true;
  facts.sizes = {SizeRun{595.28, 841.89, 90, 1, 3}};
  CountOutcome withSizes = CountOutcome::Counted(3);
  withSizes.facts = std::make_shared<const PageFacts>(facts);
  rig.inner.outcomes[file] = withSizes;
  rig.counter->SetFactsWanted(kFactSizes);
  EXPECT_EQ(rig.Count(file), withSizes);

  rig.Restart();
  // The wanted facts belong to the counter, not to the cache file, so they must be set again after
  // each restart.
  rig.counter->SetFactsWanted(kFactSizes);
  const CountOutcome hit = rig.Count(file);
  ASSERT_NE(hit.facts, nullptr) << "a hit carries the facts it was stored with";
  EXPECT_EQ(hit, withSizes);
  EXPECT_EQ(rig.inner.begun.size(), 1u);

  // A run that wants other facts (here colour too) never gets the sizes-only answer.
  rig.Restart();
  // The flags are joined into one set, and the answer stored for sizes alone is not stretched to
  // cover it: the parser is begun a second time.
  rig.counter->SetFactsWanted(kFactSizes | kFactColour);
  rig.Count(file);
  EXPECT_EQ(rig.inner.begun.size(), 2u);
}

TEST(CachedCounter, OutcomesOfTheMachineAreCountedAgain) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  for (OutcomeKind kind : {OutcomeKind::kCrashed, OutcomeKind::kTimedOut, OutcomeKind::kMemoryCap,
                           OutcomeKind::kReadError}) {
    rig.inner.outcomes[file] = CountOutcome::Of(kind);
    // Cleared for each kind, so the 2 below means two counts of this kind and not a sum over the
    // loop.
    rig.inner.begun.clear();
    rig.Count(file);
    rig.Count(file);
    EXPECT_EQ(rig.inner.begun.size(), 2u) << OutcomeReason(kind);
  }
  // Pages whose colour was not decided in the time allowed: a longer time limit may
  // decide them, so the count with those facts is not kept either.
  rig.counter->SetFactsWanted(kFactColour);
  PageFacts facts;
  facts.colourRead = true;
  facts.colourPages = {1};
  // Three pages in all: page 1 is settled as colour, pages 2 and 3 are not. The outcome itself is
  // Counted, so only these open pages keep it out of the cache.
  facts.unknownPages = {2, 3};
  CountOutcome undecided = CountOutcome::Counted(3);
  undecided.facts = std::make_shared<const PageFacts>(facts);
  rig.inner.outcomes[file] = undecided;
  rig.inner.begun.clear();
  rig.Count(file);
  rig.Count(file);
  EXPECT_EQ(rig.inner.begun.size(), 2u) << "undecided pages";
}

TEST(CachedCounter, AFileYoungerThanTheRacyWindowIsNotRemembered) {
  // 60 seconds in nanoseconds. The file is written a moment before it is counted, so both counts
  // fall well inside the window and neither is kept.
  CachedRig rig(/*racyWindowNs=*/60'000'000'000);
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  rig.Count(file);
  rig.Count(file);
  EXPECT_EQ(rig.inner.begun.size(), 2u);
}

TEST(CachedCounter, AFileChangedWhileCountedIsCountedAgainNextTime) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  const PendingCount pending = rig.counter->Begin(file);
  // Rewritten after Begin took its look and before the answer is taken. The new text is longer, so
  // the stamp differs whatever the clock's tick.
  rig.dir.Write("a.pdf", "%PDF-1.4 longer now");
  rig.counter->Take(pending);
  rig.counter->DropAbandonedWork();
  rig.inner.results[file] = 6;
  // The changed file must go to the parser again. A 5 here would mean the answer had been kept
  // although the file changed under the count.
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(6));
  EXPECT_EQ(rig.inner.begun.size(), 2u);
}

TEST(CachedCounter, AnAnswerIsKeptUnderTheStampTheCountOpenedTheFileWith) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  // As if the file had been replaced between the look-up and the worker's open: the
  // answer is the replacement's, and kept for it, never for the file the look-up saw.
  FileStamp replaced = *StampOfFile(file);
  // One field is enough to make it another file. The path and every other field stay as the
  // look-up saw them.
  ++replaced.inode;
  CountOutcome counted = CountOutcome::Counted(5);
  counted.stamp = replaced;
  rig.inner.outcomes[file] = counted;
  // Keeps 5 under the changed stamp, which the file on disk does not have.
  rig.Count(file);
  EXPECT_EQ(rig.counter->Lookups(), 0) << "figures start again with each run";
  // An entry in outcomes goes before one in results, so it has to be removed for the 6 below to be
  // given.
  rig.inner.outcomes.erase(file);
  rig.inner.results[file] = 6;
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(6));
  // The count before this one brought no stamp of another file, so its 6 was kept and is now
  // served without the parser.
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(6));
  EXPECT_EQ(rig.inner.begun.size(), 2u) << "counted twice, then remembered";
}

TEST(CachedCounter, AnUnusableCacheIsSaidOnceAndCountingGoesOn) {
  TempDir dir;
  FakeCounter inner;
  std::vector<std::string> said;
  CachedCounterOptions options;
  options.cacheFile = "/proc/version";
  options.say = [&said](const std::string& text) { said.push_back(text); };
  CachedCounter counter(inner, options);
  counter.OpenAhead();  // a failure on the thread that opens is said as any other
  const std::string a = dir.Write("a.pdf", "%PDF");
  const std::string b = dir.Write("b.pdf", "%PDF");
  inner.results[a] = 1;
  inner.results[b] = 2;
  // Two files through one counter: the refusal must be said for the first and not repeated for the
  // second, while both still get their pages.
  for (const std::string& file : {a, b}) {
    const PendingCount pending = counter.Begin(file);
    while (!counter.IsDone(pending)) counter.Wait(0);
    EXPECT_EQ(counter.Take(pending), CountOutcome::Counted(file == a ? 1 : 2)) << file;
  }
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "The count cache /proc/version cannot be used (it cannot be written); files are "
            "counted without it.");
}

TEST(CachedCounter, ADatabaseNotOursIsSaidOnceAndLeftAlone) {
  TempDir dir;
  FakeCounter inner;
  const std::string db = dir.path() + "/theirs.sqlite3";
  MakeDatabase(db, "CREATE TABLE invoices(number, pages); INSERT INTO invoices VALUES(1, 2);");
  const std::string before = ReadFile(db);
  std::vector<std::string> said;
  CachedCounterOptions options;
  options.cacheFile = db;
  options.owner = CacheFileOwner::kUser;
  // With no window in the way, the second count below can be put down to the refused database
  // alone.
  options.racyWindowNs = 0;
  options.say = [&said](const std::string& text) { said.push_back(text); };
  CachedCounter counter(inner, options);
  const std::string file = dir.Write("a.pdf", "%PDF");
  inner.results[file] = 4;
  for (int run = 0; run < 2; ++run) {
    const PendingCount pending = counter.Begin(file);
    while (!counter.IsDone(pending)) counter.Wait(0);
    EXPECT_EQ(counter.Take(pending), CountOutcome::Counted(4));
  }
  counter.DropAbandonedWork();
  EXPECT_EQ(inner.begun.size(), 2u) << "counted each time";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "The count cache " + db +
                         " cannot be used (it is not a Quorvel count cache; it was left as it "
                         "is); files are counted without it.");
  EXPECT_EQ(ReadFile(db), before);
}

TEST(CachedCounter, VerifyingTellsADisagreement) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  rig.Count(file);
  CachedCounterOptions options;
  options.cacheFile = rig.dir.path() + "/cache/counts.sqlite3";
  options.engine = "e";
  options.racyWindowNs = 0;
  // Has every hit counted again and compared with what was remembered.
  options.verifyEvery = 1;
  options.say = [&rig](const std::string& text) { rig.said.push_back(text); };
  rig.counter = std::make_unique<CachedCounter>(rig.inner, options);
  rig.inner.results[file] = 8;  // as if an engine bug had been mended without a new revision
  // When the two differ, the fresh count is the one handed out, not the remembered 5.
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(8));
  // Read after Count has ended the run, so these two figures outlast it, unlike those for look-ups
  // and hits.
  EXPECT_EQ(rig.counter->Verified(), 1);
  EXPECT_EQ(rig.counter->Disagreed(), 1);
  ASSERT_EQ(rig.said.size(), 1u);
  EXPECT_EQ(rig.said[0],
            "The remembered count of " + file + " was 5 pages; counted again it is 8 pages.");
  rig.Restart();
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(8)) << "the fresh answer replaced it";

  // A file that changed after its answer was matched is another file: no disagreement.
  rig.counter = std::make_unique<CachedCounter>(rig.inner, options);
  CountOutcome changed = CountOutcome::Counted(9);
  changed.stamp = *StampOfFile(file);
  // A stamp that differs from the one matched at look-up says that the parser opened a changed
  // file, so 9 against the remembered 8 proves nothing about the engine.
  ++changed.stamp->ctimeNs;
  rig.inner.outcomes[file] = changed;
  EXPECT_EQ(rig.Count(file), changed);
  EXPECT_EQ(rig.counter->Verified(), 1);
  EXPECT_EQ(rig.counter->Disagreed(), 0);
  // Still the one message from the first part: the changed file adds none.
  EXPECT_EQ(rig.said.size(), 1u);
}

TEST(CachedCounter, SwitchedOffItNeitherReadsNorWrites) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  bool on = false;
  CachedCounterOptions options;
  options.cacheFile = rig.dir.path() + "/cache/counts.sqlite3";
  options.racyWindowNs = 0;
  // Asked through a reference, so turning `on` over in mid-test takes effect without a new
  // counter.
  options.enabled = [&on] { return on; };
  rig.counter = std::make_unique<CachedCounter>(rig.inner, options);
  rig.Count(file);
  EXPECT_NE(::access(options.cacheFile.c_str(), F_OK), 0) << "no cache file made";
  on = true;
  rig.Count(file);
  rig.Count(file);
  // One count while switched off, one that fills the cache once it is on; the third is a hit and
  // adds none.
  EXPECT_EQ(rig.inner.begun.size(), 2u);
  // Switched off again after the cache was opened: a new count is neither served nor kept.
  on = false;
  const std::string other = rig.dir.Write("b.pdf", "%PDF-1.4");
  rig.inner.results[other] = 7;
  rig.Count(other);
  on = true;
  rig.Count(other);
  // The 2 from before and both counts of b.pdf. Had the count made while switched off been kept,
  // this would be 3.
  EXPECT_EQ(rig.inner.begun.size(), 4u) << "b.pdf counted on both runs";
}

TEST(CachedCounter, TheFiguresCountTheFilesWhoseAnswersWereTaken) {
  CachedRig rig;
  const std::string known = rig.dir.Write("known.pdf", "%PDF-1.4");
  const std::string slow = rig.dir.Write("slow.pdf", "%PDF-1.4");
  rig.inner.results[known] = 5;
  rig.Count(known);
  rig.inner.outcomes[slow] = CountOutcome::Of(OutcomeKind::kTimedOut);
  for (const std::string& path : {known, slow, rig.dir.path() + "/gone.pdf"}) {
    const PendingCount pending = rig.counter->Begin(path);
    while (!rig.counter->IsDone(pending)) rig.counter->Wait(0);
    // Taken directly and not through rig.Count, whose end of run would set the figures back to
    // zero before they are read.
    rig.counter->Take(pending);
  }
  // Would have been a hit, as the file is known. Given up before its answer is taken, it adds to
  // neither figure.
  const PendingCount abandoned = rig.counter->Begin(known);
  rig.counter->Abandon(abandoned);
  // A time-out brings no stamp and is a file looked up all the same; a file that is not
  // there, and a count given up, are not.
  EXPECT_EQ(rig.counter->Lookups(), 2);
  EXPECT_EQ(rig.counter->Hits(), 1);
}

TEST(CachedCounter, ALongRunOfNewFilesLeavesTheReadAheadToTheFilesAfterThem) {
  CachedRig rig;
  const std::string known = rig.dir.Write("known.pdf", "%PDF-1.4");
  rig.inner.results[known] = 5;
  rig.Count(known);
  // More new files than the read-ahead holds, each foreseen and begun in turn.
  for (std::size_t i = 0; i < StampsAhead::Capacity() + 100; ++i) {
    const std::string path = rig.dir.path() + "/new" + std::to_string(i) + ".pdf";
    rig.counter->Foresee(path);
    // Begin has to free the place its path held in the read-ahead, even though the answer is then
    // abandoned. Otherwise the places would run out after Capacity() files and the Foresee of the
    // known file below would be refused.
    rig.counter->Abandon(rig.counter->Begin(path));
  }
  EXPECT_TRUE(rig.counter->Foresee(known));
  rig.counter->WaitForStamps();
  EXPECT_EQ(rig.Count(known), CountOutcome::Counted(5));
  EXPECT_EQ(rig.counter->StampsReadAhead(), 1);
  // Counts the starts for this one path, so those of the new files do not matter. The single start
  // is the first count, before the long run.
  EXPECT_EQ(std::count(rig.inner.begun.begin(), rig.inner.begun.end(), known), 1)
      << "answered from the cache";
}

TEST(StampsAhead, StampsReadAheadAreTheFilesOwn) {
  TempDir dir;
  StampsAhead stamps;
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 0 to 39 bytes, so a stamp handed out for the wrong file differs at least in
    // size.
    files.push_back(dir.Write("f" + std::to_string(i) + ".pdf", std::string(i, 'x')));
    ASSERT_TRUE(stamps.Foresee(files.back()));
  }
  // Without this wait some stamps could still be unread when asked for and be read on the spot,
  // and the total of 40 would depend on timing.
  stamps.WaitUntilRead();
  for (const std::string& file : files) EXPECT_EQ(stamps.Stamp(file), StampOfFile(file)) << file;
  EXPECT_EQ(stamps.ReadAhead(), 40);
}

// What is asked for is always the path's own stamp, read now whenever the one read ahead
// may not hold.
struct AskCase {
  const char* name;
  // The greatest age at which a stamp read ahead may still be used. Zero makes every one too old.
  std::int64_t maxAgeNs;
  // Between foreseeing a.pdf, b.pdf, c.pdf (all read) and asking for `ask`.
  std::function<void(StampsAhead&, const std::string& a)> meanwhile;
  const char* ask;
  // Whether exactly one stamp in the whole case, including any asked for in `meanwhile`, comes
  // from the read-ahead.
  bool readAhead;
  friend void PrintTo(const AskCase& c, std::ostream* out) { *out << c.name; }
};

class StampsAheadAsk : public ::testing::TestWithParam<AskCase> {};

TEST_P(StampsAheadAsk, GivesThePathsOwnStamp) {
  const AskCase& c = GetParam();
  TempDir dir;
  StampsAhead stamps(c.maxAgeNs);
  const std::string a = dir.Write("a.pdf", "a");
  for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
    dir.Write(name, "1");
    stamps.Foresee(dir.path() + "/" + name);
  }
  stamps.WaitUntilRead();
  if (c.meanwhile) c.meanwhile(stamps, a);
  const std::string asked = dir.path() + "/" + c.ask;
  // Written this late and never passed to Foresee, so its stamp can come only from a read at the
  // time of asking.
  if (std::string(c.ask) == "unforeseen.pdf") dir.Write(c.ask, "x");
  // The expected stamp is read from disk at this point, after any change made in `meanwhile`, so
  // an outdated one cannot pass.
  EXPECT_EQ(stamps.Stamp(asked), StampOfFile(asked));
  EXPECT_EQ(stamps.ReadAhead(), c.readAhead ? 1 : 0);
}

// Appending changes the size, so an old stamp shows even if the clock has not moved on.
const auto kChangeA = [](StampsAhead&, const std::string& a) {
  std::ofstream(a, std::ios::app) << "more";
};

INSTANTIATE_TEST_SUITE_P(
    Cases, StampsAheadAsk,
    ::testing::Values(AskCase{"in_order", 60'000'000'000, nullptr, "a.pdf", true},
                      AskCase{"others_passed_over", 60'000'000'000, nullptr, "c.pdf", true},
                      AskCase{"asked_after_it_was_passed_over", 60'000'000'000,
                              [](StampsAhead& s, const std::string& a) {
                                // Cuts the 5 characters of "a.pdf" off and puts "c.pdf" in their
                                // place. Asking for the third path passes over the first, whose
                                // stamp is then given up. The one read-ahead this case expects is
                                // c's; a.pdf is read anew.
                                s.Stamp(a.substr(0, a.size() - 5) + "c.pdf");
                                kChangeA(s, a);
                              },
                              "a.pdf", true},
                      AskCase{"never_foreseen", 60'000'000'000, nullptr, "unforeseen.pdf", false},
                      AskCase{"read_too_long_ago", 0, kChangeA, "a.pdf", false},
                      AskCase{"forgotten", 60'000'000'000,
                              [](StampsAhead& s, const std::string& a) {
                                // Forgets stamps that were already read, so the changed file must
                                // be read again and nothing counts as read ahead.
                                s.Clear();
                                kChangeA(s, a);
                              },
                              "a.pdf", false}),
    [](const ::testing::TestParamInfo<AskCase>& i) { return i.param.name; });

// A stamp made from the path itself: a stamp given for the wrong path shows.
std::optional<FileStamp> NumberStamp(const std::string& path) {
  FileStamp stamp;
  // "17" gives a stamp of size 17. The path has to be a number, as std::stoll throws on anything
  // else.
  stamp.size = std::stoll(path);
  return stamp;
}

TEST(StampsAhead, EachPathGetsItsOwnStampAcrossManyRounds) {
  StampsAhead stamps(60'000'000'000, NumberStamp);
  std::int64_t foreseen = 0;
  // Several times round the ring, asked a few behind, every seventh passed over.
  for (std::int64_t asked = 0; asked < 3 * static_cast<std::int64_t>(StampsAhead::Capacity());
       ++asked) {
    while (foreseen < asked + 300 && stamps.Foresee(std::to_string(foreseen))) ++foreseen;
    // Leaves out 3, 10, 17 and so on, so asking for the next path has to step over an entry nobody
    // took.
    if (asked % 7 == 3) continue;
    // Waiting now and then makes sure that some answers come from the read-ahead. In between, the
    // asker and the reader race, and either way of answering must be right.
    if (asked % 256 == 0) stamps.WaitUntilRead();
    const std::optional<FileStamp> stamp = stamps.Stamp(std::to_string(asked));
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->size, asked);
  }
  // How many were ready in time depends on the threads, so no exact number can be expected.
  EXPECT_GT(stamps.ReadAhead(), 0);
}

TEST(StampsAhead, AStampIsAsOldAsTheStartOfItsReading) {
  // The reader is held on a first path until two more wait, so that it takes them in one
  // batch; the second of them takes a long time to read.
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  // Called on the reader's thread, hence the lock around `go`. It refers to locals declared before
  // `stamps`, which therefore outlive the reader.
  const auto read = [&](const std::string& path) -> std::optional<FileStamp> {
    if (path == "0") {
      std::unique_lock<std::mutex> lock(mutex);
      released.wait(lock, [&] { return go; });
    }
    if (path == "2") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return NumberStamp(path);
  };
  // The limit of 200 ms lies below the 300 ms that reading "2" takes, so "1" is too old by the
  // time the batch is done.
  StampsAhead stamps(200'000'000, read);
  for (const char* path : {"0", "1", "2"}) ASSERT_TRUE(stamps.Foresee(path));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Set under the lock, so the reader cannot check it, find it false and then miss the
    // notification.
    go = true;
  }
  released.notify_all();
  stamps.WaitUntilRead();
  stamps.Stamp("0");
  // Taken after "0" was asked for, because whether that one was still young enough is not what is
  // tested.
  const std::int64_t before = stamps.ReadAhead();
  // "1" was read before the slow "2" began: over 300 ms old, it is read again.
  EXPECT_EQ(stamps.Stamp("1")->size, 1);
  // An unchanged figure means that "1" was read on the spot. Were the age taken from the end of
  // the batch, it would pass as fresh and raise the figure.
  EXPECT_EQ(stamps.ReadAhead(), before);
}

TEST(StampsAhead, TakesNoMoreThanItCanHoldAndStopsWithWorkLeft) {
  TempDir dir;
  const std::string file = dir.Write("a.pdf", "a");
  auto stamps = std::make_unique<StampsAhead>();
  int foreseen = 0;
  while (foreseen < 10000 && stamps->Foresee(file)) ++foreseen;
  // The bound of 10000 in the loop is there so that the test ends even if nothing is ever refused.
  // The exact capacity is left open: more than 16, below that bound.
  EXPECT_GT(foreseen, 16);
  EXPECT_LT(foreseen, 10000) << "memory stays flat";
  EXPECT_EQ(stamps->Stamp(file), StampOfFile(file));
  // The ring was full a moment ago, so this succeeds only because the Stamp above gave its place
  // back.
  EXPECT_TRUE(stamps->Foresee(file)) << "an answer makes room";
  stamps.reset();  // joins its reader with paths still waiting
}

TEST(CachedCounter, AForeseenFileIsAnsweredFromItsStampReadAhead) {
  CachedRig rig;
  const std::string file = rig.dir.Write("a.pdf", "%PDF-1.4");
  rig.inner.results[file] = 5;
  EXPECT_FALSE(rig.counter->Foresee("")) << "nothing to get ready for";
  // Nothing is stored yet, so no look-up could match and reading stamps early would be wasted
  // work. The count below fills the cache, and Foresee agrees after the restart.
  EXPECT_FALSE(rig.counter->Foresee(file)) << "an empty cache needs no stamps";
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(5));
  rig.Restart();
  EXPECT_TRUE(rig.counter->Foresee(file));
  // Makes sure the stamp is in hand before Count asks for it, so the figure of 1 below does not
  // depend on timing.
  rig.counter->WaitForStamps();
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(5));
  EXPECT_EQ(rig.inner.begun.size(), 1u) << "the second run was a hit";
  EXPECT_EQ(rig.counter->StampsReadAhead(), 1);
  // What a run foresaw and never asked for is not served to the next one.
  EXPECT_TRUE(rig.counter->Foresee(file));
  rig.counter->WaitForStamps();
  // Ends the run with its foreseen stamp unused. Kept any longer, that stamp would match the
  // stored answer and hide the change made next.
  rig.counter->DropAbandonedWork();
  std::ofstream(file, std::ios::app) << "changed";
  rig.inner.results[file] = 6;
  EXPECT_EQ(rig.Count(file), CountOutcome::Counted(6));
  // Still the 1 from the earlier hit: the stamp of the changed file was read when it was asked
  // for.
  EXPECT_EQ(rig.counter->StampsReadAhead(), 1);
}

}  // namespace
}  // namespace quorvel::test
