// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BuildId.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/UniqueFd.h"

namespace quorvel {

namespace {

// Bounds that no real program reaches: a damaged or hostile header costs a few reads.
constexpr std::size_t kMostProgramHeaders = 256;
constexpr std::size_t kMostNoteBytes = 64 * 1024;

// Fills all `size` bytes or returns false. A short read goes round the loop for the rest, an
// interrupted one is tried again, and the end of the file (n == 0) counts as failure, so no caller
// goes on with a half-filled header.
bool ReadAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // Two digits per byte, high half first: the bytes 0x0a 0xf3 give "0af3".
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// The build-id among the notes of one PT_NOTE segment.
std::optional<std::string> BuildIdInNotes(const std::vector<unsigned char>& notes,
                                          std::size_t align) {
  const auto up = [align](std::size_t n) { return (n + align - 1) / align * align; };
  std::size_t at = 0;
  // `at` never passes the end, because name and desc are bounded below before they are added to
  // it, so this subtraction cannot wrap.
  while (notes.size() - at >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr note;  // the same three 32-bit words in both classes
    std::memcpy(&note, notes.data() + at, sizeof note);
    at += sizeof note;
    const std::size_t name = up(note.n_namesz);
    const std::size_t desc = up(note.n_descsz);
    if (name > notes.size() - at || desc > notes.size() - at - name) return std::nullopt;
    // n_namesz counts the closing NUL, hence 4 for "GNU", and the comparison takes in that NUL.
    // The size test comes first: with the bounds check above it ensures that four bytes are there
    // to compare.
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(notes.data() + at, "GNU", 4) == 0 && note.n_descsz > 0) {
      return Hex(notes.data() + at + name, note.n_descsz);
    }
    at += name + desc;
  }
  return std::nullopt;
}

template <typename Ehdr, typename Phdr>
std::optional<std::string> BuildIdOf(int fd, std::uint64_t fileSize) {
  Ehdr header;
  if (!ReadAt(fd, &header, sizeof header, 0)) return std::nullopt;
  // The table is read straight into an array of Phdr, so with any other entry size the entries
  // after the first would be misplaced.
  if (header.e_phentsize != sizeof(Phdr) || header.e_phnum == 0 ||
      header.e_phnum > kMostProgramHeaders) {
    return std::nullopt;
  }
  std::vector<Phdr> programs(header.e_phnum);
  if (!ReadAt(fd, programs.data(), programs.size() * sizeof(Phdr), header.e_phoff)) {
    return std::nullopt;
  }
  for (const Phdr& program : programs) {
    // The offset is tested before the subtraction, which could otherwise wrap. A segment that
    // fails is passed over and the next one tried, since a file can hold several PT_NOTE segments.
    if (program.p_type != PT_NOTE || program.p_filesz == 0 || program.p_filesz > kMostNoteBytes ||
        program.p_offset > fileSize || program.p_filesz > fileSize - program.p_offset) {
      continue;
    }
    std::vector<unsigned char> notes(program.p_filesz);
    if (!ReadAt(fd, notes.data(), notes.size(), program.p_offset)) return std::nullopt;
    // Notes are aligned to 4 bytes, or to 8 in a segment that says so.
    if (auto id = BuildIdInNotes(notes, program.p_align == 8 ? 8 : 4)) return id;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> GnuBuildId(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. The file type is then checked on the open
  // descriptor, not on the path.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(fd.get(), ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return std::nullopt;
  }
  // Header fields are used as they lie in the file, without byte swapping, so only the native
  // order can be read.
  const unsigned char native =
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      ELFDATA2LSB;
#else
      ELFDATA2MSB;
#endif
  if (ident[EI_DATA] != native) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (ident[EI_CLASS] == ELFCLASS64) return BuildIdOf<Elf64_Ehdr, Elf64_Phdr>(fd.get(), size);
  if (ident[EI_CLASS] == ELFCLASS32) return BuildIdOf<Elf32_Ehdr, Elf32_Phdr>(fd.get(), size);
  return std::nullopt;
}

}  // namespace quorvel
