// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/DirectoryScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

#include "support/UniqueFd.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

struct FolderIdHash {
  size_t operator()(const FolderId& id) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 1000003u ^
                                           static_cast<unsigned long long>(id.device));
  }
};

// Reasons the user has no use for: a folder kept from them, or one that went away.
bool IsQuiet(int error) {
  return error == EACCES || error == EPERM || error == ENOENT || error == ENOTDIR;
}

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

struct Entry {
  std::string name;
  unsigned char type;  // d_type
  size_t file;         // its place among the folder's regular files, or kNotRead
  bool mayEnter;       // perhaps a sub folder the scan goes down into
};
constexpr size_t kNotRead = static_cast<size_t>(-1);

// A regular file's facts, read by whichever thread claims them first.
struct FactsSlot {
  enum State : int { kFree, kTaken, kDone };
  std::atomic<int> state{kFree};
  FileFacts facts;
  int error = 0;  // why it could not be opened
};

// A folder's whole listing, and the facts of its regular files as they are read.
struct FolderJob {
  std::vector<Entry> entries;          // unchanged once the job is handed to the reader
  std::vector<size_t> files;           // the entries that are regular files
  std::vector<size_t> filesBeforeSub;  // for each entry that may be entered, files before it
  std::unique_ptr<FactsSlot[]> slots;  // one for each of `files`, when handed over
  UniqueFd fd;                         // the reader's own descriptor of the folder
  // The files before the next sub folder may be read: those after it wait until the scan
  // comes back, so that no file is read long before its row is made.
  std::atomic<size_t> readable{0};
  std::atomic<size_t> taking{0};  // the file whose row is being made
  size_t next = 0;                // the next file the reader looks at; the reader's alone
  bool signatures = false;        // read each file's signature with its facts
};

// The whole listing of the open folder `fd`, in the file system's order, into `job`.
// Returns 0, or why the listing ended early (the entries read so far stay, none twice).
int ListFolder(int fd, bool subFolders, FolderJob& job) {
  alignas(dirent64) char buffer[32768];
  int error = 0;
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (entry->d_ino == 0) continue;  // a deleted entry, as readdir passes it over
      const unsigned char type = entry->d_type;
      const bool regular = type == DT_REG;
      const bool mayEnter = subFolders && entry->d_name[0] != '.' &&
                            (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN);
      if (mayEnter) job.filesBeforeSub.push_back(job.files.size());
      job.entries.push_back({entry->d_name, type, regular ? job.files.size() : kNotRead, mayEnter});
      if (regular) job.files.push_back(job.entries.size() - 1);
    }
  }
  job.filesBeforeSub.push_back(job.files.size());  // the end stands for one more
  job.readable.store(job.filesBeforeSub.front(), std::memory_order_relaxed);
  return error;
}

FileFacts ReadFacts(int dirFd, const char* name, int& error, bool withSignature) {
  FileFacts facts = ReadFileFactsAt(dirFd, name, withSignature);
  error = facts.opened ? 0 : errno;
  return facts;
}

// How far the reader may run ahead of the rows: a millisecond or so of a scan.
constexpr size_t kReadAhead = 256;

// The files that may be read ahead of the row being made.
size_t ReadableEnd(const FolderJob& job) {
  return std::min(job.readable.load(std::memory_order_acquire),
                  job.taking.load(std::memory_order_relaxed) + kReadAhead);
}

// Opening, stating and closing each file took half of a scan's time on the thread that
// also keeps the window live. This reads the facts of regular files ahead, on a second
// thread, always in the folder listed last; rows are still made one by one, in listing
// order, by the scanning thread. Only regular files: opening one has no side effects,
// so it matters not that a Stop leaves some read for nothing. Between two slices of the
// scan the reader goes on, at most kReadAhead files past the row made last.
class FactsReader {
 public:
  FactsReader() = default;
  FactsReader(const FactsReader&) = delete;
  FactsReader& operator=(const FactsReader&) = delete;
  ~FactsReader() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    wake_.notify_one();
    thread_.join();
  }

  // Hands the folder listed last to the reader; false when there is no reader.
  bool Enter(const std::shared_ptr<FolderJob>& job) {
    if (!Start()) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      folders_.push_back(job);
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    wake_.notify_one();
    return true;
  }

  // Lets the reader on to `files` files of a folder handed over.
  void Release(FolderJob& job, size_t files) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job.readable.store(files, std::memory_order_release);
    }
    wake_.notify_one();
  }

  // The folder handed over last is done with; the reader goes back to its parent.
  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      folders_.pop_back();
      changes_.fetch_add(1, std::memory_order_relaxed);
    }
    wake_.notify_one();
  }

  // The facts of regular file `file` of a folder handed over, read here when the reader
  // has not started on them.
  static FileFacts Take(FolderJob& job, size_t file, int dirFd, const char* name, int& error) {
    job.taking.store(file, std::memory_order_relaxed);
    FactsSlot& slot = job.slots[file];
    if (Claim(slot)) return ReadFacts(dirFd, name, error, job.signatures);
    // The reader is inside one open and statx. Rather than wait, read the next files that
    // are free, for the rows to come.
    const size_t end = ReadableEnd(job);
    for (size_t ahead = file + 1; slot.state.load(std::memory_order_acquire) != FactsSlot::kDone;) {
      while (ahead < end && !Claim(job.slots[ahead])) ++ahead;
      if (ahead >= end) {
        // None left: the reader is inside this file's open and statx. Sleep until it is
        // done, rather than read the file a second time.
        slot.state.wait(FactsSlot::kTaken, std::memory_order_acquire);
        break;
      }
      FactsSlot& later = job.slots[ahead];
      later.facts =
          ReadFacts(dirFd, job.entries[job.files[ahead]].name.c_str(), later.error, job.signatures);
      later.state.store(FactsSlot::kDone, std::memory_order_relaxed);  // for this thread only
      ++ahead;
    }
    error = slot.error;
    return slot.facts;
  }

 private:
  bool Start() {
    if (started_) return thread_.joinable();
    started_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread to be had: the scanning thread reads every file itself.
    }
    return thread_.joinable();
  }

  // Takes a slot nobody has begun.
  static bool Claim(FactsSlot& slot) {
    int expected = FactsSlot::kFree;
    return slot.state.compare_exchange_strong(expected, FactsSlot::kTaken,
                                              std::memory_order_relaxed);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      while (!quit_ &&
             (folders_.empty() || folders_.back()->next >= ReadableEnd(*folders_.back()))) {
        if (!folders_.empty() &&
            folders_.back()->next < folders_.back()->readable.load(std::memory_order_relaxed)) {
          // Far enough ahead: the rows move on without a word to this thread.
          wake_.wait_for(lock, std::chrono::microseconds(200));
        } else {
          wake_.wait(lock);
        }
      }
      if (quit_) return;
      std::shared_ptr<FolderJob> job = folders_.back();
      const unsigned changes = changes_.load(std::memory_order_relaxed);
      lock.unlock();
      // Until the scan enters or leaves a folder; then the one listed last comes first.
      while (job->next < ReadableEnd(*job) && changes_.load(std::memory_order_relaxed) == changes) {
        const size_t file = job->next++;
        FactsSlot& slot = job->slots[file];
        if (!Claim(slot)) continue;  // the scanning thread got there first
        slot.facts = ReadFacts(job->fd.get(), job->entries[job->files[file]].name.c_str(),
                               slot.error, job->signatures);
        slot.state.store(FactsSlot::kDone, std::memory_order_release);
        slot.state.notify_one();  // the scanning thread may be waiting for this very file
      }
      job.reset();  // may close the folder: not while holding the lock
      lock.lock();
    }
  }

  std::thread thread_;
  bool started_ = false;  // the scanning thread's alone
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;                                // under mutex_
  std::vector<std::shared_ptr<FolderJob>> folders_;  // under mutex_; the last is read
  std::atomic<unsigned> changes_{0};                 // counts Enter, Leave and the end
};

// How deep folders are handed to the reader: each one handed over holds a second
// descriptor while the scan is below it, so a low limit on open files means fewer.
size_t DeepestHandOver() {
  constexpr size_t kDeepest = 32;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDeepest;
  return std::min<size_t>(kDeepest, static_cast<size_t>(limit.rlim_cur / 8));
}

}  // namespace

// The depth-first walk as an explicit stack: one frame per folder from the scanned one
// down to the one being listed, each with its whole listing and the next entry to handle.
class DirectoryScan::Walk {
 public:
  Walk(FileTable& table, std::string folder, ScanOptions options)
      : table_(table),
        root_(std::move(folder)),
        options_(std::move(options)),
        deepestHandOver_(DeepestHandOver()) {}

  bool Step(std::chrono::milliseconds budget) {
    if (over_) return false;
    const Clock::time_point deadline = Clock::now() + budget;
    if (!started_) {
      started_ = true;
      EnterRoot();
    }
    bool handled = false;
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next >= top.job->entries.size()) {
        Pop();
        continue;
      }
      // A folder's first entry follows its entering at once: no stop, no pause between.
      if (top.next > 0) {
        if (Stopped()) {
          End(true);
          return false;
        }
        if (handled && Clock::now() >= deadline) return true;
      }
      HandleNext();
      handled = true;
    }
    End(report_.stopped);
    return false;
  }

  void RequestStop() { stopRequested_ = true; }
  const ScanReport& Report() const { return report_; }

 private:
  struct Frame {
    std::string path;  // as shown: the parent's path, "/" and the name, nothing collapsed
    std::string name;  // in the parent folder; empty for the scanned folder
    FolderId id;
    UniqueFd fd;  // closed while descriptors run short, opened again on the way back
    std::shared_ptr<FolderJob> job;
    bool handedOver = false;
    bool releaseOnReturn = false;  // the reader waits for the sub folder being scanned
    size_t next = 0;               // the next entry to handle
    size_t subs = 0;               // entries that may be entered, handled so far
  };

  bool Stopped() const {
    return stopRequested_ || (options_.dialog != nullptr && options_.dialog->StopRequested()) ||
           (options_.stop && options_.stop());
  }

  void Problem(const std::string& path, int error) {
    if (report_.first.size() < ScanReport::kListed) report_.first.push_back({path, error});
    ++report_.problems;
  }

  void EnterRoot() {
    if (root_.empty()) return;
    UniqueFd fd(::open(root_.c_str(), kFolderFlags));
    const int error = fd ? 0 : errno;
    if (fd) MarkFolderAndAncestors(fd.get());
    Enter(std::move(fd), error, root_, std::string());
  }

  // The scanned folder and every folder above it count as entered before the walk: a link
  // inside the tree that leads to one of them ("../..", "/") would otherwise list files
  // outside the folder the user named, up to the whole machine.
  void MarkFolderAndAncestors(int folder) {
    // Deeper than any real path; only a guard against a file system that loops.
    constexpr int kMostLevels = PATH_MAX / 2;
    struct stat st {};
    if (::fstat(folder, &st) != 0) return;
    FolderId id{st.st_dev, st.st_ino};
    entered_.insert(id);
    UniqueFd at;
    for (int level = 0; level < kMostLevels; ++level) {
      // O_PATH: a parent we may not list is still a place links may lead back to.
      UniqueFd up(::openat(at ? at.get() : folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!up || ::fstat(up.get(), &st) != 0) return;
      const FolderId parent{st.st_dev, st.st_ino};
      if (parent == id) return;  // "/" is its own parent
      entered_.insert(parent);
      id = parent;
      at = std::move(up);
    }
  }

  // Shows the folder and lists it, unless the scan is stopped or it cannot be opened.
  void Enter(UniqueFd fd, int openError, std::string path, std::string name) {
    if (options_.dialog != nullptr) options_.dialog->SetDirectory(path);
    if (Stopped()) {
      report_.stopped = true;
      return;
    }
    if (!fd) {
      if (!IsQuiet(openError)) Problem(path, openError);
      return;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
      Problem(path, errno);
      return;
    }
    auto job = std::make_shared<FolderJob>();
    job->signatures = options_.onlyPdfFiles;
    if (const int error = ListFolder(fd.get(), options_.subFolders, *job);
        error != 0 && !IsQuiet(error)) {
      Problem(path, error);
    }
    Frame frame{std::move(path), std::move(name), {st.st_dev, st.st_ino}, std::move(fd), job};
    frame.handedOver = HandOver(frame.fd.get(), *job) && reader_.Enter(job);
    if (!frame.handedOver) {
      job->slots.reset();
      job->fd.Reset();
    }
    stack_.push_back(std::move(frame));
  }

  // Folders with a few files are read faster than they are handed over; and each one
  // handed over holds a second descriptor, so deep down the reader is not used.
  bool HandOver(int dirFd, FolderJob& job) const {
    constexpr size_t kFewFiles = 4;
    if (job.files.size() < kFewFiles || stack_.size() >= deepestHandOver_ || pressed_) return false;
    job.fd.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!job.fd) return false;
    job.slots = std::make_unique<FactsSlot[]>(job.files.size());
    return true;
  }

  void HandleNext() {
    const size_t depth = stack_.size() - 1;
    FolderJob* job = stack_[depth].job.get();
    const Entry& entry = job->entries[stack_[depth].next++];
    const size_t before = stack_.size();
    HandleEntry(depth, *job, entry);
    Frame& frame = stack_[depth];
    if (!entry.mayEnter || !frame.handedOver) return;
    if (stack_.size() > before) {
      frame.releaseOnReturn = true;
    } else {
      reader_.Release(*job, job->filesBeforeSub[++frame.subs]);
    }
  }

  void HandleEntry(size_t depth, FolderJob& job, const Entry& entry) {
    const int dirFd = stack_[depth].fd.get();
    const char* name = entry.name.c_str();
    if (IsFolder(dirFd, entry)) {
      if (!options_.subFolders || name[0] == '.') return;
      std::string path = stack_[depth].path + "/" + entry.name;
      // Nothing below could be named to the system.
      if (path.size() >= PATH_MAX) {
        Problem(path, ENAMETOOLONG);
        return;
      }
      int error = 0;
      UniqueFd fd = OpenFolderAt(dirFd, name, error);
      if (fd) {
        // Links that lead back up, or across to a folder listed before, would list the
        // same files again (doubling with every level of a tree of links).
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && !entered_.insert({st.st_dev, st.st_ino}).second) return;
      }
      Enter(std::move(fd), error, std::move(path), entry.name);
      return;
    }
    // Files of every kind, and links to them; a link that leads nowhere too.
    // Opened by its folder's descriptor: no long path walked again for each file.
    std::string path = JoinScanPath(stack_[depth].path, entry.name);
    if (path.size() >= PATH_MAX) {
      Problem(path, ENAMETOOLONG);
      return;
    }
    int error = 0;
    FileFacts facts = entry.file != kNotRead && job.slots
                          ? FactsReader::Take(job, entry.file, dirFd, name, error)
                          : ReadFacts(dirFd, name, error, job.signatures);
    for (int attempt = 0; !facts.opened && OutOfDescriptors(error) && MakeRoom(attempt);
         ++attempt) {
      facts = ReadFacts(dirFd, name, error, job.signatures);
    }
    // The row stays, but without its size and dates.
    if (!facts.opened && OutOfDescriptors(error)) Problem(path, error);
    // A file that did not open for want of descriptors is no known non-PDF file: its count
    // will tell.
    if (options_.onlyPdfFiles && facts.signature != PdfSignature::kPdf &&
        (facts.opened || !OutOfDescriptors(error))) {
      return;
    }
    table_.InsertRow(table_.RowCount(), MakeFileRowCellsFrom(facts, std::move(path), true));
    ++report_.rowsAdded;
  }

  // Folders and links to folders are folders; d_type spares a stat for most entries.
  static bool IsFolder(int dirFd, const Entry& entry) {
    if (entry.type == DT_DIR) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  UniqueFd OpenFolderAt(int dirFd, const char* name, int& error) {
    for (int attempt = 0;; ++attempt) {
      UniqueFd fd(::openat(dirFd, name, kFolderFlags));
      if (fd) return fd;
      error = errno;
      if (!OutOfDescriptors(error) || !MakeRoom(attempt)) return fd;
    }
  }

  // Before the next try of an open that found no descriptor free: false when there is
  // no use trying again. Where the folders above hold none, the reading thread may hold
  // the last one free for the moment of one open.
  bool MakeRoom(int attempt) {
    if (FreeDescriptors()) return true;
    constexpr int kWaits = 3;
    if (attempt >= kWaits) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  // Out of descriptors deep down: the folders above the one being listed let theirs go
  // and are opened again by path when the walk comes back to them. False when none held one.
  bool FreeDescriptors() {
    pressed_ = true;
    bool freed = false;
    for (size_t i = 0; i + 1 < stack_.size(); ++i) {
      if (!stack_[i].fd) continue;
      stack_[i].fd.Reset();
      freed = true;
    }
    return freed;
  }

  void Pop() {
    if (stack_.back().handedOver) reader_.Leave();
    stack_.pop_back();
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    if (parent.releaseOnReturn) {
      parent.releaseOnReturn = false;
      reader_.Release(*parent.job, parent.job->filesBeforeSub[++parent.subs]);
    }
    if (!parent.fd) Reopen(stack_.size() - 1);
  }

  // Opens a folder again that let its descriptor go: by path, or where the path is no
  // use (too many links in it), name by name from the scanned folder. It must be the
  // very folder listed before; otherwise the rest of its listing is left, and told.
  void Reopen(size_t depth) {
    Frame& frame = stack_[depth];
    UniqueFd fd(::open(frame.path.c_str(), kFolderFlags));
    int error = fd ? 0 : errno;
    for (int attempt = 0; !fd && OutOfDescriptors(error) && MakeRoom(attempt); ++attempt) {
      fd.Reset(::open(frame.path.c_str(), kFolderFlags));
      error = fd ? 0 : errno;
    }
    if (!fd && !OutOfDescriptors(error)) {
      fd.Reset(::open(stack_[0].path.c_str(), kFolderFlags));
      for (size_t i = 1; fd && i <= depth; ++i) {
        fd = UniqueFd(::openat(fd.get(), stack_[i].name.c_str(), kFolderFlags));
      }
      error = fd ? 0 : errno;
    }
    struct stat st {};
    if (fd && (::fstat(fd.get(), &st) != 0 || !(FolderId{st.st_dev, st.st_ino} == frame.id))) {
      fd.Reset();
      error = ESTALE;
    }
    if (!fd) {
      Problem(frame.path, error);
      frame.next = frame.job->entries.size();
      return;
    }
    frame.fd = std::move(fd);
  }

  void End(bool stopped) {
    report_.stopped = stopped;
    over_ = true;
    while (!stack_.empty()) {
      if (stack_.back().handedOver) reader_.Leave();
      stack_.pop_back();
    }
  }

  FileTable& table_;
  const std::string root_;
  const ScanOptions options_;
  const size_t deepestHandOver_;
  std::vector<Frame> stack_;
  std::unordered_set<FolderId, FolderIdHash> entered_;
  ScanReport report_;
  bool started_ = false;
  bool over_ = false;
  bool stopRequested_ = false;
  bool pressed_ = false;  // descriptors ran short once: the reader gets no more folders
  FactsReader reader_;    // last: its thread ends before the folders it reads go
};

DirectoryScan::DirectoryScan(FileTable& table, std::string folder, ScanOptions options)
    : walk_(std::make_unique<Walk>(table, std::move(folder), std::move(options))) {}

DirectoryScan::~DirectoryScan() = default;

bool DirectoryScan::Step(std::chrono::milliseconds budget) { return walk_->Step(budget); }

void DirectoryScan::RequestStop() { walk_->RequestStop(); }

const ScanReport& DirectoryScan::Report() const { return walk_->Report(); }

ScanJob::ScanJob(FileTable& table, std::string folder, ScanOptions options, Finished finished)
    : scan_(std::make_unique<DirectoryScan>(table, std::move(folder), std::move(options))),
      finished_(std::move(finished)) {}

ScanJob::~ScanJob() = default;

JobState ScanJob::Step(std::chrono::milliseconds budget) {
  if (!scan_) return JobState::kStopped;
  if (scan_->Step(budget)) return JobState::kRunning;
  return scan_->Report().stopped ? JobState::kStopped : JobState::kDone;
}

void ScanJob::RequestStop() {
  if (scan_) scan_->RequestStop();
}

void ScanJob::Finish(JobState state) {
  ScanReport report = scan_ ? scan_->Report() : ScanReport{};
  // Folders closed and the reading thread gone before anything is shown or started.
  scan_.reset();
  if (finished_) finished_(state, report);
}

ScanReport ScanDirectory(FileTable& table, const std::string& folder, const ScanOptions& options) {
  constexpr std::chrono::milliseconds kSlice{20};
  DirectoryScan scan(table, folder, options);
  while (scan.Step(kSlice)) {
    if (options.progress) options.progress(scan.Report().rowsAdded);
  }
  return scan.Report();
}

std::string JoinScanPath(std::string_view folder, std::string_view name) {
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined.append(folder).append(1, '/').append(name);
  // Once for every file of a scan: most paths have no "//" and are taken as they are.
  size_t i = joined.find("//");
  if (i == std::string::npos) return joined;
  std::string path(joined, 0, i);
  for (; i < joined.size(); ++i) {
    path.push_back(joined[i]);
    if (joined[i] == '/' && i + 1 < joined.size() && joined[i + 1] == '/') ++i;
  }
  return path;
}

std::string ScanProblemReason(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE: return "too many files are open at once";
    case ENAMETOOLONG: return "the path is longer than the system allows";
    case ELOOP: return "too many symbolic links";
    case EIO: return "the disk could not be read";
    case ESTALE: return "it changed while it was being scanned";
    default: return std::strerror(error);
  }
}

namespace {

// A long path cut in its middle, on a character boundary, so that a message box can hold it.
std::string ShortPath(const std::string& path) {
  constexpr size_t kHead = 40;
  constexpr size_t kTail = 80;
  if (path.size() <= kHead + kTail + 3) return path;
  const auto continuation = [&](size_t at) {
    return (static_cast<unsigned char>(path[at]) & 0xC0) == 0x80;
  };
  size_t head = kHead;
  while (head > 0 && continuation(head)) --head;
  size_t tail = path.size() - kTail;
  while (tail < path.size() && continuation(tail)) ++tail;
  return path.substr(0, head) + "..." + path.substr(tail);
}

}  // namespace

std::string ScanProblemsText(const ScanReport& report) {
  if (report.problems == 0) return {};
  std::string text =
      "Some folders or files could not be read, so the list may lack files, or the sizes and "
      "dates of some:\n";
  for (const ScanProblem& problem : report.first) {
    text += "\n" + ShortPath(problem.path) + "\n    " + ScanProblemReason(problem.error);
  }
  if (const int more = report.problems - static_cast<int>(report.first.size()); more > 0) {
    text += "\n\nand " + std::to_string(more) + " more.";
  }
  return text;
}

std::vector<std::string> ScanProblemLines(
    const ScanReport& report, const std::function<std::string(std::string_view)>& showPath) {
  std::vector<std::string> lines;
  for (const ScanProblem& problem : report.first) {
    lines.push_back((showPath ? showPath(problem.path) : problem.path) +
                    ": could not be read: " + ScanProblemReason(problem.error));
  }
  if (const int more = report.problems - static_cast<int>(report.first.size()); more > 0) {
    lines.push_back(std::to_string(more) + " more folders or files could not be read");
  }
  return lines;
}

}  // namespace quorvel
