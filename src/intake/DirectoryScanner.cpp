// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/DirectoryScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/UniqueFd.h"
#include "table/FileRow.h"

namespace quorvel {

namespace {

struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// One folder's listing; closes its descriptor on every way out.
class Listing {
 public:
  explicit Listing(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
    if (dir_ == nullptr && fd >= 0) ::close(fd);
  }
  ~Listing() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  bool Open() const { return dir_ != nullptr; }
  int Fd() const { return ::dirfd(dir_); }
  // The next entry, or null at the end. A read error ends the listing too: no entry
  // is handled twice and none after the error.
  const dirent* Next() { return ::readdir(dir_); }

 private:
  DIR* dir_;
};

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
};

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
// so it matters not that a Stop leaves some read for nothing.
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
  static FileFacts Take(FolderJob& job, size_t file, int dirFd, const char* name) {
    job.taking.store(file, std::memory_order_relaxed);
    FactsSlot& slot = job.slots[file];
    if (Claim(slot)) {
      return ReadFileFactsAt(dirFd, name);
    }
    // The reader is inside one open and statx. Rather than wait, read the next files that
    // are free, for the rows to come.
    const size_t end = ReadableEnd(job);
    for (size_t ahead = file + 1; slot.state.load(std::memory_order_acquire) != FactsSlot::kDone;) {
      while (ahead < end && !Claim(job.slots[ahead])) ++ahead;
      if (ahead >= end) {
        // None left: the reader has them all. It may have lost its core to another
        // program; reading the file again here costs less than waiting for it.
        for (int spins = 0; spins < 1000; ++spins) {
          if (slot.state.load(std::memory_order_acquire) == FactsSlot::kDone) return slot.facts;
        }
        return ReadFileFactsAt(dirFd, name);
      }
      FactsSlot& later = job.slots[ahead];
      later.facts = ReadFileFactsAt(dirFd, job.entries[job.files[ahead]].name.c_str());
      later.state.store(FactsSlot::kDone, std::memory_order_relaxed);  // for this thread only
      ++ahead;
    }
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
        slot.facts = ReadFileFactsAt(job->fd.get(), job->entries[job->files[file]].name.c_str());
        slot.state.store(FactsSlot::kDone, std::memory_order_release);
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

class Scanner {
 public:
  Scanner(FileTable& table, WindowSurface& surface, const ScanOptions& options)
      : table_(table), surface_(surface), options_(options) {}

  // `fd` is the folder opened for listing, or -1 when it could not be opened.
  void ScanFolder(int fd, const std::string& folder) {
    if (folder.empty()) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (options_.dialog != nullptr) {
      options_.dialog->SetDirectory(folder);
      if (options_.dialog->StopRequested()) {
        if (fd >= 0) ::close(fd);
        return;
      }
    }
    Listing listing(fd);
    if (!listing.Open()) return;
    struct stat st {};
    if (::fstat(listing.Fd(), &st) != 0) return;
    path_.push_back({st.st_dev, st.st_ino});

    // The whole listing first: the reader has to know which files come.
    auto job = std::make_shared<FolderJob>();
    while (const dirent* entry = listing.Next()) {
      const unsigned char type = entry->d_type;
      const bool regular = type == DT_REG;
      const bool mayEnter = options_.subFolders && entry->d_name[0] != '.' &&
                            (type == DT_DIR || type == DT_LNK || type == DT_UNKNOWN);
      if (mayEnter) job->filesBeforeSub.push_back(job->files.size());
      job->entries.push_back(
          {entry->d_name, type, regular ? job->files.size() : kNotRead, mayEnter});
      if (regular) job->files.push_back(job->entries.size() - 1);
    }
    job->filesBeforeSub.push_back(job->files.size());  // the end stands for one more
    job->readable.store(job->filesBeforeSub.front(), std::memory_order_relaxed);
    const bool handedOver = HandOver(listing.Fd(), *job) && reader_.Enter(job);
    if (!handedOver) {
      job->slots.reset();
      job->fd.Reset();
    }

    // The first entry is handled at once; stops and drains come between entries.
    size_t subs = 0;
    for (size_t i = 0; i < job->entries.size(); ++i) {
      if (i > 0 && Stopped()) break;
      const Entry& entry = job->entries[i];
      HandleEntry(listing.Fd(), folder, *job, entry);
      if (entry.mayEnter && handedOver) reader_.Release(*job, job->filesBeforeSub[++subs]);
      if (i > 0) surface_.PumpMessages();
    }
    if (handedOver) reader_.Leave();
    path_.pop_back();
  }

 private:
  bool Stopped() const { return options_.dialog != nullptr && options_.dialog->StopRequested(); }

  // Folders with a few files are read faster than they are handed over; and each one
  // handed over holds a second descriptor, so deep down the reader is not used.
  bool HandOver(int dirFd, FolderJob& job) const {
    constexpr size_t kFewFiles = 4;
    constexpr size_t kDeepest = 32;
    if (job.files.size() < kFewFiles || path_.size() > kDeepest) return false;
    job.fd.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!job.fd) return false;
    job.slots = std::make_unique<FactsSlot[]>(job.files.size());
    return true;
  }

  void HandleEntry(int dirFd, const std::string& folder, FolderJob& job, const Entry& entry) {
    const char* name = entry.name.c_str();
    if (IsFolder(dirFd, entry)) {
      if (!options_.subFolders || name[0] == '.') return;
      EnterSubFolder(dirFd, folder + "/" + name, name);
      return;
    }
    // Files of every kind, and links to them; a link that leads nowhere too.
    // Opened by its folder's descriptor: no long path walked again for each file.
    const FileFacts facts = entry.file != kNotRead && job.slots
                                ? FactsReader::Take(job, entry.file, dirFd, name)
                                : ReadFileFactsAt(dirFd, name);
    table_.InsertRow(table_.RowCount(),
                     MakeFileRowCellsFrom(facts, JoinScanPath(folder, entry.name), true));
  }

  // Folders and links to folders are folders; d_type spares a stat for most entries.
  static bool IsFolder(int dirFd, const Entry& entry) {
    if (entry.type == DT_DIR) return true;
    if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, entry.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
  }

  void EnterSubFolder(int dirFd, const std::string& path, const char* name) {
    const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      // A link back up the tree would list the same folders for ever.
      struct stat st {};
      if (::fstat(fd, &st) != 0 ||
          std::find(path_.begin(), path_.end(), FolderId{st.st_dev, st.st_ino}) != path_.end()) {
        ::close(fd);
        return;
      }
    }
    ScanFolder(fd, path);
  }

  FileTable& table_;
  WindowSurface& surface_;
  const ScanOptions& options_;
  std::vector<FolderId> path_;  // the folders from the scanned one down to here
  FactsReader reader_;
};

}  // namespace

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

void ScanDirectory(FileTable& table, WindowSurface& surface, const std::string& folder,
                   const ScanOptions& options) {
  if (folder.empty()) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  Scanner(table, surface, options).ScanFolder(fd, folder);
}

}  // namespace quorvel
