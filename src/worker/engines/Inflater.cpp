// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/engines/Inflater.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quorvel::engines {

// Turns zlib data into plain bytes in a buffer the caller owns, then undoes PNG row prediction on
// such bytes in place. Growing at least doubles the room and carries over only the bytes within
// the set size, so whoever writes through the raw pointer must set the size before growing. One
// decompressor state serves call after call, so calls on the same object must not overlap. Either
// step returns false on input it can't handle, and the buffer's contents are then not a result.
void Buffer::Reserve(std::size_t n) {
  if (n <= capacity_) return;
  const std::size_t grown = std::max(n, capacity_ * 2);
  std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[grown]);
  if (size_ != 0) std::memcpy(bigger.get(), bytes_.get(), size_);
  bytes_ = std::move(bigger);
  capacity_ = grown;
}

Inflater::Inflater() {
  ready_ = inflateInit(&zs_) == Z_OK;
#ifdef QUORVEL_HAVE_LIBDEFLATE
  deflate_ = libdeflate_alloc_decompressor();
#endif
}

Inflater::~Inflater() {
  if (ready_) inflateEnd(&zs_);
#ifdef QUORVEL_HAVE_LIBDEFLATE
  if (deflate_ != nullptr) libdeflate_free_decompressor(deflate_);
#endif
}

bool Inflater::Inflate(const std::uint8_t* data, std::size_t size, std::size_t limit, Buffer& out) {
#ifdef QUORVEL_HAVE_LIBDEFLATE
  // When this decoder exists its verdict is final: bad data returns false here without a second
  // try through zlib.
  if (deflate_ != nullptr) {
    // Whole-buffer decoding needs room for all of the output: start from the room the
    // buffer already has (it grows to the largest stream seen) and double on demand.
    std::size_t room = std::min(limit, std::max<std::size_t>(out.capacity(), size * 4 + 256));
    for (;;) {
      out.SetSize(0);
      out.Reserve(room);
      // Growth can give more room than asked, so it is capped again to keep the output within the
      // limit.
      room = std::min(limit, out.capacity());
      std::size_t used = 0, produced = 0;
      const libdeflate_result rc =
          libdeflate_zlib_decompress_ex(deflate_, data, size, out.data(), room, &used, &produced);
      if (rc == LIBDEFLATE_SUCCESS) {
        out.SetSize(produced);
        return true;
      }
      if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) return false;
      room = std::min(limit, room * 2);
    }
  }
#endif
  if (!ready_ || inflateReset(&zs_) != Z_OK) return false;
  // A first guess from the usual ratio; the buffer keeps its room between calls and
  // nothing is cleared.
  std::size_t capacity = std::min(limit, std::max<std::size_t>(out.capacity(), size * 4 + 256));
  out.SetSize(0);
  out.Reserve(capacity);
  capacity = std::min(limit, out.capacity());
  zs_.next_in = const_cast<Bytef*>(data);
  zs_.avail_in = static_cast<uInt>(size);
  std::size_t produced = 0;
  for (;;) {
    // Set again on each turn, because growing may have moved the buffer.
    zs_.next_out = out.data() + produced;
    zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(capacity - produced, 1u << 30));
    const int rc = inflate(&zs_, Z_NO_FLUSH);
    produced = static_cast<std::size_t>(zs_.next_out - out.data());
    if (rc == Z_STREAM_END) {
      out.SetSize(produced);
      return true;
    }
    // Z_BUF_ERROR only says that no progress was possible; the room left tells a full output from
    // input that ran out.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (zs_.avail_out != 0) return false;  // input ended before the stream did
    if (capacity >= limit) return false;
    // Without this the growth below would drop the bytes decoded so far.
    out.SetSize(produced);
    out.Reserve(std::min(limit, capacity * 2));
    capacity = std::min(limit, out.capacity());
  }
}

bool UndoPredictor(const Predictor& p, Buffer& data) {
  if (p.predictor == 1) return true;
  // Values 10 to 15 are treated alike, since each row's leading tag picks its own filter.
  if (p.predictor < 10 || p.predictor > 15) return false;  // TIFF and unknown ones
  if (p.colors != 1 || p.bitsPerComponent != 8) return false;
  if (p.columns < 1 || p.columns > (1 << 20)) return false;
  const std::size_t rowSize = static_cast<std::size_t>(p.columns);
  const std::size_t stride = rowSize + 1;
  if (data.size() % stride != 0) return false;
  const std::size_t rows = data.size() / stride;
  std::uint8_t* out = data.data();
  const std::uint8_t* previous = nullptr;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::uint8_t* in = data.data() + r * stride;
    // Copied out first: in row 0 the first output byte lands on the tag itself.
    const std::uint8_t tag = in[0];
    std::uint8_t* row = out + r * rowSize;  // never ahead of `in`: safe in place
    for (std::size_t i = 0; i < rowSize; ++i) {
      const int left = i > 0 ? row[i - 1] : 0;
      const int up = previous != nullptr ? previous[i] : 0;
      const int upLeft = previous != nullptr && i > 0 ? previous[i - 1] : 0;
      int v = in[i + 1];
      switch (tag) {
        case 0: break;
        case 1: v += left; break;
        case 2: v += up; break;
        case 3: v += (left + up) / 2; break;
        case 4: {
          const int base = left + up - upLeft;
          const int pa = std::abs(base - left), pb = std::abs(base - up),
                    pc = std::abs(base - upLeft);
          // Ties go to left, then up. With left 10, up 20 and upLeft 15, base is 15, the distances
          // are 5, 5 and 0, and upLeft is added.
          v += pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
          break;
        }
        default: return false;
      }
      // Sums wrap modulo 256: 250 + 10 is stored as 4.
      row[i] = static_cast<std::uint8_t>(v);
    }
    previous = row;
  }
  data.SetSize(rows * rowSize);
  return true;
}

}  // namespace quorvel::engines
