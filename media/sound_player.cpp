#include "media/sound_player.h"

#include <fstream>
#include <system_error>

#include "media/sound_output.h"

namespace halv::gst {

namespace {

// playbin's flags: sound only, with its own volume control; no pictures, no subtitles.
constexpr guint kPlayAudio = 1u << 1;
constexpr guint kPlaySoftVolume = 1u << 4;

bool ReadableFile(const std::filesystem::path& file) {
  std::error_code error;
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return false;
  std::ifstream in(file, std::ios::binary);
  return in.good();
}

}  // namespace

std::string SoundPlayer::FileUri(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error || absolute.empty()) return {};
  GError* raw_error = nullptr;
  const CharPtr uri(gst_filename_to_uri(absolute.c_str(), &raw_error));
  const ErrorPtr failed(raw_error);
  return uri ? std::string(uri.get()) : std::string();
}

SoundPlayer::SoundPlayer(Finished finished, MakeOutput make_output)
    : finished_(std::move(finished)), make_output_(std::move(make_output)) {
  if (!make_output_) make_output_ = [] { return SystemSoundOutput("Sound Player Output"); };
  thread_ = std::thread([this] { Run(); });
}

SoundPlayer::~SoundPlayer() {
  Request quit;
  quit.kind = Kind::kQuit;
  Queue(std::move(quit));
  thread_.join();
  if (playbin_) {
    const BusPtr bus(gst_element_get_bus(playbin_.get()));
    gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
  }
}

uint64_t SoundPlayer::Play(const std::filesystem::path& file, bool loop) {
  const std::string uri = ReadableFile(file) ? FileUri(file) : std::string();
  if (uri.empty()) {
    Stop();
    return 0;
  }
  Request play;
  play.kind = Kind::kPlay;
  play.uri = uri;
  play.loop = loop;
  return Queue(std::move(play));
}

void SoundPlayer::Stop() {
  Request stop;
  stop.kind = Kind::kStop;
  Queue(std::move(stop));
}

bool SoundPlayer::IsPlaying() const {
  std::lock_guard lock(mutex_);
  return last_was_play_ && ended_ticket_ != last_ticket_;
}

uint64_t SoundPlayer::Queue(Request request) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    if (request.kind == Kind::kPlay || request.kind == Kind::kStop) {
      request.ticket = ++last_ticket_;
      last_was_play_ = request.kind == Kind::kPlay;
    }
    ticket = request.ticket;
    requests_.push_back(std::move(request));
  }
  wake_.notify_one();
  return ticket;
}

GstBusSyncReply SoundPlayer::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
  auto* player = static_cast<SoundPlayer*>(self);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR: {
      // Marked with the play that runs now: what an earlier play left behind is told apart.
      Request request;
      request.kind = Kind::kBus;
      request.ticket = player->active_ticket_.load();
      request.message = MessagePtr(gst_message_ref(message));
      std::lock_guard lock(player->mutex_);
      player->requests_.push_back(std::move(request));
      player->wake_.notify_one();
      break;
    }
    default:
      break;
  }
  return GST_BUS_DROP;
}

void SoundPlayer::Run() {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !requests_.empty(); });
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    switch (request.kind) {
      case Kind::kPlay:
        Start(request);
        break;
      case Kind::kStop:
        Halt();
        break;
      case Kind::kQuit:
        Halt();
        return;
      case Kind::kBus:
        if (request.ticket != 0 && request.ticket == active_ticket_.load())
          OnMessage(request.message.get());
        break;
    }
  }
}

void SoundPlayer::Halt() {
  // Once the graph is down no streaming thread posts for the old play any more; what it posted
  // before carries the old play's ticket.
  if (playbin_) gst_element_set_state(playbin_.get(), GST_STATE_NULL);
  active_ticket_ = 0;
}

void SoundPlayer::Start(const Request& request) {
  Halt();
  if (!playbin_) {
    ElementPtr playbin = MakeElement("playbin", "Sound Player");
    if (!playbin) {
      active_ticket_ = request.ticket;
      End(Outcome::kFailed, "the playbin element is missing");
      return;
    }
    const BusPtr bus(gst_element_get_bus(playbin.get()));
    gst_bus_set_sync_handler(bus.get(), &SoundPlayer::OnBusMessage, this, nullptr);
    g_object_set(playbin.get(), "flags", kPlayAudio | kPlaySoftVolume, nullptr);
    playbin_ = std::move(playbin);
  }
  // A new output for every play: the system's output may have come or gone since.
  ElementPtr output = make_output_();
  active_ticket_ = request.ticket;
  if (!output) {
    End(Outcome::kFailed, "there is no sound output");
    return;
  }
  // playbin takes its own reference to the output.
  g_object_set(playbin_.get(), "audio-sink", output.get(), "uri", request.uri.c_str(), nullptr);
  loop_ = request.loop;
  if (gst_element_set_state(playbin_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // The error message, when one came, says more; it finds the play already ended.
    Halt();
    active_ticket_ = request.ticket;
    End(Outcome::kFailed, "the sound cannot be played");
  }
}

void SoundPlayer::OnMessage(GstMessage* message) {
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
    if (!loop_) {
      End(Outcome::kEnded, {});
      return;
    }
    // Round again from the start; a stream that cannot seek is opened anew.
    if (gst_element_seek_simple(playbin_.get(), GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH), 0) != FALSE)
      return;
    if (gst_element_set_state(playbin_.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE &&
        gst_element_set_state(playbin_.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
      return;
    End(Outcome::kFailed, "the sound cannot be played again");
    return;
  }
  GError* raw_error = nullptr;
  gchar* raw_debug = nullptr;
  gst_message_parse_error(message, &raw_error, &raw_debug);
  const ErrorPtr error(raw_error);
  const CharPtr debug(raw_debug);
  End(Outcome::kFailed, error ? error->message : "the sound cannot be played");
}

void SoundPlayer::End(Outcome outcome, const std::string& reason) {
  const uint64_t ticket = active_ticket_.load();
  Halt();
  bool current = false;
  {
    std::lock_guard lock(mutex_);
    // A play that a newer request already replaced is no news to the caller.
    current = ticket == last_ticket_;
    if (current) ended_ticket_ = ticket;
  }
  if (current && finished_) finished_(ticket, outcome, reason);
}

}  // namespace halv::gst
