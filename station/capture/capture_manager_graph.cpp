// CCaptureManager: the graph's life (create, start, stop, break, close), the preview, the format
// choice, live sound, full screen, and what the graph reports on its bus.
#include <cerrno>
#include <string>
#include <system_error>

#include "common/media_subtype.h"
#include "station/capture/audio_pin_format.h"
#include "station/capture/capture_manager.h"
#include "station/capture/format_choice.h"
#include "station/capture/video_caps_format.h"

namespace ids = halv::ostravane;

using halv::GraphResult;
using halv::Succeeded;

namespace {

constexpr int kMsgGraphError =
    61304;                            // "An error occurred when connecting between video/audio ..."
constexpr int kMsgNoPreview = 61318;  // "Cannot display preview video!"

}  // namespace

int CCaptureManager::GraphCreate() {
  halv::CCaptureGraphBuilderEx::Callbacks callbacks;
  grabberCallback* grabber = ports_.grabber;
  callbacks.on_grabber_sample = [grabber](std::span<const uint8_t> frame) {
    if (grabber != nullptr) grabber->SampleCB(frame);
  };
  if (halv::IVideoWindow* video = ports_.video) {
    callbacks.on_preview_frame = [video](int width, int height, int stride,
                                         std::span<const uint8_t> pixels) {
      video->ShowFrame(width, height, stride, pixels);
    };
  }
  // From a streaming thread: the reports are taken on the loop, unless the manager (and with it
  // the loop) is gone by then.
  const halv::TaskPoster poster = ports_.loop ? ports_.loop->Poster() : halv::TaskPoster();
  callbacks.on_graph_event = [poster, this] { poster.Post([this] { OnGraphNotify(); }); };

  if (ports_.make_builder) builder_ = ports_.make_builder(std::move(callbacks));
  if (!builder_) {
    Write("Cannot instantiate graph builder");
    ShowMessage(kMsgGraphError);
    return 0;
  }
  graph_error_shown_ = false;
  const auto fail = [this](const char* text) {
    Write(text);
    ShowMessage(kMsgGraphError);
    GraphClose();
    return 0;
  };
  if (!Succeeded(builder_->SetFiltergraph())) return fail("Cannot instantiate filtergraph");
  if (!video_ || !Succeeded(builder_->AddVideoSource(*video_))) {
    return fail("Error: Cannot create video capture filter");
  }

  // The capture format: kept when it is already the wanted plain RGB size, chosen otherwise.
  if (const auto current = builder_->CurrentFormat()) {
    if (halv::NeedsFormatChoice(*current, wanted_width_, wanted_height_)) {
      int width = wanted_width_;
      int height = wanted_height_;
      if (SetupDefaultVideoSourceMediaType(&width, &height) == 0) {
        Write("Error : Fail on_SetupDefaultVideoSourceMediaType()");
        width = current->width;
        height = current->height < 0 ? -current->height : current->height;
      }
      wanted_width_ = width;
      wanted_height_ = height;
    }
  } else {
    Write("Error : Cannot find VCapture:IAMStreamConfig");
    ShowMessage(kMsgGraphError);
  }

  capture_audio_ = settings_.capture_audio;
  audio_compressed_ = !audio_ || audio_->name != kUncompressedAudioDevice;
  if (!audio_) {
    capture_audio_ = false;
  } else if (!Succeeded(builder_->AddAudioSource(*audio_))) {
    capture_audio_ = false;
    Write("Cannot create audio capture filter");
    ShowMessage(kMsgGraphError);
  } else {
    ApplyHeldAudioFormat();
  }
  // No capture device here has a closed-caption stream.
  settings_.capture_cc = false;

  if (builder_->HasVideoSource()) Post(ids::WM_DEVICE_STATE, 0, 1);
  if (builder_->HasAudioSource()) Post(ids::WM_DEVICE_STATE, 1, 1);
  BuildOptionsMenu();
  return 1;
}

void CCaptureManager::ApplyHeldAudioFormat() {
  const auto page = builder_->AudioPinProperties();
  if (page == nullptr) return;  // a source without a format page keeps its own
  if (halv::ApplyAudioPinFormat(*page, settings_.audio_format)) return;
  Write("The audio device no longer offers " + halv::AudioPinCapsText(settings_.audio_format) +
        "; its own format is taken");
  settings_.audio_format = {};
}

int CCaptureManager::SetupDefaultVideoSourceMediaType(int* width, int* height) {
  if (!video_ || !builder_) return 0;
  const auto index = halv::ChooseCaptureFormat(video_->caps, *width, *height);
  if (!index) return 0;
  const halv::CaptureCaps& caps = video_->caps[*index];
  if (!Succeeded(builder_->SetFormat(caps))) return 0;
  *width = caps.width;
  *height = caps.height;
  return 1;
}

int CCaptureManager::GraphStart(int mode) {
  // A graph running in the other mode is stopped and torn down first: the two are never built
  // at the same time.
  const auto stop_other = [this](bool other_runs) {
    if (!other_runs) return;
    if (GraphStop() == 0) Write("GraphStart-GraphStop()");
    if (GraphBreak() == 0) Write("GraphStart-GraphBreak()");
  };
  if (mode == GRAPH_CAPTURE) {
    if (capture_running_) return 1;
    stop_other(preview_running_);
    if (!capture_built_ && GraphBuildCapture() == 0) {
      Write("GraphStart-GraphBuildCapture()");
      return 0;
    }
    if (GraphStartCapture() == 0) {
      Write("GraphStart-GraphStartCapture()");
      return 0;
    }
    return 1;
  }
  if (preview_running_) return 1;
  stop_other(capture_running_);
  if (!preview_built_ && GraphBuildPreview() == 0) {
    Write("GraphStart-GraphBuildPreview()");
    return 0;
  }
  if (GraphStartPreview() == 0) {
    Write("GraphStart-GraphStartPreview()");
    return 0;
  }
  return 1;
}

int CCaptureManager::GraphStop() {
  if (capture_running_) {
    if (GraphStopCapture() == 0) {
      Write("GraphStop-GraphStopCapture()");
      return 0;
    }
    RepaintOwner();  // the last picture does not stay on the main window
    return 1;
  }
  if (preview_running_ && GraphStopPreview() == 0) {
    Write("GraphStop-GraphStopPreview()");
    return 0;
  }
  return 1;
}

void CCaptureManager::RepaintOwner() {
  if (ports_.options_ui != nullptr) ports_.options_ui->RepaintOwner();
}

int CCaptureManager::GraphBreak() {
  if (!builder_) return 1;
  builder_->Break();
  live_sound_state_ = 0;
  if (ports_.video != nullptr) ports_.video->ClearFrame();
  preview_built_ = false;
  preview_running_ = false;
  capture_built_ = false;
  capture_running_ = false;
  video_format_.reset();
  if (ports_.grabber != nullptr) ports_.grabber->FreeBuffers();
  return 1;
}

int CCaptureManager::GraphClose() {
  if (!builder_) return 1;
  const bool had_video = builder_->HasVideoSource();
  const bool had_audio = builder_->HasAudioSource();
  builder_->Release();
  builder_.reset();
  options_.clear();
  preview_built_ = false;
  preview_running_ = false;
  capture_built_ = false;
  capture_running_ = false;
  live_sound_state_ = 0;
  video_format_.reset();
  if (had_video) {
    Post(ids::WM_DEVICE_STATE, 0, 0);
    Post(ids::WM_DEVICE_STATE, 1, 0);
  } else if (had_audio) {
    Post(ids::WM_DEVICE_STATE, 1, 0);
  }
  return 1;
}

int CCaptureManager::GraphBuildPreview() {
  if (preview_built_) return 1;
  if (!builder_ || !builder_->HasVideoSource()) return 0;
  if (capture_audio_ && !builder_->HasAudioSource()) return 0;
  if (capture_built_) {
    if (capture_running_) return 0;
    GraphBreak();
  }

  if (!Succeeded(builder_->RenderPreview(PlanForSource()))) {
    Write("Cannot render previw pin");
    ShowMessage(kMsgNoPreview);
    preview_built_ = false;
    return 0;
  }
  StartLiveSoundForBuild();
  HandOverVideoFormat();
  preview_built_ = true;
  return 1;
}

halv::PreviewPlan CCaptureManager::PlanForSource() {
  // JPEG cameras and formats the converters do not take give the grabber RGB24.
  halv::PreviewPlan plan;
  plan.renderer_type = settings_.renderer_type;
  plan.window = ports_.video;
  if (const auto current = builder_->CurrentFormat()) {
    const auto subtype = halv::SubtypeOfCaps(*current);
    const int refusal =
        subtype ? halv::SubtypeNotAcceptedMessage(*subtype) : halv::kMsgSubtypeNotAccepted;
    if (refusal != 0) ShowMessage(refusal);
    plan.force_rgb24 = refusal != 0 || (subtype && *subtype == halv::MEDIASUBTYPE_MJPG);
  }
  return plan;
}

void CCaptureManager::StartLiveSoundForBuild() {
  // Without a sound source, or a sound output, there is nothing to play; that is no failure of
  // the graph.
  if (settings_.play_live_sound && builder_->HasAudioSource() && SwitchLiveSound(true) == 0) {
    // The reason first, in the error box, then the station's own message.
    if (ports_.options_ui != nullptr) ports_.options_ui->ShowErrorBox(LastGraphErrorText());
    Write("Cannot render audio preview!");
    ShowMessage(kMsgNoPreview);
  }
}

std::string CCaptureManager::LastGraphErrorText() {
  // What the graph reported about the failure (logged on the way), else the station's own text.
  std::string text = LogGraphEvents().last_error;
  if (text.empty()) text = "Cannot render audio preview!";
  return text;
}

void CCaptureManager::HandOverVideoFormat() {
  // Every consumer learns the new format before the first frame: grabber, detector, feed.
  video_format_ = builder_->GrabberFormat();
  if (video_format_) {
    if (ports_.grabber != nullptr) {
      ports_.grabber->SetVideoFormat(video_format_->header, video_format_->subtype);
    }
    detector_.SetVideoFormat(video_format_->header, video_format_->subtype);
    if (ports_.stream_link != nullptr) ports_.stream_link->SetVideoFormat(*video_format_);
  }
}

int CCaptureManager::GraphStartPreview() {
  if (!builder_) return 0;
  if (!Succeeded(builder_->Run())) {
    builder_->Stop();
    LogGraphEvents();  // what the graph said about it, before the box
    Write("Error : Cannot start graph!");
    ShowMessage(kMsgGraphError);
    return 0;
  }
  preview_running_ = true;
  return 1;
}

int CCaptureManager::GraphStopPreview() {
  if (!builder_) {
    preview_running_ = false;
    return 1;
  }
  // A pipeline that reported an error may no longer say it runs; it still holds the camera.
  if (!Succeeded(builder_->Stop())) {
    Write("Error : Cannot stop graph!");
    ShowMessage(kMsgGraphError);
    return 0;
  }
  preview_running_ = false;
  RepaintOwner();
  return 1;
}

int CCaptureManager::SwitchLiveSound(bool on) {
  if (!builder_ || !builder_->HasAudioSource()) {
    live_sound_state_ = 0;
    return 0;
  }
  if (on) {
    if (live_sound_state_ == 1) return 1;
    const GraphResult r = live_sound_state_ == 2 ? builder_->SetLiveSoundConnected(true)
                                                 : builder_->RenderLiveSound();
    if (r == GraphResult::kNoSoundOutput) {
      // Said once a session: the menu's check mark shows the rest.
      if (!no_sound_output_logged_) {
        Write("Live sound cannot be played: this machine has no sound output.");
        no_sound_output_logged_ = true;
      }
      return -1;
    }
    if (!Succeeded(r)) return 0;
    live_sound_state_ = 1;
    return 1;
  }
  // Off keeps the rendered path, so switching on again needs no new rendering. A path never
  // rendered has nothing to disconnect.
  if (live_sound_state_ == 1) {
    if (!Succeeded(builder_->SetLiveSoundConnected(false))) return 0;
    live_sound_state_ = 2;
  }
  return 1;
}

void CCaptureManager::SetLiveSound(bool on) {
  settings_.play_live_sound = on;
  if (!GraphRunning()) return;
  // A recording goes on in a new clip after the switch.
  const int mode = capture_running_ ? GRAPH_CAPTURE : GRAPH_PREVIEW;
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(true);
  SuspendConsumers();
  GraphStop();
  SwitchLiveSound(on);
  GraphStart(mode);
  ResumeConsumers();
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(false);
}

void CCaptureManager::ToggleFullScreen() {
  if (ports_.video == nullptr) return;
  ports_.video->SetFullScreen(!ports_.video->IsFullScreen());
}

CCaptureManager::GraphReports CCaptureManager::LogGraphEvents() {
  GraphReports reports;
  for (const halv::GraphEvent& e : builder_->TakeEvents()) {
    switch (e.kind) {
      case halv::GraphEvent::Kind::kError:
        Write("Error : " + e.element + ": " + e.text);
        reports.last_error = e.element + ": " + e.text;
        if (e.from_video_source) {
          reports.source_lost = true;
        } else if (!e.from_audio_source) {
          reports.graph_failed = true;
        }
        break;
      case halv::GraphEvent::Kind::kWarning:
        Write("Warning : " + e.element + ": " + e.text);
        break;
      case halv::GraphEvent::Kind::kRendererFailed:
        // Written once, by the fallback of the build that follows.
        reports.renderer_failed = true;
        break;
      case halv::GraphEvent::Kind::kEndOfStream:
        // A live camera never ends on its own: it stopped.
        Write("End of stream from " + e.element);
        reports.source_lost = true;
        break;
    }
  }
  return reports;
}

void CCaptureManager::OnGraphNotify() {
  if (!builder_) return;
  FinishClosedClips();
  const GraphReports reports = LogGraphEvents();
  if (reports.source_lost && GraphRunning()) {
    OnVideoSourceLost();
  } else if (reports.graph_failed && GraphRunning() && !graph_error_shown_) {
    graph_error_shown_ = true;
    ShowMessage(kMsgGraphError);
  }
  if (reports.renderer_failed && !reports.source_lost) RedrawWithOwnWidget();
}

void CCaptureManager::RedrawWithOwnWidget() {
  if (!GraphRunning()) {
    // Built but not running: the next start builds the preview anew.
    if (GraphBreak() == 0) Write("RendererFailed-GraphBreak()");
    return;
  }
  const int mode = capture_running_ ? GRAPH_CAPTURE : GRAPH_PREVIEW;
  SuspendConsumers();
  if (GraphStop() == 0) Write("RendererFailed-GraphStop()");
  if (GraphBreak() == 0) Write("RendererFailed-GraphBreak()");
  if (GraphStart(mode) == 0) Write("RendererFailed-GraphStart()");
  ResumeConsumers();
}

void CCaptureManager::OnVideoSourceLost() {
  if (lost_ || !video_) return;
  lost_ = true;
  Write("The video capture device stopped: " + video_->name);
  // End an open event now: no frame will come to end it, and an alarm must not ring on.
  if (detector_.IsChannelActive(0)) {
    restore_detection_ = true;
    SwitchDetection(false);
  }
  // A recording's clip ends here with the event it holds and is finished; the recording itself
  // stays on and goes on in a new clip when the camera is back.
  GraphStop();
  Post(ids::WM_DEVICE_STATE, 0, 0);
  // Last, once everything is settled: the box may let other messages run while it is open.
  ShowMessage(kMsgVideoDeviceLost);
}

void CCaptureManager::BringBackLostDevice() {
  if (!video_) return;
  const std::string id = video_->id;
  for (const halv::CaptureDevice& d : video_list_) {
    if (d.id != id) continue;
    Write("The video capture device is back: " + d.name);
    video_ = d;  // its formats as the system lists them now
    RebuildGraph("ReconnectDevice");
    // Not running yet (the device may still be settling): the next arrival tries again.
    lost_ = !GraphRunning();
    return;
  }
}
