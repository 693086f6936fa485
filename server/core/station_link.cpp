#include "server/core/station_link.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/frame_layout.h"
#include "common/server_link_messages.h"

namespace sl = halv::serverlink;

namespace halv {

bool CheckSourceFormat(const FormatBlock& format) {
  const auto needed = color::SubtypeFrameBytes(format.subtype, format.header);
  if (!needed || *needed == 0) return false;
  const uint64_t image = format.header.biSizeImage;
  return image >= *needed && image <= CSharedFrameBuffer::kMaxMapping - SharedBlockHeader::kSize;
}

std::optional<FormatBlock> TakeFormatBlock(uint32_t asked, uint32_t again,
                                           std::span<const uint8_t> block) {
  if (asked < CStationLink::kMinFormatBlock || again != asked || block.size() != asked)
    return std::nullopt;
  auto format = FormatBlock::Decode(block);
  if (!format || !CheckSourceFormat(*format)) return std::nullopt;
  return format;
}

std::optional<std::string> TakePasswordBlock(uint32_t asked, uint32_t again,
                                             std::span<const uint8_t> block) {
  if (asked < PasswordBlock::kMinDecodeSize || asked > PasswordBlock::kMaxDecodeSize ||
      again != asked || block.size() != asked)
    return std::nullopt;
  return PasswordBlock::Decode(block);
}

std::chrono::seconds ClampStationWait(int64_t seconds) {
  if (seconds >= 5 && seconds <= 3600) return std::chrono::seconds(seconds);
  return std::chrono::seconds(0);
}

}  // namespace halv

CStationLink::CStationLink(halv::StationLinkOptions options, halv::IStreamServerControl& server)
    : options_(std::move(options)), server_(server) {}

int CStationLink::TakeHandOver(std::span<halv::UniqueFd> descriptors) {
  // The bus lets only programs of this user in; the file itself is checked before it is mapped.
  if (descriptors.size() != sl::kHandOverDescriptors) {
    current_buffer_ = false;
    return 0;
  }
  return TakeBuffer(std::move(descriptors.front()));
}

int CStationLink::TakeBuffer(halv::UniqueFd fd) {
  // Whatever comes of it, the station means this file now: the one held is not read on.
  current_buffer_ = false;
  if (Adopt(std::move(fd)) != 1) return 0;
  current_buffer_ = true;
  return 1;
}

CStationLink::~CStationLink() {
  if (options_.loop != nullptr) options_.loop->KillTimer(kSearchTimerId);
  std::lock_guard lock(mutex_);
  halv::WipeString(password_);
}

void CStationLink::Start() {
  away_since_ = options_.clock->Now();
  Tick();
  if (options_.loop != nullptr) {
    options_.loop->SetTimer(kSearchTimerId, kSearchPeriodMs, [this] { Tick(); });
  }
}

void CStationLink::Tick() {
  const bool present = options_.peers->FindWindow(options_.station_class);
  if (connected_.load()) {
    if (!present) LoseStation();
    return;
  }
  if (present) {
    const bool back = ever_connected_;
    ConnectStation();
    if (back) server_.OnStationBack();
    return;
  }
  const auto gone =
      std::chrono::duration_cast<std::chrono::seconds>(options_.clock->Now() - away_since_);
  const bool past = options_.give_up_after.count() > 0 && gone >= options_.give_up_after;
  server_.OnStationGone(gone, past);
}

void CStationLink::LoseStation() {
  connected_ = false;
  fed_ = false;
  current_buffer_ = false;
  held_stops_ = 0;  // what the station that went had still to send never comes
  away_since_ = options_.clock->Now();
  // The buffer stays mapped: the next station hands over its own before anything is read again.
  server_.OnStationLost();
}

void CStationLink::ConnectStation() {
  held_stops_ = ever_connected_ && server_.IsListening() ? held_stops_ + 1 : 0;
  connected_ = true;
  ever_connected_ = true;
  fed_ = false;
  // Whatever the buffer held holds, it is read again only once this station has handed over its
  // own in answer to the hello.
  current_buffer_ = false;
  options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_HELLO, 0, 0);
  // Clients kept waiting while the station was away get their frames from the new one.
  if (wanted_) options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_NEED_FRAMES, 0, 0);
}

void CStationLink::RequestFeed() {
  wanted_ = true;
  if (!fed_.load()) {
    options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_NEED_FRAMES, 0, 0);
  }
}

void CStationLink::ReleaseFeed() {
  wanted_ = false;
  options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_NO_CLIENTS, 0, 0);
}

void CStationLink::ReportListenFailed(int port, int error) {
  if (!connected_.load()) return;
  options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_LISTEN_FAILED,
                              static_cast<halv::WParam>(std::max(port, 0)), error);
}

int CStationLink::OnStationMessage(uint32_t msg, halv::WParam wParam) {
  switch (msg) {
    case sl::WM_FEED_STARTED:
      fed_ = true;
      return 1;
    case sl::WM_FEED_STOPPED:
      fed_ = false;
      // wParam 0: a station that has just started, perhaps too quickly for the search to notice.
      if (wParam == 0) {
        const bool back = ever_connected_;
        ConnectStation();
        if (back) server_.OnStationBack();
        return 1;
      }
      // A client that came after the last release was answered "fed" and asked nothing: ask now.
      if (wanted_) {
        options_.peers->PostMessage(options_.station_class, sl::WM_SERVER_NEED_FRAMES, 0, 0);
      }
      return 1;
    case sl::WM_SET_SERVER_PORT:
      server_.SetPort(static_cast<int>(std::min<halv::WParam>(wParam, 65535)));
      return 1;
    case sl::WM_SET_SERVER_ENABLED:
      enabled_ = wParam != 0;
      return 1;
    case sl::WM_FORMAT_BLOCK_READY:
      if (ReadFormatBlock() == 1) {
        std::optional<FormatBlock> format = SourceFormat();
        if (format) server_.SetSourceFormat(*format);
      }
      return 1;
    case sl::WM_MOTION_EVENT_STATE:
      server_.SetEventState(wParam != 0);
      return 1;
    case sl::WM_SET_CONNECTION_LIMIT:
      server_.SetConnectionLimit(static_cast<int>(std::min<halv::WParam>(wParam, 1u << 20)));
      return 1;
    case sl::WM_PASSWORD_BLOCK_READY:
      ReadPassword(wParam != 0);
      return 1;
    case sl::WM_START_LISTENING:
      if (enabled_.load()) {
        server_.StartListening();
      } else if (held_stops_ > 0 && server_.IsListening()) {
        server_.StopListening();  // the held stop: the station no longer wants a server
      }
      held_stops_ = std::max(held_stops_ - 1, 0);
      return 1;
    case sl::WM_STOP_LISTENING:
      if (held_stops_ > 0) return 1;
      if (enabled_.load() && server_.IsListening()) server_.StopListening();
      return 1;
    default:
      return 0;
  }
}

int CStationLink::ReadFormatBlock() {
  if (!current_buffer_.load()) return 0;
  const uint32_t length = Read();
  if (length < kMinFormatBlock) return 0;
  std::vector<uint8_t> block(length);
  auto format = halv::TakeFormatBlock(length, Read(block), block);
  if (!format) return 0;
  std::lock_guard lock(mutex_);
  format_ = std::move(*format);
  return 1;
}

int CStationLink::ReadPassword(bool required) {
  const bool was_required = required_.exchange(required);
  std::optional<std::string> text;
  const uint32_t length = current_buffer_.load() ? Read() : 0;
  if (length >= PasswordBlock::kMinDecodeSize && length <= PasswordBlock::kMaxDecodeSize) {
    std::vector<uint8_t> block(length, 0);
    text = halv::TakePasswordBlock(length, Read(block), block);
    halv::WipeBytes(block);
  }
  const int result = text ? 1 : 0;
  // The secret does not stay in shared memory once it is taken (the station waits meanwhile).
  if (result == 1) Wipe();
  bool changed = false;
  {
    // A block that cannot be taken leaves no password at all: while one is required every login
    // then fails, until the station publishes one that can be read. The password from before
    // never stays valid, since the station no longer means it.
    // Copied, not moved: a moved-from short string keeps the secret's bytes where no wipe
    // reaches them.
    std::lock_guard lock(mutex_);
    const std::string_view next = text ? std::string_view(*text) : std::string_view();
    changed = next != password_;
    halv::WipeString(password_);
    password_.assign(next);
  }
  if (text) halv::WipeString(*text);
  if (required && (!was_required || changed)) {
    server_.OnAccessChanged(generation_.fetch_add(1) + 1);
  }
  return result;
}

uint32_t CStationLink::ReadFrame(std::span<uint8_t> destination, halv::FrameStamp& last) {
  if (!fed_.load() || !current_buffer_.load() || destination.empty()) return 0;
  const size_t expected = destination.size();
  const halv::FrameStamp seen = last;
  SharedBlockHeader header;
  const uint32_t length = ReadIf(
      destination,
      [expected, seen](const SharedBlockHeader& h) {
        if (h.dwLength != expected) return false;
        if (seen.second == 0 && seen.sequence == 0) return true;
        return h.dwStamp1 != seen.second || h.dwStamp2 != seen.sequence;
      },
      &header);
  if (length == 0) return 0;
  last.second = header.dwStamp1;
  last.sequence = header.dwStamp2;
  return length;
}

std::optional<FormatBlock> CStationLink::SourceFormat() const {
  std::lock_guard lock(mutex_);
  return format_;
}

std::optional<uint64_t> CStationLink::CheckLogin(std::string_view candidate) const {
  const uint64_t generation = generation_.load();
  if (!required_.load()) return generation;
  std::lock_guard lock(mutex_);
  if (password_.empty() || candidate.size() != password_.size()) return std::nullopt;
  // Every byte is compared, so the time taken does not tell how much of a guess was right.
  unsigned char difference = 0;
  for (size_t i = 0; i < candidate.size(); ++i) {
    difference |= static_cast<unsigned char>(candidate[i] ^ password_[i]);
  }
  if (difference != 0) return std::nullopt;
  return generation;
}
