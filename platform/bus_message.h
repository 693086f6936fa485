// The record that travels between the programs of the suite: one datagram per message, written
// field by field, little-endian, so a peer never has to trust a struct layout.
//
//   offset  size  field
//   0       4     magic "HLVB"
//   4       2     version (1)
//   6       1     kind: 1 post, 2 send, 3 reply
//   7       1     reserved, 0
//   8       4     sequence number
//   12      4     message number
//   16      8     wParam
//   24      8     lParam (signed; the handler's result in a reply)
//   32      1     length of the sender's class (0..32), then its bytes
//   ..      2     length of the text (0..256), then its bytes
//
// The datagram ends exactly after the text; anything else is malformed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace halv {

enum class BusKind : uint8_t { kPost = 1, kSend = 2, kReply = 3 };

// Verbs of the bus itself. The suite's own message numbers stay far below 0xC000, so these never
// collide with them.
// Restore and raise the main window (a second start asks the running one for this). wParam names
// the kind of token in the text, so the window may take focus past focus-stealing prevention.
inline constexpr uint32_t kBusActivate = 0xC001;
// Show another program's window: wParam is the show command (5 show, 9 restore), lParam bit 0
// raises it.
inline constexpr uint32_t kBusShowWindow = 0xC002;

inline constexpr uint64_t kTokenNone = 0;
inline constexpr uint64_t kTokenXdgActivation = 1;  // XDG_ACTIVATION_TOKEN
inline constexpr uint64_t kTokenStartupId = 2;      // DESKTOP_STARTUP_ID

inline constexpr size_t kBusClassMax = 32;
inline constexpr size_t kBusTextMax = 256;
inline constexpr size_t kBusHeaderSize = 32;
inline constexpr size_t kBusRecordMax = kBusHeaderSize + 1 + kBusClassMax + 2 + kBusTextMax;

struct BusMessage {
  uint32_t msg = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  BusKind kind = BusKind::kPost;
  uint32_t seq = 0;
  std::string sender_class;  // the sending program's window class; empty when it has none
  std::string text;          // short UTF-8 or token text; no NUL bytes

  // Filled in by the receiver from the kernel's credentials of the datagram, never from the
  // record, so they cannot be forged by the sender.
  pid_t sender_pid = 0;
  uid_t sender_uid = 0;

  // The descriptors the record carried, for the receiving endpoint's handler only and only while
  // it runs (never part of the wire form; empty unless the endpoint lets the message carry them).
  // The handler may move any of them out; the endpoint closes the rest when it returns.
  std::span<UniqueFd> descriptors;
};

// Window classes name files in the runtime folder, so only plain names are allowed: 1 to 32 of
// [A-Za-z0-9_-].
bool IsValidClassName(std::string_view name);

// The wire form; empty when the message cannot be carried (class not valid or not empty, text too
// long or holding a NUL byte).
std::vector<uint8_t> EncodeBusMessage(const BusMessage& message);

// Parses one datagram; none for anything malformed. sender_pid/uid are left 0.
std::optional<BusMessage> DecodeBusMessage(std::span<const uint8_t> bytes);

}  // namespace halv
