/*
 * Passes each call on to the attached core and does nothing while none is attached; the two calls
 * that return a value then answer -1 and false. Only a report of the station's absence is also
 * acted on here, through the give-up callback.
 */
#include "server/app/server_control_relay.h"

#include <utility>

CServerControlRelay::CServerControlRelay(std::function<void(std::chrono::seconds)> on_give_up)
    : on_give_up_(std::move(on_give_up)) {}

void CServerControlRelay::SetPort(int port) {
  if (core_ != nullptr) core_->SetPort(port);
}

void CServerControlRelay::SetConnectionLimit(int limit) {
  if (core_ != nullptr) core_->SetConnectionLimit(limit);
}

int CServerControlRelay::SetSourceFormat(const FormatBlock& format) {
  return core_ != nullptr ? core_->SetSourceFormat(format) : -1;
}

void CServerControlRelay::SetEventState(bool in_event) {
  if (core_ != nullptr) core_->SetEventState(in_event);
}

void CServerControlRelay::StartListening() {
  if (core_ != nullptr) core_->StartListening();
}

void CServerControlRelay::StopListening() {
  if (core_ != nullptr) core_->StopListening();
}

bool CServerControlRelay::IsListening() const { return core_ != nullptr && core_->IsListening(); }

void CServerControlRelay::OnAccessChanged(uint64_t generation) {
  if (core_ != nullptr) core_->OnAccessChanged(generation);
}

void CServerControlRelay::OnStationLost() {
  if (core_ != nullptr) core_->OnStationLost();
}

void CServerControlRelay::OnStationBack() {
  if (core_ != nullptr) core_->OnStationBack();
}

// The core hears every report, and hears it before the callback may end the program. The latch is
// set ahead of the call and never cleared, so neither a report made from inside the callback nor a
// later absence runs it again.
void CServerControlRelay::OnStationGone(std::chrono::seconds gone, bool past_limit) {
  if (core_ != nullptr) core_->OnStationGone(gone, past_limit);
  if (past_limit && !gave_up_) {
    gave_up_ = true;
    if (on_give_up_) on_give_up_(gone);
  }
}
