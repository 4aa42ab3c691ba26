// SPDX-License-Identifier: GPL-3.0-or-later
#include "count/CountCache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/BuildId.h"
#include "support/PageFactsCodec.h"
#include "support/PopplerLibrary.h"
#include "support/UniqueFd.h"
#include "support/Version.h"

namespace quorvel {

namespace {

// Schema 1: one row per path and wanted-facts mask; the stamp and engine are compared
// on look-up, so a changed file or a new engine is a miss that the next store replaces.
constexpr int kSchemaVersion = 1;
// "Qrvl", the database header's application id: the mark that tells our cache from any
// other SQLite database a user may name with --cache.
constexpr int kApplicationId = 0x5172766c;
// A cache another program holds locked is waited for this long at most, in steps short
// enough that a stop is heard at once; the run then goes on without it.
constexpr int kBusyWaitMs = 1000;
constexpr int kBusyStepMs = 10;
constexpr const char* kNotOurs = "it is not a Quorvel count cache; it was left as it is";
// Look-ups and stores per transaction: large enough that a run of unchanged files costs
// little more than its statx calls, small enough that no writer waits long on another.
constexpr int kReadsPerTransaction = 4096;
constexpr std::size_t kStoresPerTransaction = 2048;

constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS counts("
    " path BLOB NOT NULL, facts_mask INTEGER NOT NULL,"
    " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, engine TEXT NOT NULL,"
    " kind INTEGER NOT NULL, pages INTEGER NOT NULL, facts BLOB,"
    " PRIMARY KEY(path, facts_mask)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS last_run("
    " id INTEGER PRIMARY KEY CHECK(id = 1), lookups INTEGER NOT NULL, hits INTEGER NOT NULL);";

constexpr const char* kFindSql =
    "SELECT device, inode, size, mtime_ns, ctime_ns, engine, kind, pages, facts"
    " FROM counts WHERE path = ?1 AND facts_mask = ?2";
constexpr const char* kAnySql = "SELECT EXISTS(SELECT 1 FROM counts)";
constexpr const char* kStoreSql =
    "INSERT OR REPLACE INTO counts(path, facts_mask, device, inode, size, mtime_ns,"
    " ctime_ns, engine, kind, pages, facts) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// Stored kinds are numbered here, not by the enum's order, so that a reordered enum never
// turns one stored verdict into another.
int StoredKind(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::kCounted: return 1;
    case OutcomeKind::kNotPdf: return 2;
    case OutcomeKind::kDamaged: return 3;
    case OutcomeKind::kPasswordRequired: return 4;
    default: return 0;
  }
}

std::optional<OutcomeKind> KindFromStored(int stored) {
  switch (stored) {
    case 1: return OutcomeKind::kCounted;
    case 2: return OutcomeKind::kNotPdf;
    case 3: return OutcomeKind::kDamaged;
    case 4: return OutcomeKind::kPasswordRequired;
    default: return std::nullopt;
  }
}

bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string Describe(int rc, sqlite3* db) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "another program held it locked for too long";
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return "it cannot be written";
    case SQLITE_FULL: return "the disk is full";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "it is damaged";
    default: break;
  }
  return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

constexpr const char* kAnotherUsers = "its folder belongs to another user";

// Whether a folder or link on the way to the cache may be trusted: the user's own, or
// root's. Anything of another user's may be swapped for anything of theirs at any time.
bool Trusted(const struct stat& st) { return st.st_uid == ::geteuid() || st.st_uid == 0; }

// The folder that holds the cache, opened name by name: every folder and link on the way
// must be trusted, and the folder itself the user's own, so that nobody else can put a
// link or a file where the cache or its log will be made. With `make`, each missing folder
// is made 0700: the cache tells which files a user counted. An invalid descriptor and the
// reason when it cannot be used.
UniqueFd OpenCacheFolder(const std::string& dir, bool make, std::string& problem) {
  UniqueFd at(::open(dir.empty() || dir[0] != '/' ? "." : "/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  for (std::size_t begin = 0; at && begin < dir.size();) {
    std::size_t end = dir.find('/', begin);
    if (end == std::string::npos) end = dir.size();
    const std::string name = dir.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty() || name == ".") continue;
    if (::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || !make) {
        problem = make ? "its folder cannot be made" : "its folder does not exist";
        return {};
      }
      // Made in a trusted folder only: the folder it is in was checked on the way here.
      if ((::mkdirat(at.get(), name.c_str(), 0700) != 0 && errno != EEXIST) ||
          ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        problem = "its folder cannot be made";
        return {};
      }
    }
    if (!Trusted(st)) {
      problem = kAnotherUsers;
      return {};
    }
    const int follow = S_ISLNK(st.st_mode) ? 0 : O_NOFOLLOW;
    at.Reset(::openat(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | follow));
    if (!at || ::fstat(at.get(), &st) != 0) {
      problem = make ? "its folder cannot be made" : "its folder does not exist";
      return {};
    }
    if (!Trusted(st)) {
      problem = kAnotherUsers;
      return {};
    }
  }
  if (!at || ::fstat(at.get(), &st) != 0) {
    problem = "its folder cannot be read";
    return {};
  }
  // Root's own folders are as good as the user's only for root.
  if (st.st_uid != ::geteuid()) {
    problem = kAnotherUsers;
    return {};
  }
  return at;
}

// The folder's path with its links resolved, for SQLite, which is told to follow none.
std::string ResolvedPath(int folder) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// After the cache filled its disk, the log it could not fold back into the database (that
// needs room too) would keep the disk full, and every later run would find it full. The
// program's own cache is then only remembered counts: it is removed, unless another
// process still has it open (SQLite holds a read lock on the shared-memory file's byte 128
// while a connection is open).
void GiveBackSpace(const std::string& file) {
  struct stat st {};
  if (::stat((file + "-wal").c_str(), &st) != 0 || st.st_size == 0) return;
  const UniqueFd shm(::open((file + "-shm").c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (shm) {
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 128;
    probe.l_len = 1;
    if (::fcntl(shm.get(), F_GETLK, &probe) != 0 || probe.l_type != F_UNLCK) return;
  }
  ::unlink(file.c_str());
  ::unlink((file + "-wal").c_str());
  ::unlink((file + "-shm").c_str());
}

void MoveAside(const std::string& file) {
  const std::string aside = file + ".corrupt";
  ::rename(file.c_str(), aside.c_str());
  ::unlink((file + "-wal").c_str());
  ::unlink((file + "-shm").c_str());
}

// Whether the file begins as every SQLite database does.
bool HasDatabaseHeader(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[16] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) &&
         std::memcmp(head, "SQLite format 3", sizeof head) == 0;
}

std::int64_t FileSize(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

// The result code of a statement run to its end.
int Run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int ReadPragma(sqlite3* db, const char* sql, int& value) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int(stmt, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  return rc;
}

enum class Whose { kOurs, kOursUnmarked, kEmpty, kSomeoneElses };

// Whose the database is, by its mark, or, in a file made before the mark, by its tables
// being exactly ours. Only reads: a database that is not ours is never changed.
int Inspect(sqlite3* db, Whose& whose) {
  int applicationId = 0;
  int rc = ReadPragma(db, "PRAGMA application_id", applicationId);
  if (rc != SQLITE_OK) return rc;
  if (applicationId == kApplicationId) {
    whose = Whose::kOurs;
    return SQLITE_OK;
  }
  whose = Whose::kSomeoneElses;
  if (applicationId != 0) return SQLITE_OK;
  int version = 0;
  if ((rc = ReadPragma(db, "PRAGMA user_version", version)) != SQLITE_OK) return rc;
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema ORDER BY name", -1, &stmt, nullptr);
  std::string names;
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      names += std::string(name != nullptr ? name : "") + ";";
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return rc;
  if (names.empty() && version == 0) {
    whose = Whose::kEmpty;
  } else if (names == "counts;last_run;" && version == 1) {
    whose = Whose::kOursUnmarked;
  }
  return SQLITE_OK;
}

// Why Ready stopped short of an error code.
enum class Refusal { kNone, kNewer, kSomeoneElses };

// Makes the database ready: WAL, the schema, the mark. SQLITE_OK, or the code that
// stopped it; `refusal` when the file is a later version's or not a count cache at all.
int Ready(sqlite3* db, Refusal& refusal) {
  if (sqlite3_db_readonly(db, "main") == 1) return SQLITE_READONLY;
  // Looked at before WAL mode is set: that alone would rewrite another program's file.
  Whose whose = Whose::kEmpty;
  int rc = Inspect(db, whose);
  if (rc == SQLITE_OK && whose == Whose::kSomeoneElses) refusal = Refusal::kSomeoneElses;
  if (rc != SQLITE_OK || refusal != Refusal::kNone) return rc;
  if ((rc = Run(db, "PRAGMA journal_mode=WAL")) != SQLITE_OK) return rc;
  // A lost answer after a power cut is only a re-count; a commit that waits for the disk
  // on every batch is not worth that.
  if ((rc = Run(db, "PRAGMA synchronous=NORMAL")) != SQLITE_OK) return rc;
  if ((rc = Run(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
  // Again under the write lock: another process may have filled the file meanwhile.
  int version = 0;
  rc = Inspect(db, whose);
  if (rc == SQLITE_OK) rc = ReadPragma(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK && whose == Whose::kSomeoneElses) {
    refusal = Refusal::kSomeoneElses;
  } else if (rc == SQLITE_OK && version > kSchemaVersion) {
    refusal = Refusal::kNewer;
  } else if (rc == SQLITE_OK) {
    // An older layout is only old answers: it is dropped, not converted.
    if (version != kSchemaVersion && version != 0) {
      rc = Run(db, "DROP TABLE IF EXISTS counts; DROP TABLE IF EXISTS last_run;");
    }
    if (rc == SQLITE_OK) rc = Run(db, kCreateSql);
    if (rc == SQLITE_OK && version != kSchemaVersion) {
      rc = Run(db, "PRAGMA user_version=1");
    }
    if (rc == SQLITE_OK && whose != Whose::kOurs) {
      rc = Run(db, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
    }
  }
  if (rc == SQLITE_OK && refusal == Refusal::kNone) return Run(db, "COMMIT");
  Run(db, "ROLLBACK");
  return rc;
}

}  // namespace

struct CountCache::BusyWait {
  std::function<bool()> stop;
  long limitMs = kBusyWaitMs;
  std::chrono::steady_clock::time_point since;
};

namespace {

// SQLite's busy handler: true (retry) until the cache has been waited for long enough or
// a stop is asked for.
int WaitWhileBusy(void* context, int tries) {
  auto* wait = static_cast<CountCache::BusyWait*>(context);
  const auto now = std::chrono::steady_clock::now();
  if (tries == 0) wait->since = now;
  if (wait->stop && wait->stop()) return 0;
  if (now - wait->since >= std::chrono::milliseconds(wait->limitMs)) return 0;
  sqlite3_sleep(kBusyStepMs);
  return 1;
}

}  // namespace

class CountCache::Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  int PrepareResult() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  // Ready for the next binding; the bound blobs are not kept.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

namespace {

// The engine's identity as the rows keep it: 16 hex digits of its FNV-1a hash instead of
// its 150-odd bytes (two build-ids are in it), a third of every row. Two identities
// meeting in one mark by chance is a 2^-64 event; a mark that differs is only a miss.
std::string EngineMark(const std::string& identity) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : identity) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

namespace {

// Which build of a program or library it is: the build-id of its ELF note (a few small
// reads), or for a file built without one its stamp, which replacing the file changes.
std::string BuildMark(const std::string& path) {
  if (path.empty()) return "none";
  if (const std::optional<std::string> id = GnuBuildId(path)) return "build-id " + *id;
  if (const std::optional<FileStamp> stamp = StampOfFile(path)) {
    return "stamp " + std::to_string(stamp->device) + ":" + std::to_string(stamp->inode) + ":" +
           std::to_string(stamp->size) + ":" + std::to_string(stamp->mtimeNs);
  }
  return "missing";
}

}  // namespace

std::string CountEngineIdentity(const std::string& worker) {
  // What answers is the worker's build and the poppler it loads, not the place they are
  // installed at: no number here has to be raised by hand when either changes.
  std::string identity = std::string(kVersionText) + "/facts" + std::to_string(kFactsCodecVersion) +
                         "/worker " + BuildMark(worker) + "/poppler " +
                         std::string(kPopplerVersion) + " " +
                         BuildMark(std::string(kPopplerLibraryPath));
  if (const char* engine = std::getenv("QUORVEL_ENGINE"); engine != nullptr) {
    identity += std::string("/") + engine;
  }
  return identity;
}

std::optional<FileStamp> StampOfFile(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, kFileStampMask, &sx) != 0) return std::nullopt;
  return FileStampOf(sx);
}

std::int64_t WallClockNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool IsRememberable(OutcomeKind kind) { return StoredKind(kind) != 0; }

std::string DefaultCountCachePath() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return {};
  }
  return base + "/quorvel/counts.sqlite3";
}

std::unique_ptr<CountCache> CountCache::Open(const std::string& file, std::string& problem,
                                             std::string engine, CacheFileOwner owner,
                                             std::function<bool()> stop) {
  problem.clear();
  const bool users = owner == CacheFileOwner::kUser;
  // A device, a FIFO or a folder is never a database: SQLite would write through it
  // (standard output, a terminal) or beside it (/dev/null-journal).
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    problem = "it is not a regular file";
    return nullptr;
  }
  if (exists && ::faccessat(AT_FDCWD, file.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    problem = "it cannot be written";
    return nullptr;
  }
  if (users && exists && st.st_size > 0 && !HasDatabaseHeader(file)) {
    problem = kNotOurs;
    return nullptr;
  }
  const std::size_t slash = file.find_last_of('/');
  const std::string dir =
      slash == std::string::npos ? std::string() : file.substr(0, slash == 0 ? 1 : slash);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const UniqueFd folder = OpenCacheFolder(dir, !users, problem);
  if (!folder) return nullptr;
  // SQLite opens the file by name, and its log and shared-memory files beside it: by the
  // folder's resolved path, and told to follow no link on the way.
  const std::string resolved = ResolvedPath(folder.get());
  if (resolved.empty()) {
    problem = "its folder cannot be read";
    return nullptr;
  }
  const std::string path = (resolved == "/" ? std::string() : resolved) + "/" + name;
  auto busy = std::make_unique<BusyWait>();
  busy->stop = std::move(stop);
  // A debug knob: the tests hold a run in the wait to stop it there.
  if (const char* knob = std::getenv("QUORVEL_CACHE_WAIT_MS"); knob != nullptr && *knob != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(knob, &end, 10);
    if (*end == '\0' && ms >= 0) busy->limitMs = ms;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Made here so that it is private from its first byte; SQLite gives its log and
    // shared-memory files the same mode. Never through a link: one put where the cache
    // goes would have the counted paths written into whatever it names.
    const UniqueFd fd(::openat(folder.get(), name.c_str(),
                               O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                               0600));
    if (!fd) {
      problem = errno == ELOOP ? "it is a symbolic link" : "it cannot be written";
      return nullptr;
    }
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
      problem = "it is not a regular file";
      return nullptr;
    }
    if (st.st_uid != ::geteuid()) {
      problem = "it belongs to another user";
      return nullptr;
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    DbHandle db(raw);
    if (raw != nullptr) sqlite3_busy_handler(raw, WaitWhileBusy, busy.get());
    Refusal refusal = Refusal::kNone;
    if (rc == SQLITE_OK) rc = Ready(db.get(), refusal);
    if (refusal == Refusal::kNewer) {
      problem = "it was made by a newer version of Quorvel";
      return nullptr;
    }
    if (refusal == Refusal::kSomeoneElses) {
      problem = kNotOurs;
      return nullptr;
    }
    if (rc == SQLITE_OK) {
      std::unique_ptr<CountCache> cache(new CountCache(db.release(), file, std::move(engine)));
      cache->busy_ = std::move(busy);
      cache->program_ = !users;
      cache->rebuilt_ = attempt > 0;
      if (cache->Prepare()) return cache;
      problem = cache->Problem();
      return nullptr;
    }
    if (IsDamage(rc) && attempt == 0 && !users) {
      db.reset();
      MoveAside(file);
      continue;
    }
    problem = Describe(rc, db.get());
    return nullptr;
  }
  problem = "it is damaged";
  return nullptr;
}

CountCache::CountCache(sqlite3* db, std::string file, std::string engine)
    : db_(db), file_(std::move(file)), engine_(EngineMark(engine)) {}

CountCache::~CountCache() {
  Flush();
  find_.reset();
  store_.reset();
  any_.reset();
  sqlite3_close_v2(db_);
  if (full_ && program_) GiveBackSpace(file_);
}

bool CountCache::Prepare() {
  find_ = std::make_unique<Statement>(db_, kFindSql);
  store_ = std::make_unique<Statement>(db_, kStoreSql);
  any_ = std::make_unique<Statement>(db_, kAnySql);
  for (const Statement* s : {find_.get(), store_.get(), any_.get()}) {
    if (s->PrepareResult() != SQLITE_OK) {
      Fail("prepare", s->PrepareResult());
      return false;
    }
  }
  return true;
}

void CountCache::Fail(const std::string& /*what*/, int rc) {
  if (failed_) return;
  failed_ = true;
  problem_ = Describe(rc, db_);
  pending_.clear();
  if (find_) find_->Reset();
  if (store_) store_->Reset();
  if (any_) any_->Reset();
  if (!sqlite3_get_autocommit(db_)) Run(db_, "ROLLBACK");
  reading_ = false;
  if ((rc & 0xff) == SQLITE_FULL) full_ = true;
  // A damaged file is rebuilt at the next start, not read again.
  if (IsDamage(rc)) MoveAside(file_);
}

bool CountCache::Exec(const char* sql) {
  const int rc = Run(db_, sql);
  if (rc != SQLITE_OK) Fail(sql, rc);
  return rc == SQLITE_OK;
}

bool CountCache::EndRead() {
  if (!reading_) return true;
  reading_ = false;
  readsInTransaction_ = 0;
  return Exec("COMMIT");
}

bool CountCache::BeginRead() {
  if (failed_) return false;
  if (reading_ && readsInTransaction_ >= kReadsPerTransaction && !EndRead()) return false;
  if (!reading_) {
    if (!Exec("BEGIN")) return false;
    reading_ = true;
  }
  return true;
}

bool CountCache::Empty() {
  if (emptyKnown_) return empty_;
  if (!BeginRead()) return true;
  // A first run into a new or emptied cache searches for nothing.
  const int rc = sqlite3_step(any_->get());
  empty_ = rc == SQLITE_ROW && sqlite3_column_int(any_->get(), 0) == 0;
  emptyKnown_ = true;
  any_->Reset();
  if (rc != SQLITE_ROW) {
    Fail("find", rc);
    return true;
  }
  return empty_;
}

std::optional<CountCache::Stored> CountCache::FindByPath(const std::string& path,
                                                         std::uint32_t factsMask) {
  if (Empty() || !BeginRead()) return std::nullopt;
  ++readsInTransaction_;
  sqlite3_stmt* s = find_->get();
  sqlite3_bind_blob(s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 2, factsMask);
  const int rc = sqlite3_step(s);
  std::optional<Stored> found;
  if (rc == SQLITE_ROW) {
    FileStamp stored;
    stored.device = static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
    stored.inode = static_cast<std::uint64_t>(sqlite3_column_int64(s, 1));
    stored.size = sqlite3_column_int64(s, 2);
    stored.mtimeNs = sqlite3_column_int64(s, 3);
    stored.ctimeNs = sqlite3_column_int64(s, 4);
    const auto* engine = reinterpret_cast<const char*>(sqlite3_column_text(s, 5));
    const std::optional<OutcomeKind> kind = KindFromStored(sqlite3_column_int(s, 6));
    if (engine != nullptr && engine_ == engine && kind) {
      RememberedCount hit;
      hit.outcome = *kind == OutcomeKind::kCounted
                        ? CountOutcome::Counted(static_cast<long>(sqlite3_column_int64(s, 7)))
                        : CountOutcome::Of(*kind);
      if (sqlite3_column_type(s, 8) == SQLITE_BLOB) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, 8));
        hit.facts = std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(s, 8)));
      }
      // A count of a file is never negative; a row that says otherwise is not trusted.
      if (!hit.outcome.IsCounted() || hit.outcome.pages >= 0) {
        found = Stored{stored, std::move(hit)};
      }
    }
  }
  find_->Reset();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail("find", rc);
  return found;
}

std::optional<RememberedCount> CountCache::Find(const std::string& path, const FileStamp& stamp,
                                                std::uint32_t factsMask) {
  std::optional<Stored> stored = FindByPath(path, factsMask);
  if (!stored || !(stored->stamp == stamp)) return std::nullopt;
  return std::move(stored->answer);
}

void CountCache::Store(const std::string& path, const FileStamp& stamp, std::uint32_t factsMask,
                       const CountOutcome& outcome, const std::optional<std::string>& facts) {
  if (failed_ || !IsRememberable(outcome.kind)) return;
  pending_.push_back({path, stamp, factsMask, outcome, facts});
  if (pending_.size() >= kStoresPerTransaction) WritePending();
}

bool CountCache::WritePending() {
  // A read snapshot held while writing would make the write fail at once when another
  // process wrote meanwhile; the write waits its turn instead.
  if (!EndRead()) return false;
  if (pending_.empty()) return true;
  if (!Exec("BEGIN IMMEDIATE")) return false;
  sqlite3_stmt* s = store_->get();
  for (const Pending& p : pending_) {
    sqlite3_bind_blob(s, 1, p.path.data(), static_cast<int>(p.path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(s, 2, p.factsMask);
    sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(p.stamp.device));
    sqlite3_bind_int64(s, 4, static_cast<sqlite3_int64>(p.stamp.inode));
    sqlite3_bind_int64(s, 5, p.stamp.size);
    sqlite3_bind_int64(s, 6, p.stamp.mtimeNs);
    sqlite3_bind_int64(s, 7, p.stamp.ctimeNs);
    sqlite3_bind_text(s, 8, engine_.data(), static_cast<int>(engine_.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 9, StoredKind(p.outcome.kind));
    sqlite3_bind_int64(s, 10, p.outcome.IsCounted() ? p.outcome.pages : 0);
    if (p.facts) {
      sqlite3_bind_blob(s, 11, p.facts->data(), static_cast<int>(p.facts->size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(s, 11);
    }
    const int rc = sqlite3_step(s);
    store_->Reset();
    if (rc != SQLITE_DONE) {
      Fail("store", rc);
      return false;
    }
  }
  pending_.clear();
  return Exec("COMMIT");
}

bool CountCache::Flush() {
  emptyKnown_ = false;
  if (failed_) return false;
  return WritePending();
}

void CountCache::RecordRun(std::int64_t lookups, std::int64_t hits) {
  if (!Flush()) return;
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(
      db_, "INSERT OR REPLACE INTO last_run(id, lookups, hits) VALUES(1, ?1, ?2)", -1, &raw,
      nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(raw, 1, lookups);
    sqlite3_bind_int64(raw, 2, hits);
    rc = sqlite3_step(raw);
  }
  sqlite3_finalize(raw);
  if (rc != SQLITE_DONE) Fail("record", rc);
}

CountCacheStats CountCache::Stats() {
  CountCacheStats stats;
  Flush();
  if (failed_) return stats;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "SELECT (SELECT count(*) FROM counts),"
                         " (SELECT lookups FROM last_run WHERE id = 1),"
                         " (SELECT hits FROM last_run WHERE id = 1)",
                         -1, &raw, nullptr) == SQLITE_OK &&
      sqlite3_step(raw) == SQLITE_ROW) {
    stats.entries = sqlite3_column_int64(raw, 0);
    stats.lastRunLookups = sqlite3_column_int64(raw, 1);
    stats.lastRunHits = sqlite3_column_int64(raw, 2);
  }
  sqlite3_finalize(raw);
  stats.bytes = FileSize(file_) + FileSize(file_ + "-wal");
  return stats;
}

bool CountCache::Clear() {
  pending_.clear();
  emptyKnown_ = false;
  if (failed_ || !EndRead()) return false;
  if (!Exec("BEGIN IMMEDIATE") || !Exec("DELETE FROM counts; DELETE FROM last_run;") ||
      !Exec("COMMIT")) {
    return false;
  }
  // The file shrinks too; a VACUUM that cannot run now (another reader) only leaves it big.
  Run(db_, "VACUUM");
  Run(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  return true;
}

}  // namespace quorvel
