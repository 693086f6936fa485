// One viewer's outgoing messages, whole, in order, written when its socket takes them. Bounded:
// at most kMaxPictures pictures wait (a slow reader loses the newer ones, and the server then
// asks for a key picture so that the stream stays decodable), and answers and notices together
// at most kMaxControlBytes (a peer that sends requests and never reads is dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "protocol/messages.h"

namespace halv::server {

class OutgoingQueue {
 public:
  static constexpr size_t kMaxPictures = 2;
  static constexpr size_t kMaxControlBytes = 64 * 1024;

  // False when the answer or notice does not fit: the peer has stopped reading.
  bool PushControl(protocol::Message message);
  // False when kMaxPictures pictures are waiting already: the picture is dropped.
  bool PushPicture(protocol::Message message);
  bool PictureRoom() const { return pictures_ < kMaxPictures; }

  bool empty() const { return items_.empty(); }
  size_t pictures() const { return pictures_; }
  // The unsent bytes of the first message.
  std::span<const uint8_t> Front() const;
  // `bytes` of the front were sent.
  void Consume(size_t bytes);
  void Clear();

 private:
  struct Item {
    protocol::Message bytes;
    bool picture = false;
  };
  std::deque<Item> items_;
  size_t offset_ = 0;  // sent bytes of the first message
  size_t pictures_ = 0;
  size_t control_bytes_ = 0;
};

}  // namespace halv::server
