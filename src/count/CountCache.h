// SPDX-License-Identifier: GPL-3.0-or-later
// The remembered counts: one SQLite database per user, shared by the window and any
// number of quorvel-count processes. An answer is served only for the same path bytes,
// device, inode, size and nanosecond modification and status-change times, counted by
// the same engine for the same wanted facts; anything else is a miss.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "count/FileStamp.h"
#include "count/Outcome.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

// The engine identity stored with each answer: the program's version, the page facts
// format, the build of the worker program that counts (its GNU build-id), the poppler it
// loads (its version and build-id) and the engine it is told to use (QUORVEL_ENGINE), so
// that answers of another worker, engine or poppler build are never served. Reads two
// small ELF notes: computed once per run.
std::string CountEngineIdentity(const std::string& worker = {});

// One statx; nullopt when the path cannot be stat-ed or is not a regular file.
std::optional<FileStamp> StampOfFile(const std::string& path);
// Nanoseconds since the epoch, on the clock file times are taken from.
std::int64_t WallClockNs();

// Whether an outcome is a property of the file (stored) or of the machine (never).
bool IsRememberable(OutcomeKind kind);

// $XDG_CACHE_HOME/quorvel/counts.sqlite3, ~/.cache/... when that is unset or relative;
// "" when neither can be found.
std::string DefaultCountCachePath();

struct RememberedCount {
  CountOutcome outcome;
  std::optional<std::string> facts;  // the encoded page facts, when they were wanted
};

struct CountCacheStats {
  std::int64_t entries = 0;
  std::int64_t bytes = 0;  // the database with its write-ahead log
  std::int64_t lastRunLookups = 0;
  std::int64_t lastRunHits = 0;
};

// Whose the cache file is: the default place is the program's own, so a damaged file
// there is moved aside and its folders are made; a file the user named (--cache) may be
// anything of theirs, so it is never moved, and its folder must exist.
enum class CacheFileOwner { kProgram, kUser };

class CountCache {
 public:
  // Opens (creating it 0600, and its folder 0700) the database at `file`. A corrupt file
  // is moved aside to `file`.corrupt and a fresh one made (only a kProgram file). nullptr
  // and the reason when the cache cannot be used (not a regular file, read-only, a newer
  // schema, locked for too long, a link, in a folder of another user's, ...). A cache
  // another program holds locked is waited for a second at most, here and later, and
  // not at all once `stop` says so.
  static std::unique_ptr<CountCache> Open(const std::string& file, std::string& problem,
                                          std::string engine = CountEngineIdentity(),
                                          CacheFileOwner owner = CacheFileOwner::kProgram,
                                          std::function<bool()> stop = {});
  ~CountCache();
  CountCache(const CountCache&) = delete;
  CountCache& operator=(const CountCache&) = delete;

  // The answer remembered for this file as it is now, if any. Look-ups share one read
  // transaction until Flush or a few thousand of them.
  std::optional<RememberedCount> Find(const std::string& path, const FileStamp& stamp,
                                      std::uint32_t factsMask);
  // The answer remembered for `path` by this engine and the stamp it holds for, if any:
  // only then is the file's own stamp needed to tell whether it is still the answer.
  struct Stored {
    FileStamp stamp;
    RememberedCount answer;
  };
  std::optional<Stored> FindByPath(const std::string& path, std::uint32_t factsMask);
  // Whether the database held no answer when this run began looking (asked once a run).
  bool Empty();
  // Remembers an answer; written with the others at the next Flush or after a few
  // thousand. Answers that are not rememberable are ignored.
  void Store(const std::string& path, const FileStamp& stamp, std::uint32_t factsMask,
             const CountOutcome& outcome, const std::optional<std::string>& facts = {});
  // Ends the read transaction and writes what was stored; the next look-up begins another
  // run (and asks again whether the cache is empty). False once the cache failed.
  bool Flush();
  // Keeps the look-ups and hits of a run for --cache-stats.
  void RecordRun(std::int64_t lookups, std::int64_t hits);
  CountCacheStats Stats();
  // Forgets every answer. False (and the reason in Problem) when that failed.
  bool Clear();

  // The cache stopped working during the run (a full disk, a lock held too long, damage
  // found): nothing more is looked up or stored. The reason, once.
  bool Failed() const { return failed_; }
  const std::string& Problem() const { return problem_; }
  const std::string& File() const { return file_; }
  // The file was damaged when it was opened, and was moved aside for a fresh one.
  bool Rebuilt() const { return rebuilt_; }

  struct BusyWait;

 private:
  class Statement;
  CountCache(sqlite3* db, std::string file, std::string engine);
  bool Prepare();
  bool EndRead();
  bool WritePending();
  void Fail(const std::string& what, int rc);
  bool Exec(const char* sql);
  bool BeginRead();

  struct Pending {
    std::string path;
    FileStamp stamp;
    std::uint32_t factsMask = 0;
    CountOutcome outcome;
    std::optional<std::string> facts;
  };

  sqlite3* db_;
  std::unique_ptr<BusyWait> busy_;  // SQLite's busy handler reads it until db_ is closed
  bool program_ = false;            // the program's own file (CacheFileOwner::kProgram)
  std::string file_;
  std::string engine_;
  std::unique_ptr<Statement> find_;
  std::unique_ptr<Statement> store_;
  std::unique_ptr<Statement> any_;
  bool reading_ = false;
  // The database held no answer when the run's first look-up began: its look-ups are
  // misses without a search until the run's Flush (answers stored meanwhile, by this run or
  // another process, are only counted once more).
  bool empty_ = false;
  bool emptyKnown_ = false;
  int readsInTransaction_ = 0;
  std::vector<Pending> pending_;
  bool failed_ = false;
  bool full_ = false;  // it failed for a full disk
  bool rebuilt_ = false;
  std::string problem_;
};

}  // namespace quorvel
