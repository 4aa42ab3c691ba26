// SPDX-License-Identifier: GPL-3.0-or-later
// Flate decoding for cross-reference and object streams, with the PNG row predictors
// such streams use. The decoder state and the output buffer live across files: setting
// them up again for every stream made large files several times slower. With libdeflate
// (whole-buffer decoding) the streams decode faster than with zlib; zlib is the fallback.
#pragma once

#include <zlib.h>
#ifdef QUORVEL_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel::engines {

// A byte buffer that grows and never shrinks or clears: bytes are written before read.
class Buffer {
 public:
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  // Room for `n` bytes, keeping the first size() of them.
  void Reserve(std::size_t n);
  void SetSize(std::size_t n) {
    Reserve(n);
    size_ = n;
  }
  // Gives the room back.
  void Release() {
    bytes_.reset();
    size_ = capacity_ = 0;
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Predictor {
  std::int64_t predictor = 1;  // 1: none; 10-15: PNG rows
  std::int64_t columns = 1;
  std::int64_t colors = 1;
  std::int64_t bitsPerComponent = 8;
};

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Decodes a whole zlib stream into `out` (resized to the decoded length). False when
  // the data is damaged, does not end cleanly, or would exceed `limit` bytes.
  bool Inflate(const std::uint8_t* data, std::size_t size, std::size_t limit, Buffer& out);

 private:
  z_stream zs_{};
  bool ready_ = false;
#ifdef QUORVEL_HAVE_LIBDEFLATE
  libdeflate_decompressor* deflate_ = nullptr;
#endif
};

// Undoes PNG prediction in place (the rows shrink by their tag byte). False for
// parameters or data the engine does not take (such files go to the full parser).
bool UndoPredictor(const Predictor& p, Buffer& data);

}  // namespace quorvel::engines
