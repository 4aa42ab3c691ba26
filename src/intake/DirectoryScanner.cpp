// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/DirectoryScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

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

    // The first entry is handled at once; stops and drains come between entries.
    if (const dirent* entry = listing.Next()) {
      HandleEntry(listing.Fd(), folder, *entry);
      while ((entry = listing.Next()) != nullptr) {
        if (Stopped()) break;
        HandleEntry(listing.Fd(), folder, *entry);
        surface_.PumpMessages();
      }
    }
    path_.pop_back();
  }

 private:
  bool Stopped() const { return options_.dialog != nullptr && options_.dialog->StopRequested(); }

  void HandleEntry(int dirFd, const std::string& folder, const dirent& entry) {
    const char* name = entry.d_name;
    if (IsFolder(dirFd, entry)) {
      if (!options_.subFolders || name[0] == '.') return;
      EnterSubFolder(dirFd, folder + "/" + name, name);
      return;
    }
    // Files of every kind, and links to them; a link that leads nowhere too.
    // Opened by its folder's descriptor: no long path walked again for each file.
    table_.InsertRow(table_.RowCount(),
                     MakeFileRowCellsAt(dirFd, entry.d_name, JoinScanPath(folder, name), true));
  }

  // Folders and links to folders are folders; d_type spares a stat for most entries.
  static bool IsFolder(int dirFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dirFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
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
