// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a check that says which promise broke (libFuzzer keeps the
// input, the replay names it), and a file that holds the input for readers that take a
// path.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#define FUZZ_REQUIRE(condition)                                                    \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)

namespace quorvel::fuzz {

// A file of this process's own in $TMPDIR (or /tmp), rewritten with each input and removed
// at exit.
class InputFile {
 public:
  explicit InputFile(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/quorvel-fuzz-" + name +
            "-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    FUZZ_REQUIRE(fd >= 0);
    ::close(fd);
  }
  ~InputFile() { ::unlink(path_.c_str()); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }

  void Write(std::string_view bytes) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    FUZZ_REQUIRE(fd >= 0);
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      FUZZ_REQUIRE(n > 0);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
  }

 private:
  std::string path_;
};

}  // namespace quorvel::fuzz
