#include "station/core/stream_link.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/log_file.h"
#include "common/server_link_messages.h"
#include "common/shared_blocks.h"
#include "station/core/station_ids.h"

namespace ids = halv::ostravane;
namespace sl = halv::serverlink;

// Both programs must agree on every number.
static_assert(ids::WM_SERVER_NEED_FRAMES == sl::WM_SERVER_NEED_FRAMES);
static_assert(ids::WM_SERVER_NO_CLIENTS == sl::WM_SERVER_NO_CLIENTS);
static_assert(ids::WM_SERVER_HELLO == sl::WM_SERVER_HELLO);
static_assert(ids::WM_SERVER_LISTEN_FAILED == sl::WM_SERVER_LISTEN_FAILED);
static_assert(ids::WM_FEED_STARTED == sl::WM_FEED_STARTED);
static_assert(ids::WM_FEED_STOPPED == sl::WM_FEED_STOPPED);
static_assert(ids::WM_SET_SERVER_PORT == sl::WM_SET_SERVER_PORT);
static_assert(ids::WM_SET_SERVER_ENABLED == sl::WM_SET_SERVER_ENABLED);
static_assert(ids::WM_FORMAT_BLOCK_READY == sl::WM_FORMAT_BLOCK_READY);
static_assert(ids::WM_MOTION_EVENT_STATE == sl::WM_MOTION_EVENT_STATE);
static_assert(ids::WM_SET_CONNECTION_LIMIT == sl::WM_SET_CONNECTION_LIMIT);
static_assert(ids::WM_PASSWORD_BLOCK_READY == sl::WM_PASSWORD_BLOCK_READY);
static_assert(ids::WM_START_LISTENING == sl::WM_START_LISTENING);
static_assert(ids::WM_STOP_LISTENING == sl::WM_STOP_LISTENING);

CStreamLink::CStreamLink(StreamLinkPorts ports) : ports_(std::move(ports)) {}

CStreamLink::~CStreamLink() {
  StopFeed();
  halv::WipeString(password_);
  Close();
}

void CStreamLink::Log(std::string_view line) const {
  if (ports_.log) {
    ports_.log(line);
  } else {
    CLogFile::Write(line);
  }
}

bool CStreamLink::Post(uint32_t msg, halv::WParam wParam) {
  if (!server_known_ || ports_.peers == nullptr) return false;
  return ports_.peers->PostMessage(ports_.server_class, msg, wParam, 0);
}

bool CStreamLink::EnsureHandedOver(bool& fresh) {
  fresh = false;
  if (handed_over_) return true;
  const halv::UniqueFd fd = ShareDescriptor();
  if (!fd.valid() || ports_.peers == nullptr) return false;
  const int descriptors[] = {fd.get()};
  handed_over_ = ports_.peers->SendMessageWithDescriptors(
                     ports_.server_class, sl::WM_FRAME_BUFFER_HANDOVER, descriptors) == 1;
  fresh = handed_over_;
  return handed_over_;
}

std::string ListenFailedText(std::string_view form, int port, std::string_view reason,
                             std::string_view program) {
  std::string text(form);
  const auto replace = [&text](std::string_view placeholder, std::string_view value) {
    if (const size_t at = text.find(placeholder); at != std::string::npos) {
      text.replace(at, placeholder.size(), value);
    }
  };
  replace("%d", std::to_string(port));
  replace("%s", reason);
  replace("%s", program);
  return text;
}

bool CStreamLink::OnServerMessage(uint32_t msg, halv::WParam wParam, halv::LParam lParam) {
  // The bus names the sender itself; the server's window is its class.
  switch (msg) {
    case ids::WM_SERVER_NEED_FRAMES:
      server_known_ = true;
      StartFeed();
      Post(ids::WM_FEED_STARTED, 1);
      return true;
    case ids::WM_SERVER_NO_CLIENTS:
      server_known_ = true;
      StopFeed();
      Post(ids::WM_FEED_STOPPED, 1);
      return true;
    case ids::WM_SERVER_HELLO:
      server_known_ = true;
      // A new server, or one that may have lost what it held: the buffer goes over again.
      handed_over_ = false;
      ticks_since_check_ = 0;
      if (ports_.post_configure) ports_.post_configure();
      PublishPassword();
      return true;
    case ids::WM_SERVER_LISTEN_FAILED:
      OnListenFailed(static_cast<int>(std::min<halv::WParam>(wParam, 65535)),
                     static_cast<int>(std::clamp<halv::LParam>(lParam, 0, 4095)));
      return true;
    default:
      return false;
  }
}

void CStreamLink::OnListenFailed(int port, int error) {
  Log("The streaming server cannot listen on TCP port " + std::to_string(port) + ": " +
      std::strerror(error) + ".");
  // The server reports every start of its listener; the user hears of a port once.
  if (listen_failure_shown_ == port) return;
  listen_failure_shown_ = port;
  if (ports_.show_listen_failed) ports_.show_listen_failed(port, error);
}

std::string PasswordUnusableText(size_t bytes) {
  return "The access password is " + std::to_string(bytes) +
         " bytes long, but the streaming server takes at most " +
         std::to_string(kServerPasswordMaxBytes) +
         " bytes (a letter outside A to Z may take two to four bytes). Remote viewers cannot log "
         "in until a shorter password is set in Options > Preferences.";
}

void CStreamLink::SetPassword(bool required, const std::string& password) {
  password_required_ = required;
  halv::WipeString(password_);
  password_ = password;
  if (required && password_.size() > kServerPasswordMaxBytes) {
    const std::string text = PasswordUnusableText(password_.size());
    Log(text);
    if (ports_.show_password_unusable) ports_.show_password_unusable(text);
  }
  PublishPassword();
}

void CStreamLink::PublishPassword() {
  if (!server_known_ || ports_.peers == nullptr) return;
  // A password the server cannot take goes as none: no login matches it while one is required.
  const std::string_view usable = password_.size() <= kServerPasswordMaxBytes
                                      ? std::string_view(password_)
                                      : std::string_view();
  // The server reads the block from the buffer it holds, so it gets ours first. Without it (no
  // format yet, or the server refused it) nothing is written and the server reads none of ours:
  // only the flag counts, and while it is set no login passes.
  bool fresh = false;
  const bool held = EnsureHandedOver(fresh);
  password_missed_ = !held;
  if (held) {
    if (auto block = PasswordBlock::Encode(usable)) {
      Write(*block, 0, 0, kBlockWait);
      halv::WipeBytes(*block);
    }
  }
  ports_.peers->SendMessage(ports_.server_class, ids::WM_PASSWORD_BLOCK_READY,
                            password_required_ ? 1 : 0, 0);
  // A format that missed the server for want of the buffer goes now.
  if (fresh && format_missed_) PublishFormat();
}

int CStreamLink::PublishFormat() {
  if (!server_known_ || !has_format_ || ports_.peers == nullptr) return 0;
  // Only the 40 bytes of the header are kept, so the block says so.
  halv::BitmapInfoHeader header = format_.header;
  header.biSize = halv::BitmapInfoHeader::kSize;
  const auto block = FormatBlock::Encode(header, format_.subtype);
  if (!block) return 0;
  bool fresh = false;
  format_missed_ = !EnsureHandedOver(fresh);
  if (format_missed_) return 0;
  int told = 0;
  if (Write(*block, 0, 0, kBlockWait) == block->size()) {
    told = ports_.peers->SendMessage(ports_.server_class, ids::WM_FORMAT_BLOCK_READY, 1, 0) ? 1 : 0;
  }
  // Without this, viewers' logins would stay refused until the next hello or password change.
  if (fresh && password_missed_) PublishPassword();
  return told;
}

int CStreamLink::SetVideoFormat(const halv::VideoFormat& format) {
  format_ = format;
  has_format_ = true;
  const size_t request = std::max<size_t>(format.header.biSize, format.header.biSizeImage);
  // The first format makes the buffer, a larger one grows it in place: the descriptor the server
  // holds stays the buffer's.
  const bool had_buffer = IsOpen();
  const int created = Create(request);
  // A new buffer is one the server does not hold yet. A server greeted before there was one got
  // only the password flag: now it gets the buffer with the password in it.
  if (!had_buffer && IsOpen()) {
    handed_over_ = false;
    PublishPassword();
  }
  if (created == 0) Log(ErrorText());
  return created;
}

void CStreamLink::StartFeed() {
  if (feeding_) return;
  if (ports_.switch_feed) ports_.switch_feed(true);
  PublishFormat();
  feeding_ = true;
  ticks_since_check_ = 0;
}

void CStreamLink::StopFeed() {
  if (!feeding_) return;
  feeding_ = false;
  if (ports_.switch_feed) ports_.switch_feed(false);
}

halv::IStreamLink::FeedBuffer CStreamLink::FrameBuffer(size_t length) {
  if (length == 0) return {};
  if (frame_.size() != length) {
    frame_.assign(length, 0);
    // A new size is a new frame: the next copy-out must not be filtered by the old stamps.
    frame_second_ = frame_sequence_ = 0;
  }
  return {frame_, &frame_second_, &frame_sequence_};
}

int CStreamLink::PublishFrame() {
  if (!feeding_) return 1;
  if (++ticks_since_check_ >= kServerCheckTicks) {
    ticks_since_check_ = 0;
    if (ports_.peers != nullptr && !ports_.peers->FindWindow(ports_.server_class)) {
      ForgetServer();
      return 1;
    }
  }
  size_t length = frame_.size();
  if (has_format_) length = std::min<size_t>(length, format_.header.biSizeImage);
  if (length == 0) return 1;
  const std::span<const uint8_t> payload(frame_.data(), length);
  return Write(payload, frame_second_, frame_sequence_, kFrameWait) == length ? 1 : 0;
}

void CStreamLink::ForgetServer() {
  Log("The streaming server has gone; the frame feed stops.");
  StopFeed();
  server_known_ = false;
  handed_over_ = false;
}

void CStreamLink::ConfigureServer(int port, int connection_limit, bool enabled) {
  SendStopListening();
  SendPort(port);
  SendConnectionLimit(connection_limit);
  PublishFormat();
  SendEnabled(enabled);
  SendStartListening();
}

void CStreamLink::SendEnabled(bool enabled) { Post(ids::WM_SET_SERVER_ENABLED, enabled ? 1 : 0); }
void CStreamLink::SendPort(int port) {
  Post(ids::WM_SET_SERVER_PORT, static_cast<halv::WParam>(std::max(port, 0)));
}
void CStreamLink::SendConnectionLimit(int limit) {
  Post(ids::WM_SET_CONNECTION_LIMIT, static_cast<halv::WParam>(std::max(limit, 0)));
}
void CStreamLink::SendStartListening() { Post(ids::WM_START_LISTENING); }
void CStreamLink::SendStopListening() { Post(ids::WM_STOP_LISTENING); }
void CStreamLink::SendMotionStart() { Post(ids::WM_MOTION_EVENT_STATE, 1); }
void CStreamLink::SendMotionEnd() { Post(ids::WM_MOTION_EVENT_STATE, 0); }

void CStreamLink::AnnounceStart() {
  if (ports_.peers == nullptr || !ports_.peers->FindWindow(ports_.server_class)) return;
  ports_.peers->PostMessage(ports_.server_class, ids::WM_FEED_STOPPED, 0, 0);
}

bool CStreamLink::ShowServerWindow() {
  return ports_.peers != nullptr && ports_.peers->ShowWindow(ports_.server_class);
}
