// Writes every byte to a descriptor, through short writes and interrupted calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// False on the first error (errno tells which); nothing is retried after it.
bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}

}  // namespace quorvel
