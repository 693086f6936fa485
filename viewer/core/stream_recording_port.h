// IStreamRecording: where the stream client hands the pictures of a local recording. The client
// decides when a clip starts and stops (the user's Record switch, round-the-clock or event mode,
// roll-over by length) and waits for a key picture before the first one it writes; the
// implementation owns the clip file and the record index. Every call comes on the event-loop
// thread and must not block it: the implementation queues the bytes for its own writer.
#pragma once

#include <cstdint>
#include <span>

#include "common/bitmap_info.h"

namespace halv::viewer {

class IStreamRecording {
 public:
  virtual ~IStreamRecording() = default;
  // Opens a new clip for the stream of `stream_format` (the server's SRV_FORMAT header);
  // `event_clip` for event recording. True when the start was accepted; an implementation that
  // opens the clip later on its own thread reports a failed open (no room on the storage, the file
  // cannot be made) through RollOverDue, which then answers true for that clip. False when it
  // cannot start now: the client tries again at the next occasion.
  virtual bool StartRecording(const BitmapInfoHeader& stream_format, bool event_clip) = 0;
  // One received picture exactly as the server sent it (the message's length - 8 bytes), its key
  // flag and the server's capture second. The first picture of a clip is a key picture.
  virtual void WritePicture(std::span<const uint8_t> picture, bool key, uint32_t server_time) = 0;
  // Whether the open clip has grown past its length at a picture of `server_time`, or has to end
  // for another reason (a failed open or write, the size cap, low space).
  virtual bool RollOverDue(uint32_t server_time) const = 0;
  // Finishes the open clip (indexes it, or deletes it when it holds no picture).
  virtual void StopRecording() = 0;
};

}  // namespace halv::viewer
