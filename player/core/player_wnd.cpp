// CPlayerWnd: construction, opening and closing, the play state machine, the timers, and the
// routing of messages and keys. Seeking, stepping, the rate and the event jumps are in
// player_wnd_seek.cpp; zoom, mute, snapshot and the speed menu in player_wnd_view.cpp.
#include "player/core/player_wnd.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/language.h"
#include "common/log_file.h"
#include "player/core/clip_events.h"
#include "player/core/play_rates.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd_messages.h"
#include "player/core/seek_thread.h"

namespace ids = halv::pelmoray;

CPlayerWnd::CPlayerWnd(halv::IPlaybackEngine& engine, halv::IPlayerView& view,
                       const CLanguage& language, FactsReader facts_reader)
    : engine_(engine),
      view_(view),
      language_(language),
      facts_reader_(std::move(facts_reader)),
      shown_(std::time(nullptr)),
      speed_suffix_(halv::kNormalSpeedSuffix),
      generation_(std::make_shared<std::atomic<uint32_t>>(0)),
      seek_thread_(
          std::make_unique<halv::CSeekThread>([this](uint64_t request) { ThreadSeek(request); })) {}

CPlayerWnd::~CPlayerWnd() {
  // The thread first: it may be in a seek, which it finishes, and nothing it uses is gone yet.
  seek_thread_.reset();
  if (open_) CloseGraph();
  if (engine_attached_) engine_.SetNoticeHandler({});
}

void CPlayerWnd::AttachEngine(halv::IPlaybackEngine::PictureHandler on_picture) {
  // The handler holds what it reads (the generation) and the view, never the controller.
  auto generation = generation_;
  halv::IPlayerView* view = &view_;
  engine_.SetNoticeHandler([generation, view](halv::PlaybackNotice notice,
                                              const std::string& text) {
    const halv::WParam kind =
        notice == halv::PlaybackNotice::kEndOfStream ? ids::kGraphEndOfStream : ids::kGraphError;
    view->PostToSelf(ids::WM_GRAPHNOTIFY, kind, generation->load(), text);
  });
  if (on_picture) engine_.SetPictureHandler(std::move(on_picture));
  engine_attached_ = true;
}

// ---- Messages, timers, keys ----

halv::LResult CPlayerWnd::WindowProc(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                                     std::string_view text) {
  switch (msg) {
    case ids::WM_GRAPHNOTIFY:
      OnGraphNotify(wParam, lParam, text);
      return 1;
    case ids::WM_SEEKDONE:
      OnSeekDone(wParam, lParam);
      return 1;
    case ids::WM_NAVIGATORMOVED:
      OnNavigatorMoved();
      return 1;
    case ids::WM_PLAYER_PLAY:
      PlayCommand(kPlay);
      return 1;
    case ids::WM_PLAYER_PAUSE:
      PlayCommand(kPause);
      return 1;
    case ids::WM_PLAYER_STOP:
      PlayCommand(kStop);
      return 1;
    case ids::WM_PLAYER_BACKWARD:
      Backward();
      return 1;
    case ids::WM_PLAYER_FORWARD:
      Forward();
      return 1;
    case ids::WM_PLAYER_SNAPSHOT:
      TakeSnapshot();
      return 1;
    case ids::WM_PLAYER_ZOOM:
      ToggleZoom();
      return 1;
    case ids::WM_PLAYER_SPEED:
      if (open_) ShowSpeedMenu(static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    case ids::WM_OPENRECORD:
      if (lParam == 0) {
        CloseClip();
      } else {
        OpenRecord(std::string(text), static_cast<std::time_t>(wParam));
      }
      return 1;
    case ids::kWmCommand:
      if (halv::PlayRateOfCommand(static_cast<int>(wParam))) {
        OnSpeedCommand(static_cast<int>(wParam));
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void CPlayerWnd::OnTimer(int id) {
  if (!open_) return;
  if (id == ids::ID_TIMER_POSITION) {
    const int64_t ns = engine_.PositionNs();
    if (ns >= 0) position_.store(ns / 100);
    view_.SetSeekPosition(timing_.SeekBarOf(position_.load()));
  } else if (id == ids::ID_TIMER_CLOCK) {
    // The position read last, not a new query.
    shown_ = start_ + static_cast<std::time_t>(position_.load() / 10'000'000);
    view_.ShowTime(shown_);
  }
}

bool CPlayerWnd::OnKey(halv::PlayerKey key, unsigned modifiers) {
  const halv::KeyCommand command = halv::LookUpPlayerKey(key, modifiers);
  if (command.action == halv::KeyAction::kNone || !open_) return false;
  switch (command.action) {
    case halv::KeyAction::kStep:
      StepFrames(command.steps);
      break;
    case halv::KeyAction::kMute:
      ToggleMute();
      break;
    case halv::KeyAction::kPause:
      PlayCommand(kPause);
      break;
    case halv::KeyAction::kClose:
      CloseClip();
      break;
    case halv::KeyAction::kRateNormal:
      SetRate(1.0);
      break;
    case halv::KeyAction::kRateDown:
      SetRate(GetRate() - halv::kRateKeyStep);
      break;
    case halv::KeyAction::kRateUp:
      SetRate(GetRate() + halv::kRateKeyStep);
      break;
    case halv::KeyAction::kNone:
      break;
  }
  return true;
}

void CPlayerWnd::OnGraphNotify(halv::WParam kind, halv::LParam generation, std::string_view text) {
  if (!open_ || static_cast<uint32_t>(generation) != generation_->load()) return;
  if (kind == ids::kGraphEndOfStream) {
    // The clip played to its end: back to its first picture, resting paused.
    PlayCommand(kStop);
    return;
  }
  // A pipeline that failed cannot play on: say why and close it rather than claim it plays.
  error_ = "Playback of \"" + file_name_ + "\" failed: " + std::string(text);
  CLogFile::Write(error_);
  const std::string status = error_;
  CloseClip();
  view_.SetStatusText(status);
}

// ---- Opening and closing ----

int CPlayerWnd::OpenRecord(const RecordDbEntry& entry) {
  return OpenRecord(std::string(entry.Path()), static_cast<std::time_t>(entry.start));
}

int CPlayerWnd::OpenRecord(const std::string& path, std::time_t start) {
  start_ = start;
  const int result = OpenClip(path);
  view_.ShowTime(start_);
  return result;
}

namespace {

// Records are AVI clips; other files (any media the framework plays) have no headers of ours to
// check.
bool IsClipName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".avi";
}

}  // namespace

int CPlayerWnd::OpenClip(const std::string& name) {
  if (open_) CloseClip();
  zoom_state_ = halv::kZoomNative;
  if (name.empty()) {
    // Records always carry their path; no box asks for a file.
    ReportOpenFailure(name, "no file name given");
    return -1;
  }
  file_name_ = name;
  state_ = kStopped;
  volume_ = kVolumeFull;

  halv::ClipFacts facts;
  // A file of another kind still tells what it can; a clip whose own headers cannot be read is
  // refused at once instead of leaving the media framework to wait for pictures that never come.
  const int readable = facts_reader_ ? facts_reader_(name, facts) : 1;
  if (readable != 1 && IsClipName(name)) {
    CloseClip();
    ReportOpenFailure(name, "its AVI headers cannot be read");
    return -1;
  }
  if (engine_.Open(name) != 1) {
    const std::string reason = engine_.LastError();
    CloseClip();
    ReportOpenFailure(name, reason.empty() ? "the media framework cannot play it" : reason);
    return -1;
  }
  const auto timing = halv::MakeClipTiming(facts, engine_.DurationNs());
  if (!timing) {
    // Without pictures (or with a picture time below 100 ns) the picture arithmetic has nothing
    // to stand on.
    CloseClip();
    ReportOpenFailure(name, "it holds no pictures to show");
    return -1;
  }
  timing_ = *timing;
  uint32_t generation = 0;
  {
    std::lock_guard lock(seek_mutex_);
    generation = generation_->fetch_add(1) + 1;
    thread_clip_ = {true, generation, timing_};
    position_.store(0);
  }
  has_audio_ = engine_.HasAudio();
  audio_only_ = !engine_.HasVideo();
  view_.SetSeekRange(static_cast<uint32_t>(timing_.frames));
  view_.SetSeekPosition(1);

  open_ = true;
  view_.SetClipOpen(true);
  if (!audio_only_) SetZoom(1, 1);
  shown_ = start_;
  end_ = start_ + static_cast<std::time_t>(timing_.duration / 10'000'000);

  events_.assign(facts.events.Events().begin(), facts.events.Events().end());
  auto marks = halv::MapEventsToFrames(events_, start_, timing_.frame_time);
  if (!marks.empty()) view_.SetEventMarks(std::move(marks));

  // The kept rate, and the sound as the user's mark and the rate say.
  view_.SetSpeedText(speed_suffix_);
  if (GetRate() != 1.0) {
    SetRate(GetRate());
  } else {
    ApplyMute();
  }
  if (auto_play_) {
    PlayCommand(kPlay);
  } else {
    SeekToFrame(1);  // the first picture, the state stays stopped
  }
  return 0;
}

void CPlayerWnd::ReportOpenFailure(const std::string& name, const std::string& reason) {
  // The user reads the record's name in the status bar; the log keeps why.
  const std::string pattern = Text("IDS_MSG_CANNOT_OPEN_RECORD", ids::IDS_MSG_CANNOT_OPEN_RECORD);
  std::string shown = pattern;
  if (const auto at = pattern.find("%s"); at != std::string::npos) {
    shown = pattern.substr(0, at) + name + pattern.substr(at + 2);
  }
  error_ = shown + " (" + reason + ")";
  CLogFile::Write(error_);
  view_.SetStatusText(shown);
}

void CPlayerWnd::CloseClip() {
  CloseGraph();
  view_.ShowNoVideo();
  view_.ShowTime(shown_);
}

void CPlayerWnd::CloseGraph() {
  open_ = false;
  view_.SetClipOpen(false);
  StopTimers();
  state_ = kStopped;
  {
    // Not while the seek thread seeks: it holds this lock around its use of the engine.
    std::lock_guard lock(seek_mutex_);
    engine_.Close();
    thread_clip_ = {};
    generation_->fetch_add(1);
  }
  audio_only_ = true;
  has_audio_ = false;
  file_name_.clear();
  state_ = kClosed;
  events_.clear();
  view_.ClearEventMarks();
  timing_ = {};
  video_width_ = video_height_ = 0;
}

// ---- Play state ----

void CPlayerWnd::PlayCommand(int kind) {
  if (!open_ || state_ == kClosed) return;
  switch (kind) {
    case kPlay:
      if (state_ == kRunning) {
        if (engine_.Pause() == 1) {
          state_ = kPaused;
          StopTimers();
          TakeEnginePosition();
        }
      } else if (engine_.Play() == 1) {
        state_ = kRunning;
        StartTimers();
      }
      break;
    case kPause:
      if (state_ != kPaused && engine_.Pause() == 1) {
        if (state_ == kRunning) TakeEnginePosition();
        state_ = kPaused;
        StopTimers();
      }
      break;
    case kStop:
      if (state_ == kPaused || state_ == kRunning) StopAndRewind();
      break;
    default:
      break;
  }
  view_.ShowTime(shown_);
}

void CPlayerWnd::StopAndRewind() {
  engine_.Pause();
  state_ = kStopped;
  // At the kept rate: a seek at rate 1 would reset the speed.
  engine_.Seek(0, GetRate());
  state_ = kPaused;
  StopTimers();
  shown_ = start_;
  position_.store(0);
  view_.SetSeekPosition(1);
}

void CPlayerWnd::TakeEnginePosition() {
  // The timers read the position only every half second; a clip that comes to rest shows the
  // time of the picture it rests on (the snapshot's caption, the start of an event jump).
  const int64_t ns = engine_.PositionNs();
  if (ns < 0) return;
  position_.store(ns / 100);
  shown_ = start_ + static_cast<std::time_t>(ns / 1'000'000'000);
}

void CPlayerWnd::PauseIfRunning() {
  if (state_ == kRunning) PlayCommand(kPause);
}

void CPlayerWnd::StartTimers() {
  if (!position_timer_) {
    const int64_t frame_ms = timing_.frame_time / 10'000;
    view_.SetTimer(ids::ID_TIMER_POSITION, std::max<int64_t>(frame_ms, ids::kPositionTimerMinMs));
    position_timer_ = true;
  }
  if (!clock_timer_) {
    view_.SetTimer(ids::ID_TIMER_CLOCK, ids::kClockTimerMs);
    clock_timer_ = true;
  }
}

void CPlayerWnd::StopTimers() {
  // KillTimer also drops a tick already queued.
  if (position_timer_) view_.KillTimer(ids::ID_TIMER_POSITION);
  if (clock_timer_) view_.KillTimer(ids::ID_TIMER_CLOCK);
  position_timer_ = clock_timer_ = false;
}

std::string CPlayerWnd::Text(std::string_view key, int id) const {
  return language_.LangText(key, id);
}

uint64_t CPlayerWnd::SeekThreadSeeks() const { return seek_thread_->SeeksRun(); }

int CPlayerWnd::RateToCommandId(double rate) { return halv::RateToCommandId(rate); }
