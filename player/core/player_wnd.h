// CPlayerWnd: the logic of the player's playback window ("Player"), without the window or a media
// framework. It opens one clip at a time through the playback engine, keeps its play state (0
// stopped, 1 paused, 2 running, 3 closed), its rate (kept from clip to clip), its zoom and the
// user's mute, runs the clock and position timers, steps and seeks (the seek bar's drags on its
// own seek thread), jumps between the clip's motion events and takes snapshots. It reaches the
// window through IPlayerView; the Qt side calls WindowProc with every posted message, OnTimer
// with every tick and OnKey with the keys the main window's shortcuts left.
//
// Threads: everything runs on the GUI thread except the seek thread's seeks, which touch only the
// engine (under the lock Close takes too), the atomic position, and the window through PostToSelf.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/message_params.h"
#include "common/record_db_format.h"
#include "common/record_event.h"
#include "playback/clip_facts.h"
#include "playback/playback_engine.h"
#include "player/core/clip_timing.h"
#include "player/core/player_keys.h"
#include "player/core/player_view_port.h"
#include "player/core/zoom_fit.h"

class CLanguage;

namespace halv {
class CSeekThread;
}

class CPlayerWnd {
 public:
  using FactsReader = std::function<int(const std::string& path, halv::ClipFacts& facts)>;

  // Play states.
  static constexpr int kStopped = 0;
  static constexpr int kPaused = 1;
  static constexpr int kRunning = 2;
  static constexpr int kClosed = 3;
  // PlayCommand kinds.
  static constexpr int kPlay = 1;
  static constexpr int kPause = 2;
  static constexpr int kStop = 3;
  // The user's volume mark, in hundredths of a decibel.
  static constexpr long kVolumeFull = 0;
  static constexpr long kVolumeSilent = -10000;
  // How long the seek thread waits for a seek to show its picture, and a snapshot for the pause.
  static constexpr std::chrono::milliseconds kSeekSettleTimeout{1000};
  static constexpr std::chrono::milliseconds kSnapshotSettleTimeout{1000};

  // The engine, the view and the language outlive the controller. Starts the seek thread.
  CPlayerWnd(halv::IPlaybackEngine& engine, halv::IPlayerView& view, const CLanguage& language,
             FactsReader facts_reader = halv::ReadClipFacts);
  // Lets a seek in progress finish and joins the seek thread, then closes the clip and detaches
  // the engine's handlers.
  ~CPlayerWnd();
  CPlayerWnd(const CPlayerWnd&) = delete;
  CPlayerWnd& operator=(const CPlayerWnd&) = delete;

  // Installs the engine's handlers: its notices (end of stream, errors) are posted to the window
  // as WM_GRAPHNOTIFY; its pictures go to `on_picture` (the video surface), when given. The
  // handlers run on the media framework's threads and only post.
  void AttachEngine(halv::IPlaybackEngine::PictureHandler on_picture = {});

  // ---- Messages, timers, keys (GUI thread) ----
  // WM_GRAPHNOTIFY, the seek thread's WM_SEEKDONE, WM_NAVIGATORMOVED, the control bar's 1114 ..
  // 1121, WM_OPENRECORD and the speed popup's WM_COMMAND; 1 when handled, else 0.
  halv::LResult WindowProc(uint32_t msg, halv::WParam wParam, halv::LParam lParam,
                           std::string_view text = {});
  // ID_TIMER_CLOCK and ID_TIMER_POSITION.
  void OnTimer(int id);
  // A key the main window's shortcuts did not take; true when it did something.
  bool OnKey(halv::PlayerKey key, unsigned modifiers);
  // The seek bar was moved by the user: a running clip pauses and the seek thread is asked for a
  // seek to the bar's position (the UI never waits for it).
  void OnNavigatorMoved();

  // ---- Operations ----
  // Opens the record's clip from its start time. 0, or -1 when it cannot be played.
  int OpenRecord(const RecordDbEntry& entry);
  int OpenRecord(const std::string& path, std::time_t start);
  // Opens a clip (closing the open one first). An empty name fails: nothing asks for a file.
  // 0, or -1 (the reason in the status bar and the log, the video area black).
  int OpenClip(const std::string& name);
  void CloseClip();
  // 1 play (pauses a running clip), 2 pause, 3 stop (rests paused on the first picture).
  void PlayCommand(int kind);
  // 0, or -1 when the rate is refused (a box says so, the rate stays) or no clip is open.
  int SetRate(double rate);
  double GetRate() const { return rate_.load(); }
  // Steps from the seek bar's position by `count` pictures. 0, or -1.
  int StepFrames(int64_t count);
  // Shows picture `frame` (1-based; 0 does nothing and succeeds). 0, or -1.
  int SeekToFrame(int64_t frame);
  // Shows the picture at `position` (100-ns units), clamped to the clip. 0, or -1.
  int SeekToPosition(int64_t position);
  // Event jumps; without events, five seconds.
  void Forward();
  void Backward();
  void TakeSnapshot();
  // The video at native size x num / den, fitted to the screen. 0, or -1 without a video.
  int SetZoom(int num, int den);
  void ToggleZoom();
  void ToggleMute();
  bool IsMuted() const { return volume_ == kVolumeSilent; }
  int ToggleAutoPlay() {
    auto_play_ = !auto_play_;
    return auto_play_ ? 1 : 0;
  }
  void SetAutoPlay(bool on) { auto_play_ = on; }
  bool IsAutoPlay() const { return auto_play_; }
  bool IsOpen() const { return open_; }
  // A Speed command (32771 .. 32779), while a clip is open.
  void OnSpeedCommand(int id);
  // The speed popup at screen (x, y) (0, 0: the cursor) with the current rate checked.
  void ShowSpeedMenu(int x, int y);
  static int RateToCommandId(double rate);

  // ---- State the window shows ----
  int State() const { return state_; }
  int ZoomState() const { return zoom_state_; }
  int64_t Frames() const { return timing_.frames; }
  int64_t Duration() const { return timing_.duration; }     // 100-ns units
  int64_t FrameTime() const { return timing_.frame_time; }  // 100-ns units
  int64_t Position() const { return position_.load(); }     // 100-ns units
  std::time_t ShownTime() const { return shown_; }
  std::time_t StartTime() const { return start_; }
  std::time_t EndTime() const { return end_; }
  int VideoWidth() const { return video_width_; }
  int VideoHeight() const { return video_height_; }
  bool IsAudioOnly() const { return audio_only_; }
  const std::string& FileName() const { return file_name_; }
  std::string_view SpeedSuffix() const { return speed_suffix_; }
  const std::string& LastError() const { return error_; }
  // Seeks the seek thread has run (tests poll it).
  uint64_t SeekThreadSeeks() const;

 private:
  // The clip as the seek thread may read it: set on open and cleared on close under seek_mutex_.
  struct ThreadClip {
    bool open = false;
    uint32_t generation = 0;
    halv::ClipTiming timing;
  };

  void CloseGraph();
  void ReportOpenFailure(const std::string& name, const std::string& reason);
  void StartTimers();
  void StopTimers();
  void StopAndRewind();
  void PauseIfRunning();
  void TakeEnginePosition();
  void ApplyMute();
  void TellSoundAtNormalSpeed();
  // The engine seek to a picture start (ns, clamped to the last picture) at the kept rate. On the
  // GUI thread the Info time follows.
  int SeekToNs(int64_t ns);
  void ThreadSeek(uint64_t request);
  void OnGraphNotify(halv::WParam kind, halv::LParam generation, std::string_view text);
  void OnSeekDone(halv::WParam position, halv::LParam generation);
  void Jump(bool forward);
  std::string Text(std::string_view key, int id) const;

  halv::IPlaybackEngine& engine_;
  halv::IPlayerView& view_;
  const CLanguage& language_;
  FactsReader facts_reader_;

  bool auto_play_ = true;
  std::vector<RecordEvent> events_;  // the open clip's motion events
  int zoom_state_ = 1;
  bool open_ = false;
  int video_width_ = 0;
  int video_height_ = 0;
  std::atomic<int64_t> position_{0};  // 100-ns units; the seek thread writes it too
  bool clock_timer_ = false;
  bool position_timer_ = false;
  halv::ClipTiming timing_;  // GUI thread's copy
  std::string error_;
  std::time_t start_ = 0;
  std::time_t shown_ = 0;
  std::time_t end_ = 0;
  std::string file_name_;
  bool audio_only_ = true;
  bool has_audio_ = false;
  long volume_ = kVolumeFull;
  halv::ZoomFactor zoom_{};
  bool engine_attached_ = false;
  int state_ = kStopped;
  int resume_ = 1;
  std::atomic<double> rate_{1.0};
  std::string speed_suffix_;

  // The clip generation: every open and close moves it on, so that a notice or a seek meant for
  // a clip that has gone is dropped. Shared with the engine's handlers, which may outlive us.
  std::shared_ptr<std::atomic<uint32_t>> generation_;
  // Held by the seek thread's seek and by the engine's Close, so a close never overlaps a seek.
  std::mutex seek_mutex_;
  ThreadClip thread_clip_;                          // under seek_mutex_
  std::unique_ptr<halv::CSeekThread> seek_thread_;  // last: it uses everything above
};
