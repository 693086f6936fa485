// CCaptureManager: recording. The capture graph (the preview's branches plus the compressors and
// the clip writer), continuous and event-only recording, the record-file switch and its timer,
// event clips, and the finishing of every clip the writer reports closed.
//
// The writer works on its own thread: a new clip path takes effect at the next key picture, and
// a clip is finished (name, trailer, index entry) only once the writer reports it closed. So each
// clip handed to the writer is kept here with what its finishing needs, until that report.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/clip_event_journal.h"
#include "common/clip_finisher.h"
#include "common/clip_name.h"
#include "common/held_clip_index.h"
#include "common/log_file.h"
#include "station/capture/capture_manager.h"

namespace ids = halv::ostravane;

using halv::Succeeded;

namespace {

constexpr int kMsgGraphError = 61304;         // "An error occurred when connecting ..."
constexpr int kMsgCannotRecordEvent = 61209;  // "Cannot record event video!"
constexpr int64_t kNameTries = 60;            // seconds tried for a free clip name
constexpr size_t kMaxPendingClips = 64;       // clips handed over that never became files
constexpr size_t kMaxCompressorName = 259;
constexpr int64_t kHoldSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(halv::MotionEventLogic::kHold).count();

// Adds a finished clip to the record index; what went wrong goes to the log.
void AddClipEntry(CRecordStorage* storage, const halv::ClipIndexEntry& e) {
  if (storage == nullptr) return;
  RecordDbEntry entry;
  if (!entry.SetPath(e.path)) {
    CLogFile::Write("The record file's path does not fit in the record index: " + e.path);
    return;
  }
  entry.event = e.event ? 1 : 0;
  entry.start = e.start;
  entry.end = e.end;
  entry.size = e.size;
  const int added = storage->AddRecord(entry);
  if (added == 0)
    CLogFile::Write("The record index already holds a record at the start of " + e.path);
  if (added < 0) CLogFile::Write("The record index could not be saved after adding " + e.path);
}

// The event flag and events of the clip being written, or none when it holds no event: a clip
// without an event needs no journal, as the recovery then finishes it without events.
std::optional<halv::ClipEventJournal> ClipJournal(bool holds_event, CRecordEventList& events,
                                                  bool in_event) {
  if (!holds_event) return std::nullopt;
  halv::ClipEventJournal journal;
  journal.holds_event = true;
  journal.events.assign(events.Events().begin(), events.Events().end());
  if (in_event) journal.open_event_start = events.Current().start;
  return journal;
}

// Has the journal of the clip at `path` written down beside it (its event journal), so that a
// clip cut by a crash comes back with its events. `new_clip`: the clip was just handed over, and
// whatever lies under its name belongs to no clip of this recording. The writes (fsync'd
// replaces that a stalled disk holds for seconds) go to the clip's disk thread; only when no
// writer runs are they done here.
void JournalClipEvents(halv::CCaptureGraphBuilderEx* builder, const std::string& path,
                       std::optional<halv::ClipEventJournal> journal, bool new_clip) {
  if (path.empty() || (!journal && !new_clip)) return;
  if (builder != nullptr && builder->QueueClipJournal(path, journal, new_clip)) return;
  if (new_clip) halv::RemoveEventJournal(path);
  if (journal && !halv::WriteEventJournal(path, *journal))
    CLogFile::Write("Cannot write the event journal of the record file " + path);
}

// A clip handed to the writer that never became a file leaves no journal behind.
void DropJournalOfUnwrittenClip(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) halv::RemoveEventJournal(path);
}

}  // namespace

// ---- Modes ----

int CCaptureManager::SetEventRecording(bool on) {
  if (!on) {
    // The mode stays event-only while the last event clip is finished.
    SetCapture(false);
    event_only_ = false;
    return 1;
  }
  event_only_ = true;
  const int result = SetCapture(true);
  if (result == 0) event_only_ = false;
  return result;
}

int CCaptureManager::SetContinuousRecording(bool on) {
  if (!on) {
    SetCapture(false);
    event_only_ = false;
    return 1;
  }
  event_only_ = false;
  return SetCapture(true);
}

int CCaptureManager::SetCapture(bool on) {
  if (on && capture_running_ && running_event_only_ == event_only_) {
    capture_wanted_ = true;
    return 1;
  }
  if (!on) {
    capture_wanted_ = false;
    // A lost camera is waited for as a preview: nothing to build now.
    if (!capture_running_ && (preview_running_ || lost_)) return 1;
  }
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(true);
  SuspendConsumers();
  GraphStop();
  GraphBreak();
  int result = GraphStart(on ? GRAPH_CAPTURE : GRAPH_PREVIEW);
  if (on && result == 0) {
    // The recording could not start and the user was told why. The preview comes back, so the
    // picture and detection go on, and the caller puts its Record switch back off: nothing
    // claims to record.
    GraphBreak();
    GraphStart(GRAPH_PREVIEW);
  }
  capture_wanted_ = on && result != 0;
  ResumeConsumers();
  if (ports_.window != nullptr) ports_.window->SetWaitCursor(false);
  return on ? result : 1;
}

// ---- The capture graph ----

int CCaptureManager::GraphBuildCapture() {
  if (capture_built_) return 1;
  if (GraphRunning() || !builder_ || !builder_->HasVideoSource()) return 0;
  if (capture_audio_ && !builder_->HasAudioSource()) return 0;
  if (preview_built_) GraphBreak();

  const auto fail = [this](const char* text) {
    Write(text);
    ShowMessage(kMsgGraphError);
    GraphBreak();
    return 0;
  };
  // A compressor that is installed but cannot join the graph says so apart from a missing one.
  if (capture_audio_ && audio_compressed_) {
    const halv::GraphResult added = builder_->AddAudioCompressor(settings_.audio_codec);
    if (added == halv::GraphResult::kNotAdded) {
      return fail("Error: Cannot add audio compressor to filtergraph!");
    }
    if (!Succeeded(added)) return fail("Error: Cannot open audio compressor!");
  }
  if (const halv::GraphResult added = builder_->AddVideoCompressor(settings_.video_codec);
      !Succeeded(added)) {
    return fail(added == halv::GraphResult::kNotAdded
                    ? "Error: Cannot add video compressor to filtergraph!"
                    : "Error: Cannot open video compressor!");
  }
  if (const std::optional<double> quality = builder_->VideoQuality()) {
    if (static_cast<int>(std::trunc(*quality * 100.0)) != settings_.video_quality &&
        !Succeeded(builder_->SetVideoQuality(settings_.video_quality * 0.01))) {
      Write("Cannot set the video compressor's quality");
    }
  }
  // The preview branch as the preview has it; its tee also feeds the recording.
  if (!Succeeded(builder_->RenderPreview(PlanForSource()))) {
    return fail("Cannot render video preview stream!");
  }
  HandOverVideoFormat();
  if (!Succeeded(builder_->RenderCaptureVideo())) {
    return fail("Cannot render video capture stream!");
  }
  if (capture_audio_ && !Succeeded(builder_->RenderCaptureAudio())) {
    return fail("Cannot render audio capture stream!");
  }
  StartLiveSoundForBuild();
  capture_built_ = true;
  return 1;
}

int CCaptureManager::GraphStartCapture() {
  if (capture_running_) return 1;
  if (!builder_ || !capture_built_) return 0;
  write_failed_ = false;
  clips_.clear();
  clip_open_ = false;

  // Event-only: the stream is held until an alarm. Continuous: it runs from the start.
  const bool event_only = event_only_;
  stream_control_ = Succeeded(builder_->ControlStream(!event_only));
  if (!event_only) SetRecordingSlot(true);

  // Events seen before the recording belong to no clip; one in progress goes on in it.
  events_.Reset();
  clip_holds_event_ = logic_.InEvent();
  const int64_t now = WallNow();
  const bool clip_now = !event_only || !stream_control_;
  if (clip_now) {
    const std::string path = HandNewClip(now);
    if (path.empty()) {
      Write("Cannot set output file!");
      ShowMessage(kMsgGraphError);
      SetRecordingSlot(false);
      return 0;
    }
    AddOpenClip(path, now);
  }
  if (!Succeeded(builder_->Run())) {
    builder_->Stop();
    clips_.clear();
    clip_open_ = false;
    LogGraphEvents();  // what the graph said about it, before the box
    Write("Error : Cannot start graph!");
    ShowMessage(kMsgGraphError);
    SetRecordingSlot(false);
    return 0;
  }
  capture_running_ = true;
  running_event_only_ = event_only;
  // Event-only with stream control: the clip times and the timer wait for the first alarm.
  if (clip_now) ArmSwitchTimer();
  return 1;
}

int CCaptureManager::GraphStopCapture() {
  if (!capture_running_ || !builder_) return 1;
  const int64_t now = WallNow();
  if (!Succeeded(builder_->Stop())) {
    Write("Error : Cannot stop graph!");
    ShowMessage(kMsgGraphError);
    return 0;
  }
  KillSwitchTimer();
  capture_running_ = false;
  EndCurrentClip(now, true);
  // Stop() returns once the writer has closed its clip: it is finished here and now.
  FinishClosedClips();
  // What is left was handed over but never became a file (held, or no key picture came); a
  // journal written for it goes too.
  for (const RecordClip& clip : clips_) DropJournalOfUnwrittenClip(clip.path);
  clips_.clear();
  SetRecordingSlot(false);
  return 1;
}

// ---- Switching clips ----

void CCaptureManager::SwitchRecordFile() { SwitchRecordFile(true); }

int CCaptureManager::SwitchRecordFile(bool clear) {
  if (!capture_built_ || !capture_running_ || write_failed_) return 0;
  KillSwitchTimer();
  const int64_t now = WallNow();
  const bool in_event = logic_.InEvent();

  if (running_event_only_ && stream_control_) {
    // Held between events: nothing is being written, and the next alarm opens the next clip.
    if (!clip_open_) return 1;
    if (!in_event) {
      // The hold closes the clip at once; the stream stays held until the next alarm.
      if (Succeeded(builder_->ControlStream(false))) {
        EndCurrentClip(now, false);
        if (clear) clip_holds_event_ = false;
        return 1;
      }
      // Not held: the stream runs on and the clip is split as in continuous recording.
      Write("Error : Cannot hold the capture stream!");
      ShowMessage(kMsgGraphError);
    }
  }

  const std::string path = HandNewClip(now);
  if (path.empty()) {
    Write("Error : Cannot change record file!");
    ShowMessage(kMsgGraphError);
    // The writer goes on in the old clip, so the next switch tries again.
    ArmSwitchTimer();
    return 0;
  }
  // An event in progress ends in the old clip at the switch and goes on in the new one as a new
  // entry of its event list; the event itself (its start, its alarm, its hold) is not restarted.
  if (in_event) logic_.OnRecordSwitch(static_cast<uint32_t>(now), static_cast<uint32_t>(now));
  EndCurrentClip(now, false);
  // The new clip holds an event only when one goes on in it (clear) or the old flag carries over.
  if (clear) clip_holds_event_ = false;
  if (in_event) clip_holds_event_ = true;
  AddOpenClip(path, now);
  ArmSwitchTimer();
  return 1;
}

int CCaptureManager::StartEventClip() {
  if (!running_event_only_ || !stream_control_ || !capture_running_ || write_failed_) return 0;
  if (clip_open_) return 1;
  const int64_t now = WallNow();
  // Renewed at every event clip, so the clip lies in the day folder of its own start.
  const std::string path = HandNewClip(now);
  if (path.empty()) {
    Write("Cannot set output file!");
    return 0;
  }
  if (!Succeeded(builder_->ControlStream(true))) return 0;
  // Short motions seen while the stream was held are in no clip: of the events already ended
  // only one whose last motion lies within the hold before now is kept (the one that raised
  // this alarm, when its end was taken before the alarm was), and the event going on stays.
  CRecordEventList kept = events_;
  kept.Reset();
  for (const RecordEvent& e : events_.Events()) {
    if (int64_t{e.end} + kHoldSeconds >= now) kept.Append(e);
  }
  events_ = std::move(kept);
  clip_holds_event_ = true;
  AddOpenClip(path, now);
  ArmSwitchTimer();
  return 1;
}

void CCaptureManager::OnMotionAlarm() {
  // Only an event-only recording opens clips at alarms; without stream control it runs anyway.
  if (!event_only_ || !capture_wanted_ || write_failed_) return;
  if (capture_running_ && !stream_control_) return;
  if (StartEventClip() == 1) {
    SetRecordingSlot(true);
  } else if (ports_.window != nullptr) {
    ports_.window->MessageBoxId(kMsgCannotRecordEvent, ids::kBoxOk);
  }
}

void CCaptureManager::OnMotionAlarmEnd() {
  // Only an alarm that opened a clip ends one. An alarm end without its clip (detection switched
  // off before the recording began, or one queued across a rebuild that already finished the
  // clip) must not cut the clip of another event.
  if (!running_event_only_ || !stream_control_ || !capture_running_ || !clip_open_) return;
  SwitchRecordFile(true);
  SetRecordingSlot(clip_open_);
}

void CCaptureManager::MarkEventInClip() {
  clip_holds_event_ = true;
  // A motion start: the events that ended so far and the one that began are written down.
  JournalOpenClipEvents();
}

void CCaptureManager::JournalOpenClipEvents() {
  // At a motion start and end: a crash then loses no event, nor lets one run to the clip's end.
  if (clip_open_ && !clips_.empty())
    JournalClipEvents(builder_.get(), clips_.back().path,
                      ClipJournal(clip_holds_event_, events_, logic_.InEvent()), false);
}

// ---- Clips ----

int64_t CCaptureManager::WallNow() const {
  return ports_.clock != nullptr ? static_cast<int64_t>(ports_.clock->WallTime())
                                 : static_cast<int64_t>(std::time(nullptr));
}

std::string CCaptureManager::NewClipPath(int64_t start) {
  if (ports_.storage == nullptr) return {};
  const std::string day = ports_.storage->GetDayFolder();
  if (day.empty()) return {};
  // The writer never replaces a file: a name taken (by a file, or by a clip handed over and not
  // yet created) moves the clip's provisional name on to the next free second. The final name
  // comes from the real start when the clip is finished.
  for (int64_t t = start; t < start + kNameTries; ++t) {
    std::string path =
        halv::NewRecordFilePath(day, static_cast<time_t>(t), static_cast<time_t>(t), false);
    if (path.empty()) return {};
    std::error_code ec;
    const bool taken = std::filesystem::exists(path, ec) ||
                       std::any_of(clips_.begin(), clips_.end(),
                                   [&path](const RecordClip& c) { return c.path == path; });
    if (!taken) return path;
  }
  return {};
}

std::string CCaptureManager::HandNewClip(int64_t start) {
  if (!builder_) return {};
  std::string path = NewClipPath(start);
  if (path.empty() || !Succeeded(builder_->SetOutputFileName(path))) return {};
  return path;
}

void CCaptureManager::AddOpenClip(const std::string& path, int64_t start) {
  RecordClip clip;
  clip.path = path;
  clip.start = start;
  clip.event_only = event_only_;
  clips_.push_back(std::move(clip));
  clip_open_ = true;
  // A journal left or kept under this name belongs to no clip of this recording; a clip that
  // begins inside an event gets its own as it is created.
  JournalClipEvents(builder_.get(), path, ClipJournal(clip_holds_event_, events_, logic_.InEvent()),
                    true);
  // Paths handed over that never became files are dropped with the next closed clip; a writer
  // that never reports cannot make the list grow without end.
  while (clips_.size() > kMaxPendingClips) {
    DropJournalOfUnwrittenClip(clips_.front().path);
    clips_.pop_front();
  }
}

void CCaptureManager::EndCurrentClip(int64_t end, bool list_open_event) {
  if (!clip_open_ || clips_.empty()) {
    clip_open_ = false;
    return;
  }
  RecordClip& clip = clips_.back();
  clip.end = end;
  clip.holds_event = clip_holds_event_;
  clip.events = events_;
  // An event still going on when the recording ends is listed up to the clip's end.
  if (list_open_event && logic_.InEvent()) clip.events.End(static_cast<uint32_t>(end));
  events_.Reset();
  clip_open_ = false;
}

void CCaptureManager::FinishClosedClips() {
  if (!builder_) return;
  for (halv::ClosedClip& closed : builder_->TakeClosedClips()) FinishClip(std::move(closed));
}

void CCaptureManager::FinishClip(halv::ClosedClip closed) {
  const int64_t now = WallNow();
  const auto find = [this, &closed] {
    return std::find_if(clips_.begin(), clips_.end(),
                        [&closed](const RecordClip& c) { return c.path == closed.path; });
  };
  // A write error: was it the storage running out? Then the clip keeps the index the writer
  // could not write, to get it once recycling has made room.
  const bool no_space =
      closed.write_failed && !closed.size_limit && halv::IsNoSpaceError(closed.error_number);
  bool space_freed = false;
  if (no_space && ports_.storage != nullptr) {
    Write("The storage ran out while writing " + closed.path + ": " + closed.error);
    // As the storage check does: recycle, and only when that frees nothing stop recording.
    space_freed = ports_.storage->HasEnoughSpace() == 0 && ports_.storage->Recycle() == 1;
  }
  const bool goes_on = closed.size_limit || space_freed;

  auto it = find();
  if (it == clips_.end()) {
    Write("A record file was closed that was not asked for: " + closed.path);
  } else {
    const bool was_current = clip_open_ && std::next(it) == clips_.end();
    if (was_current && goes_on && !write_failed_) {
      // A clip that reached the largest size an AVI file may have, or that the disk ran out for
      // and recycling made room again, ends as a switch would end it, and the recording goes on
      // in the next clip.
      if (closed.size_limit)
        Write(
            "The record file reached the largest size of an AVI file; recording goes on in a "
            "new one: " +
            closed.path);
      SwitchRecordFile(true);
      it = find();  // the switch added the next clip
    } else if (was_current) {
      // The writer ended the clip being written by itself (a write error).
      EndCurrentClip(closed.split_second.value_or(now), true);
    }
    RecordClip clip = std::move(*it);
    // Clips handed over before this one were never created: the writer opens them in order.
    for (auto never = clips_.begin(); never != it; ++never) DropJournalOfUnwrittenClip(never->path);
    clips_.erase(clips_.begin(), std::next(it));
    // A split: the next clip's first picture is this clip's end and the next clip's start.
    if (closed.split_second && !clips_.empty()) clips_.front().start = *closed.split_second;

    const int64_t wanted_end = closed.split_second ? *closed.split_second : clip.end.value_or(now);
    const time_t start = static_cast<time_t>(clip.start);
    const time_t end = halv::GetRecordEndTime(closed.path, start, static_cast<time_t>(wanted_end),
                                              ports_.language);
    auto state = std::make_shared<halv::ClipState>();
    state->event_only = clip.event_only;
    state->holds_event = clip.holds_event;
    state->events = std::move(clip.events);
    // The flag goes with this clip's state only; the next clip's flag was settled when this one
    // ended, so every finish clears it, kept or not.
    CRecordStorage* storage = ports_.storage;
    const CLanguage* language = ports_.language;
    const std::string path = closed.path;
    std::optional<std::vector<halv::AviIndexEntry>> held = std::move(closed.unwritten_index);
    auto finish = [storage, language, path, start, end, state, held = std::move(held)] {
      // A clip the disk had no room to index gets the index the writer kept. Where that still
      // cannot be written the clip keeps its provisional name: the next start's recovery
      // rebuilds its index from the pictures and finishes it.
      if (held && !halv::AppendClipIndex(path, *held)) {
        CLogFile::Write("Cannot add the index to the record file " + path +
                        "; it is finished at the next start");
        return;
      }
      halv::FinishRecordFile(
          path, start, end, true, *state,
          [storage](const halv::ClipIndexEntry& e) { AddClipEntry(storage, e); }, language);
    };
    if (no_space && held && !space_freed && storage != nullptr) {
      // Finished and indexed as soon as recycling makes room, not at the next start.
      Write("The record file waits for free space to be finished: " + path);
      storage->WhenSpaceFreed(std::move(finish));
    } else {
      finish();
    }
  }
  if (!closed.write_failed || goes_on) return;
  // What was written stays playable and is finished above (or once there is room). Nothing more
  // can be written there: the recording stops, and the main frame tells the user why.
  Write("Error : Cannot write record file " + closed.path + ": " + closed.error);
  write_failed_ = true;
  KillSwitchTimer();
  SetRecordingSlot(false);
  Post(ids::WM_RECORD_WRITE_FAILED, no_space ? 0 : 1, 0);
}

void CCaptureManager::AddToIndex(const halv::ClipIndexEntry& e) { AddClipEntry(ports_.storage, e); }

// ---- The record-switch timer and the recording slot ----

void CCaptureManager::ArmSwitchTimer() {
  if (switch_timer_armed_ || ports_.window == nullptr) return;
  ports_.window->SetTimer(ids::ID_TIMER_RECORD_SWITCH, int64_t{record_minutes_} * 60000);
  switch_timer_armed_ = true;
}

void CCaptureManager::KillSwitchTimer() {
  if (!switch_timer_armed_) return;
  if (ports_.window != nullptr) ports_.window->KillTimer(ids::ID_TIMER_RECORD_SWITCH);
  switch_timer_armed_ = false;
}

void CCaptureManager::SetRecordingSlot(bool on) {
  if (recording_slot_on_ == on) return;
  recording_slot_on_ = on;
  Post(ids::WM_DEVICE_STATE, static_cast<halv::WParam>(ids::kSlotRecording), on ? 1 : 0);
}

// ---- Compressors for the Preferences dialog ----

std::vector<std::string> CCaptureManager::Compressors(bool video) const {
  return ports_.list_compressors ? ports_.list_compressors(video) : std::vector<std::string>();
}

int CCaptureManager::CountVideoCompressors() const {
  return static_cast<int>(Compressors(true).size());
}
int CCaptureManager::CountAudioCompressors() const {
  return static_cast<int>(Compressors(false).size());
}

int CCaptureManager::ListVideoCompressors(int max_count, std::span<char> buffer,
                                          size_t slot_size) const {
  return ListCompressors(true, max_count, buffer, slot_size);
}
int CCaptureManager::ListAudioCompressors(int max_count, std::span<char> buffer,
                                          size_t slot_size) const {
  return ListCompressors(false, max_count, buffer, slot_size);
}

int CCaptureManager::ListCompressors(bool video, int max_count, std::span<char> buffer,
                                     size_t slot_size) const {
  if (max_count <= 0 || slot_size == 0) return 0;
  const std::vector<std::string> names = Compressors(video);
  const size_t count =
      std::min({static_cast<size_t>(max_count), buffer.size() / slot_size, names.size()});
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = names[i];
    size_t length = std::min({name.size(), kMaxCompressorName, slot_size - 1});
    // A cut name ends on a whole character: no half of a multi-byte sequence is left.
    if (length < name.size()) {
      while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    }
    const std::span<char> slot = buffer.subspan(i * slot_size, slot_size);
    std::copy_n(name.begin(), length, slot.begin());
    slot[length] = '\0';
  }
  return static_cast<int>(count);
}

int CCaptureManager::OpenVideoCompressor(std::string_view name) const {
  const std::vector<std::string> names = Compressors(true);
  return std::find(names.begin(), names.end(), name) != names.end() ? 1 : 0;
}
int CCaptureManager::OpenAudioCompressor(std::string_view name) const {
  const std::vector<std::string> names = Compressors(false);
  return std::find(names.begin(), names.end(), name) != names.end() ? 1 : 0;
}
