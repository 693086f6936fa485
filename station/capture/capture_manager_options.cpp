// CCaptureManager: the device option entries of the Options popup and what each one runs.
#include <string>

#include "common/language.h"
#include "common/string_table.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/capture_manager.h"

namespace ids = halv::ostravane;

using halv::OptionSlot;

namespace {

constexpr int kMsgStopRecording = 61215;  // "The video recording needs to be paused when ..."

bool HasSettings(halv::CCaptureGraphBuilderEx& builder, halv::DeviceKind kind) {
  const auto properties = builder.SourceProperties(kind);
  return properties != nullptr && !properties->Describe().empty();
}

}  // namespace

void CCaptureManager::BuildOptionsMenu() {
  options_.clear();
  if (!builder_) return;
  halv::DeviceOffers offers;
  const bool has_ui = ports_.options_ui != nullptr;
  offers.video_filter = builder_->HasVideoSource();
  offers.audio_filter = builder_->HasAudioSource();
  offers.video_filter_pages =
      has_ui && offers.video_filter && HasSettings(*builder_, halv::DeviceKind::kVideo);
  offers.capture_pin_pages = has_ui && offers.video_filter && video_ && !video_->caps.empty();
  offers.crossbar_pages = has_ui && offers.video_filter && builder_->VideoInputs().size() > 1;
  offers.audio_filter_pages =
      has_ui && offers.audio_filter && HasSettings(*builder_, halv::DeviceKind::kAudio);
  offers.tuner_pages =
      has_ui && offers.video_filter && builder_->TvProperties(halv::TvPage::kTuner) != nullptr;
  offers.audio_pin_pages =
      has_ui && offers.audio_filter && builder_->AudioPinProperties() != nullptr;
  offers.tv_audio_pages =
      has_ui && offers.video_filter && builder_->TvProperties(halv::TvPage::kAudio) != nullptr;
  options_ = halv::BuildOptionEntries(offers);
}

std::vector<halv::DeviceMenuItem> CCaptureManager::OptionMenuItems() {
  std::vector<halv::DeviceMenuItem> items;
  for (const halv::OptionEntry& e : options_) {
    items.push_back({e.command_id, Text(e.string_id), false, true});
  }
  return items;
}

std::string CCaptureManager::Text(int string_id) const {
  if (ports_.language != nullptr) return ports_.language->LangTextById(string_id);
  const auto text = halv::FindStringText(halv::OstravaneStringTable(), string_id);
  return text ? std::string(*text) : std::string();
}

bool CCaptureManager::OnOptionsCommand(int position) {
  const auto entry = halv::OptionAt(options_, position);
  // An entry whose source has gone with its graph does nothing.
  if (!entry || !builder_ || ports_.options_ui == nullptr) return false;
  switch (entry->slot) {
    case OptionSlot::kVideoCapturePin:
      return RunCapturePinOptions(entry->string_id);
    case OptionSlot::kVideoCaptureFilter:
      ShowSourceProperties(halv::DeviceKind::kVideo, entry->string_id);
      return false;
    case OptionSlot::kAudioCaptureFilter:
      ShowSourceProperties(halv::DeviceKind::kAudio, entry->string_id);
      return false;
    case OptionSlot::kVideoCrossbar:
      RunInputOptions(entry->string_id);
      return false;
    case OptionSlot::kAudioCapturePin:
      RunAudioPinOptions(entry->string_id);
      return false;
    case OptionSlot::kTvTuner:
    case OptionSlot::kTvAudio: {
      // The tuner's pages set the running card; the graph is not touched.
      const auto properties = builder_->TvProperties(
          entry->slot == OptionSlot::kTvTuner ? halv::TvPage::kTuner : halv::TvPage::kAudio);
      if (properties != nullptr)
        ports_.options_ui->ShowPropertyPage(Text(entry->string_id), *properties);
      return false;
    }
    default:
      return false;
  }
}

void CCaptureManager::ShowSourceProperties(halv::DeviceKind kind, int string_id) {
  // The page sets the running source; the graph is not touched.
  const auto properties = builder_->SourceProperties(kind);
  if (properties == nullptr) return;
  ports_.options_ui->ShowPropertyPage(Text(string_id), *properties);
}

bool CCaptureManager::PauseForOptions(bool recording) {
  if (recording && ports_.window != nullptr &&
      ports_.window->MessageBox("IDS_MSG_STOP_RECORDING", kMsgStopRecording,
                                ids::kBoxOkCancel | ids::kBoxExclamation) != ids::kAnswerOk) {
    return false;
  }
  SuspendConsumers();
  if (GraphStop() == 0) Write("OnOptionsCommand-GraphStop()");
  return true;
}

void CCaptureManager::RestartAfterOptions(bool running, bool recording) {
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(true);
  const int mode = recording ? GRAPH_CAPTURE : GRAPH_PREVIEW;
  if (GraphStart(mode) == 0) {
    Write(recording ? "OnOptionsCommand-GraphStart(GRAPH_CAPTURE)"
                    : "OnOptionsCommand-GraphStart(GRAPH_PREVIEW)");
  }
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(false);
  // The streaming server learns the new format.
  Post(ids::WM_CONFIGURE_SERVER, 0, 0);
  if (running) ResumeConsumers();
}

void CCaptureManager::RunInputOptions(int string_id) {
  const std::vector<std::string> inputs = builder_->VideoInputs();
  const size_t current = builder_->CurrentVideoInput().value_or(0);
  const auto picked = ports_.options_ui->ChooseInput(Text(string_id), inputs, current);
  if (!picked || *picked == current || *picked >= inputs.size()) return;
  // The driver takes another input only while nothing streams from it.
  const bool running = GraphRunning();
  const bool recording = capture_running_;
  if (running && !PauseForOptions(recording)) return;
  if (!halv::Succeeded(builder_->SelectVideoInput(*picked))) {
    Write("Cannot switch the video input to " + inputs[*picked]);
  }
  RestartAfterOptions(running, recording);
}

void CCaptureManager::RunAudioPinOptions(int string_id) {
  // The source takes another format only when it starts again: the graph is stopped around the
  // page (a recording only when the user agrees) and started again in the mode that ran.
  const bool running = GraphRunning();
  const bool recording = capture_running_;
  if (running && !PauseForOptions(recording)) return;
  if (const auto properties = builder_->AudioPinProperties()) {
    ports_.options_ui->ShowPropertyPage(Text(string_id), *properties);
    // What the page holds now is the device's format from here on, across rebuilds and starts.
    if (audio_) settings_.audio_format = halv::AudioPinFormatOf(properties->Describe());
  }
  RestartAfterOptions(running, recording);
}

bool CCaptureManager::RunCapturePinOptions(int string_id) {
  if (!video_) return false;
  const bool running = GraphRunning();
  const bool recording = capture_running_;
  if (running && !PauseForOptions(recording)) return false;
  if (GraphBreak() == 0) Write("OnOptionsCommand-GraphBreak()");

  // The chooser again after each refusal, until the user picks a format the station can process
  // or cancels (the format then stays as it was).
  bool changed = false;
  const std::string caption = Text(string_id);
  while (builder_) {
    const auto picked =
        ports_.options_ui->ChooseFormat(caption, video_->caps, builder_->CurrentFormat());
    if (!picked) break;
    if (const int refusal = halv::FormatRefusal(*picked); refusal != 0) {
      ShowMessage(refusal);
      continue;
    }
    if (halv::Succeeded(builder_->SetFormat(*picked))) {
      wanted_width_ = picked->width;
      wanted_height_ = picked->height < 0 ? -picked->height : picked->height;
      changed = true;
    } else {
      Write("Cannot set the chosen video format");
    }
    break;
  }

  RestartAfterOptions(running, recording);
  return changed;
}
