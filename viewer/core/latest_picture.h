// CLatestPicture: the hand-over of decoded pictures from the stream client to the live view. The
// client puts each picture (from any thread); the view takes the newest when it paints, so a
// picture that a newer one overtook before the paint is never converted or drawn. The copy is
// laid out as the colour converter reads I420 (rows of (width + 3) & ~3 bytes, chroma rows of
// (width / 2 + 3) & ~3), so the view converts it as it is.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "viewer/core/stream_client_ports.h"

namespace halv::viewer {

// One picture as the view keeps it.
struct HeldPicture {
  int width = 0;
  int height = 0;
  uint32_t server_time = 0;
  uint64_t sequence = 0;        // counts the pictures put, from 1
  std::vector<uint8_t> planes;  // Y, U, V in the converter's layout
};

// The converter's I420 row steps and frame size for a picture width and height.
size_t LumaStride(int width);
size_t ChromaStride(int width);
size_t PlanesBytes(int width, int height);

class CLatestPicture {
 public:
  // The largest side taken; a picture beyond it (or of an odd side, or fewer bytes than its
  // sides say) is refused.
  static constexpr int kMaxSide = 4096;

  enum class PutResult {
    kRefused,       // nothing kept
    kFirstPending,  // kept; no picture was waiting (the view must be asked to paint)
    kReplaced,      // kept; it overtook a picture still waiting (a paint is already asked)
  };

  // Copies the picture (I420, stride = width) and keeps it as the one waiting.
  PutResult Put(const StreamPicture& picture);
  // Moves the waiting picture into `into` (whose buffer is reused for the next put); false when
  // none waits.
  bool Take(HeldPicture& into);
  // Drops the waiting picture.
  void Clear();
  bool HasPending() const;

 private:
  mutable std::mutex mutex_;
  HeldPicture pending_;
  bool has_pending_ = false;
  uint64_t sequence_ = 0;
};

}  // namespace halv::viewer
