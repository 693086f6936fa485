// CServerControlRelay: what the station link tells the streaming server's core, passed on to the
// core, with the program's own answer to a station that stays away.
//
// The link is made before the core (the core reads frames and logins through it), so the link
// talks to this relay, and the core is attached to it once made. The program ends itself when
// the link reports the station away past its limit; the core hears that report as well.
#pragma once

#include <functional>

#include "server/core/station_link.h"

class CServerControlRelay final : public halv::IStreamServerControl {
 public:
  // `on_give_up` runs the first time the station is reported away past the link's limit.
  explicit CServerControlRelay(std::function<void(std::chrono::seconds gone)> on_give_up);

  // The core the station's messages go to; null leaves them unanswered (nothing listens).
  void Attach(halv::IStreamServerControl* core) { core_ = core; }
  halv::IStreamServerControl* Core() const { return core_; }

  void SetPort(int port) override;
  void SetConnectionLimit(int limit) override;
  int SetSourceFormat(const FormatBlock& format) override;
  void SetEventState(bool in_event) override;
  void StartListening() override;
  void StopListening() override;
  bool IsListening() const override;
  void OnAccessChanged(uint64_t generation) override;
  void OnStationLost() override;
  void OnStationBack() override;
  void OnStationGone(std::chrono::seconds gone, bool past_limit) override;

 private:
  std::function<void(std::chrono::seconds)> on_give_up_;
  halv::IStreamServerControl* core_ = nullptr;
  bool gave_up_ = false;
};
