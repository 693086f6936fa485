/*
 * Passes decoded pictures through a single mutex-guarded slot. Put checks a tightly packed I420
 * picture, copies it row by row into padded rows and marks the slot full; Take swaps the slot with
 * the caller's picture and marks it empty. Plane buffers thus circulate between the two sides, so
 * their memory is reused.
 */
#include "viewer/core/latest_picture.h"

#include <cstring>

namespace halv::viewer {

// Rounds the row up to a multiple of 4: a width of 6 gives 8 luma bytes and, from 3 chroma bytes,
// a step of 4.
size_t LumaStride(int width) { return (static_cast<size_t>(width) + 3) & ~size_t{3}; }
size_t ChromaStride(int width) { return (static_cast<size_t>(width / 2) + 3) & ~size_t{3}; }
size_t PlanesBytes(int width, int height) {
  return LumaStride(width) * static_cast<size_t>(height) +
         2 * ChromaStride(width) * static_cast<size_t>(height / 2);
}

CLatestPicture::PutResult CLatestPicture::Put(const StreamPicture& picture) {
  const int w = picture.width;
  const int h = picture.height;
  // Even sides make each chroma plane exactly a quarter of the luma plane. Refusing before the
  // lock leaves a waiting picture untouched.
  if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || (w % 2) != 0 || (h % 2) != 0)
    return PutResult::kRefused;
  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t chroma = luma / 4;
  if (picture.i420.size() < luma + 2 * chroma) return PutResult::kRefused;

  std::lock_guard lock(mutex_);
  pending_.width = w;
  pending_.height = h;
  pending_.server_time = picture.server_time;
  pending_.sequence = ++sequence_;
  pending_.planes.resize(PlanesBytes(w, h));
  // Row by row into the converter's steps; the fill bytes of each row stay as they were.
  const uint8_t* src = picture.i420.data();
  uint8_t* dst = pending_.planes.data();
  const size_t ls = LumaStride(w);
  for (int y = 0; y < h; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * ls, src + static_cast<size_t>(y) * w,
                static_cast<size_t>(w));
  const size_t cs = ChromaStride(w);
  const size_t cw = static_cast<size_t>(w / 2);
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* s = src + luma + static_cast<size_t>(plane) * chroma;
    // For 6x4 the luma fills 8 * 4 = 32 bytes, so U starts at 32 and V at 40, and the frame ends
    // at 48.
    uint8_t* d = dst + ls * static_cast<size_t>(h) + static_cast<size_t>(plane) * cs * (h / 2);
    for (int y = 0; y < h / 2; ++y) std::memcpy(d + static_cast<size_t>(y) * cs, s + y * cw, cw);
  }
  const bool was_pending = has_pending_;
  has_pending_ = true;
  return was_pending ? PutResult::kReplaced : PutResult::kFirstPending;
}

bool CLatestPicture::Take(HeldPicture& into) {
  std::lock_guard lock(mutex_);
  if (!has_pending_) return false;
  std::swap(into, pending_);
  has_pending_ = false;
  return true;
}

void CLatestPicture::Clear() {
  std::lock_guard lock(mutex_);
  has_pending_ = false;
}

bool CLatestPicture::HasPending() const {
  std::lock_guard lock(mutex_);
  return has_pending_;
}

}  // namespace halv::viewer
