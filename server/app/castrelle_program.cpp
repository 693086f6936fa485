#include "server/app/castrelle_program.h"

#include <charconv>
#include <string>
#include <utility>

#include "platform/ini_file.h"

namespace halv {

std::chrono::seconds ReadStationWait(const std::filesystem::path& settings_file) {
  constexpr int64_t kDefault = 0;
  const std::string text =
      ini::GetPrivateProfileString("Castrelle", "nStationWait", "", settings_file);
  int64_t seconds = kDefault;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || error != std::errc() || stop != end) seconds = kDefault;
  return ClampStationWait(seconds);
}

}  // namespace halv

CCastrelleProgram::CCastrelleProgram(halv::CastrelleOptions options)
    : options_(std::move(options)),
      own_loop_(options_.loop == nullptr ? std::make_unique<halv::QtTaskLoop>() : nullptr),
      loop_(options_.loop != nullptr ? *options_.loop : *own_loop_),
      // A change of the lines may come from the accept and stream threads: the list is made
      // anew on this thread.
      log_(*options_.clock,
           [poster = loop_.Poster(), alive = std::weak_ptr<char>(alive_), this] {
             poster.Post([alive, this] {
               if (!alive.expired() && frame_ != nullptr) frame_->ReloadLog();
             });
           }),
      relay_([this](std::chrono::seconds gone) {
        if (options_.log) {
          options_.log("The station has been away for " + std::to_string(gone.count()) +
                       " s: the streaming server ends.");
        }
        End();
      }) {
  halv::StationLinkOptions link_options;
  link_options.peers = options_.peers;
  link_options.loop = &loop_;
  link_options.clock = options_.clock;
  link_options.give_up_after = options_.station_wait;
  link_ = std::make_unique<CStationLink>(std::move(link_options), relay_);
  const halv::StreamServerWiring wiring{
      *link_, log_, loop_, *options_.clock, options_.language, options_.log};
  core_ = options_.make_core ? options_.make_core(wiring) : halv::MakeStreamServer(wiring);
  relay_.Attach(core_.get());
  frame_ = std::make_unique<CCastrelleFrame>(*options_.language, log_, loop_, [this] { End(); });
}

CCastrelleProgram::~CCastrelleProgram() {
  // The window and its timer first, then the core (its threads report into the log and read
  // through the link), then the link.
  frame_.reset();
  relay_.Attach(nullptr);
  core_.reset();
  link_.reset();
  // The loop goes last (own_loop_ is declared first): posts still queued are dropped with it.
}

void CCastrelleProgram::Start() { link_->Start(); }

int64_t CCastrelleProgram::OnBusMessage(const halv::BusMessage& message) {
  if (ended_) return 0;
  if (message.msg == halv::serverlink::WM_FRAME_BUFFER_HANDOVER)
    return link_->TakeHandOver(message.descriptors);
  if (link_->OnStationMessage(message.msg, message.wParam) != 0) return 1;
  return frame_->OnBusMessage(message.msg, message.wParam, message.lParam);
}

void CCastrelleProgram::End() {
  if (ended_) return;
  ended_ = true;
  loop_.KillTimer(CStationLink::kSearchTimerId);
  frame_->EndProgram();
  // Every client is dropped, whether or not the station had the server listen.
  relay_.StopListening();
  if (options_.quit) options_.quit();
}
