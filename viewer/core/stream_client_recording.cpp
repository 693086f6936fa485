// The stream client's recording decisions: when a clip starts and stops, the key picture a new
// clip waits for, and the roll-over by length. The clip itself is the IStreamRecording port's.
#include "protocol/messages.h"
#include "viewer/core/stream_client.h"
#include "viewer/core/stream_connection.h"

namespace halv::viewer {

bool CStreamClient::RecordsOnEvents() const {
  return record_mode_ == 1 || (record_mode_ == 0 && params_.fDisplayEventOnly != 0);
}

void CStreamClient::StartRecording(bool ask_key) {
  if (!armed_ || ports_.recording == nullptr || !connection_ || !connection_->decoder_open) return;
  StopRecording();
  if (!ports_.recording->StartRecording(connection_->format, record_mode_ != 0)) return;
  recording_ = true;
  waiting_key_ = true;
  if (ask_key) Send(protocol::BuildKeyFrameRequest());
}

void CStreamClient::StopRecording() {
  if (!recording_) return;
  recording_ = false;
  waiting_key_ = false;
  if (ports_.recording != nullptr) ports_.recording->StopRecording();
}

void CStreamClient::RecordPicture(std::span<const uint8_t> picture, bool key, uint32_t time) {
  if (!armed_ || ports_.recording == nullptr || picture.empty()) return;
  if (recording_ && ports_.recording->RollOverDue(time)) {
    StopRecording();
    // A long event goes on into a new clip, as round-the-clock recording does.
    if (record_mode_ == 0 || in_event_) StartRecording(!key);
  } else if (!recording_ && record_mode_ == 0 && !RecordsOnEvents()) {
    StartRecording(!key);
  }
  if (!recording_ || !connection_) return;
  if (waiting_key_ && key) waiting_key_ = false;
  if (!waiting_key_) ports_.recording->WritePicture(picture, key, time);
}

void CStreamClient::ArmRecording(bool on) {
  armed_ = on;
  StopRecording();
}

void CStreamClient::SetRecordMode(int mode) {
  if (mode == record_mode_) return;
  StopRecording();
  record_mode_ = mode;
}

}  // namespace halv::viewer
