// What the streaming server's core needs from the station: the newest frame, the feed switched on
// and off, and the access rule. CStationLink provides all of it (StationLinkFrameSource below);
// tests put a fake behind the same interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/frame_format.h"
#include "server/core/station_link.h"

namespace halv {

class IStreamFrameSource {
 public:
  virtual ~IStreamFrameSource() = default;
  // Any thread. Copies the newest frame when it is destination.size() bytes long and its stamps
  // differ from `last` ((0, 0) takes any frame); `last` then holds its stamps. The frame's length,
  // or 0 when nothing was copied.
  virtual uint32_t ReadFrame(std::span<uint8_t> destination, FrameStamp& last) = 0;
  // The server's loop thread: a viewer streams now / no viewer streams any more.
  virtual void RequestFeed() = 0;
  virtual void ReleaseFeed() = 0;
  // Any thread.
  virtual bool PasswordRequired() const = 0;
  // The access generation a login with `candidate` is admitted under; none when refused.
  virtual std::optional<uint64_t> CheckLogin(std::string_view candidate) const = 0;
  virtual uint64_t AccessGeneration() const = 0;
};

// The station link as a frame source.
class StationLinkFrameSource : public IStreamFrameSource {
 public:
  explicit StationLinkFrameSource(CStationLink& link) : link_(link) {}
  uint32_t ReadFrame(std::span<uint8_t> destination, FrameStamp& last) override {
    return link_.ReadFrame(destination, last);
  }
  void RequestFeed() override { link_.RequestFeed(); }
  void ReleaseFeed() override { link_.ReleaseFeed(); }
  bool PasswordRequired() const override { return link_.PasswordRequired(); }
  std::optional<uint64_t> CheckLogin(std::string_view candidate) const override {
    return link_.CheckLogin(candidate);
  }
  uint64_t AccessGeneration() const override { return link_.AccessGeneration(); }

 private:
  CStationLink& link_;
};

}  // namespace halv
