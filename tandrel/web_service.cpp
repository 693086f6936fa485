// CWebService: the listener (a libmicrohttpd daemon with its thread pool), the routes of a
// request, and the switches the station drives. The daemon is event-driven: a connection holds no
// thread while it is idle, waiting for a picture or sitting out a refusal delay.
#include <microhttpd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/constant_time.h"
#include "platform/net/login_refusals.h"
#include "tandrel/client_activity.h"
#include "tandrel/delayed_answers.h"
#include "tandrel/listen_socket.h"
#include "tandrel/request_rules.h"
#include "tandrel/result_text.h"
#include "tandrel/tandrel.h"
#include "tandrel/web_files.h"

namespace tandrel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCannotExecute = "Result: The commmand cannot be executed!";
// NoteClient sends this to the callback when a client opens a new session; AnswerCommand turns it
// away when it arrives from a client.
constexpr std::string_view kSessionCommand = "Inf_Connection";
constexpr size_t kConnectionMemory = 32 * 1024;  // headers beyond this are refused by the daemon
constexpr size_t kRefusalTable = 1024;

// What the service serves now; replaced as a whole, read as a snapshot by each request.
struct Config {
  bool enabled = false;
  std::filesystem::path folder;
  std::string index_page;
  std::string password;
};

// Chosen in the first call and used by OnRequest to continue on later calls. A request left at
// kOther is answered within its first call, so it has no later step.
enum class Route { kCommand, kPicture, kOther };

// An answer decided but sent later (after a refusal delay).
struct Pending {
  // 200 for a wrong command password, whose answer is still an ordinary result text, and 401 for a
  // wrong picture password.
  unsigned status = 200;
  std::string body;
  std::string content_type;
  // Whether the answer carries kChallenge, which makes a browser show its login box.
  bool challenge = false;
};

// One request's state, from its first call to its completion.
struct RequestState {
  Route route = Route::kOther;
  std::string address;
  const void* listener = nullptr;  // the listener that took it
  // Set while delayed_ holds the connection. Either OnRequest or OnCompleted clears it and reports
  // the end of the wait, so each suspension is accounted once.
  bool suspended = false;
  std::string body;
  bool picture_waiting = false;
  // Means something only once picture_waiting is set; it is then kept across resumptions, so
  // repeated wake-ups cannot lengthen the wait.
  Clock::time_point picture_deadline{};
  std::optional<Pending> pending;
};

// The view points into the daemon's memory for this request and must not be kept beyond it. A
// header that is absent gives nullopt, which differs from one present with an empty value.
std::optional<std::string_view> Header(MHD_Connection* connection, const char* name) {
  const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void AddCommonHeaders(MHD_Response* response) {
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
}

const std::pair<const char*, const char*> kChallenge{"WWW-Authenticate",
                                                     "Basic realm=\"Halvorantis\""};

// The request path leaves the daemon undecoded; the path rules decode it exactly once.
size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

}  // namespace

struct CWebService::Impl {
  explicit Impl(ServiceOptions options)
      : options_(std::move(options)),
        activity_(options_.session_gap, options_.activity_window),
        refusals_(options_.refusal_window, kRefusalTable) {
    // This clock drives sessions and the counting of refusals. Refusal delays and picture
    // deadlines read Clock directly, so a replaced `now` does not move them.
    if (!options_.now) options_.now = [] { return Clock::now(); };
  }

  // ---- control ----
  int Start(std::mutex* picture_lock);
  void Stop();
  int Enable(int enable, const std::filesystem::path& folder, std::string_view index_page,
             int port);
  // Passed to the daemon as the closure of OnRequest and used by delayed_ as the key of its held
  // connections. Its address must therefore stay the same until the daemon has stopped, which is
  // why it lives in a unique_ptr.
  struct Listener {
    Impl* impl;
    MHD_Daemon* daemon = nullptr;
  };
  bool StartDaemon(halv::UniqueFd socket, Listener& listener);
  void Retire(std::unique_ptr<Listener> listener);
  void StopDaemon(Listener& listener);
  bool SuspendUntil(MHD_Connection* connection, RequestState& state, Clock::time_point due,
                    std::function<bool()> ready = {});

  // ---- requests ----
  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url,
                              const char* method, const char* version, const char* upload_data,
                              size_t* upload_data_size, void** req_cls);
  static void OnCompleted(void* cls, MHD_Connection* connection, void** req_cls,
                          MHD_RequestTerminationCode code);
  MHD_Result First(MHD_Connection* connection, std::string_view url, std::string_view method,
                   RequestState& state);
  MHD_Result FirstCommand(MHD_Connection* connection, std::string_view method, RequestState& state);
  MHD_Result AnswerCommand(MHD_Connection* connection, RequestState& state);
  MHD_Result CheckPicturePassword(MHD_Connection* connection, RequestState& state,
                                  const Config& config);
  MHD_Result ServePicture(MHD_Connection* connection, RequestState& state);
  MHD_Result ServeFile(MHD_Connection* connection, const std::string& relative,
                       const Config& config);
  using Headers = std::initializer_list<std::pair<const char*, const char*>>;
  // Every answer goes out through these: the common headers, the type, the count of requests.
  MHD_Result Queue(MHD_Connection* connection, unsigned status, std::string_view body,
                   std::string_view content_type, Headers headers = {});
  MHD_Result SendFile(MHD_Connection* connection, OpenedFile file, std::string_view content_type,
                      Headers headers = {});
  MHD_Result SendResponse(MHD_Connection* connection, unsigned status, MHD_Response* response,
                          std::string_view content_type, Headers headers);
  MHD_Result SendPending(MHD_Connection* connection, RequestState& state);
  MHD_Result Refuse(MHD_Connection* connection, RequestState& state, Pending pending);
  void NoteClient(const std::string& address);
  int CallCommand(std::string_view command, std::string_view argument, std::span<char> result);
  // The caller keeps the returned settings alive through the shared_ptr. Writers copy, edit and
  // swap under mutex_ and never alter a published Config, so folder and password in one snapshot
  // belong together.
  std::shared_ptr<const Config> Snapshot() const {
    std::lock_guard lock(mutex_);
    return config_;
  }

  ServiceOptions options_;
  // Taken before mutex_ where both are needed, as in Stop and Enable; the opposite order could
  // deadlock.
  std::mutex control_;        // Start, Stop and EnableService, one at a time
  mutable std::mutex mutex_;  // everything below that requests read; never held over a call out
  std::shared_ptr<const Config> config_ = std::make_shared<Config>();
  std::shared_ptr<const RemoteCommandCallback> callback_;
  std::shared_ptr<const PictureNotify> notify_;
  ClientActivity activity_;
  halv::LoginRefusals refusals_;
  std::mutex own_picture_lock_;
  std::mutex* picture_lock_ = &own_picture_lock_;
  // Changed under control_, but atomic because IsRunning and GetConnectionStatus read it without
  // that lock.
  std::atomic<bool> running_{false};
  std::unique_ptr<Listener> listener_;  // guarded by control_
  std::atomic<int> port_{0};
  std::vector<std::thread> retiring_;  // stopping retired listeners (guarded by control_)
  DelayedAnswers delayed_;
  // Running totals that Stop and Start leave alone, so they continue over a restart.
  std::atomic<uint32_t> requests_{0}, refused_{0}, commands_{0}, pictures_{0};
};

// ---------------------------------------------------------------------------------------------
// Control

int CWebService::Impl::Start(std::mutex* picture_lock) {
  // A second Start while running returns 1 and ignores its argument, so the picture lock cannot
  // change under requests in progress. No listener is opened here; the first successful Enable
  // does that.
  std::lock_guard control(control_);
  if (running_) return 1;
  picture_lock_ = picture_lock != nullptr ? picture_lock : &own_picture_lock_;
  delayed_.Start();
  running_ = true;
  return 1;
}

void CWebService::Impl::Stop() {
  // The listener and the retiring threads are moved out under control_ and ended after it is
  // released. A call that finds the service stopped returns at once.
  std::unique_ptr<Listener> listener;
  std::vector<std::thread> retiring;
  {
    std::lock_guard control(control_);
    if (!running_) return;
    running_ = false;
    listener = std::move(listener_);
    retiring = std::move(retiring_);
    retiring_.clear();
    port_ = 0;
    std::lock_guard lock(mutex_);
    // The copy keeps the password, folder and index page for a later Start; only the switch goes
    // off.
    auto config = std::make_shared<Config>(*config_);
    config->enabled = false;
    config_ = std::move(config);
  }
  // Outside control_: a handler being stopped may be in the callback, asking for a switch.
  if (listener) StopDaemon(*listener);
  // These threads use this object, so they must end before it can be destroyed.
  for (std::thread& thread : retiring) thread.join();
  // Comes last because each StopDaemon above still calls into delayed_.
  delayed_.Stop();
}

bool CWebService::Impl::StartDaemon(halv::UniqueFd socket, Listener& listener) {
  const unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
  // At least 1, because the daemon takes a timeout of 0 as no timeout at all. The limits below are
  // raised to 1 in the same way, as a per-address limit of 0 would mean unlimited.
  const unsigned idle = static_cast<unsigned>(std::max<int64_t>(options_.idle_timeout.count(), 1));
  const int fd = socket.get();
  // OnRequest receives the listener, while OnCompleted receives this Impl. The two casts of `cls`
  // in those handlers depend on this difference.
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &Impl::OnRequest, &listener, MHD_OPTION_LISTEN_SOCKET, fd,
      MHD_OPTION_THREAD_POOL_SIZE, std::max(options_.threads, 1U), MHD_OPTION_CONNECTION_LIMIT,
      std::max(options_.connection_limit, 1U), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      std::max(options_.connections_per_address, 1U), MHD_OPTION_CONNECTION_TIMEOUT, idle,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory, MHD_OPTION_NOTIFY_COMPLETED,
      &Impl::OnCompleted, this, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
      MHD_OPTION_END);
  if (daemon == nullptr) return false;
  socket.release();  // the daemon closes it when it stops
  // Requests may already be running on the daemon's threads before this is set. They read only
  // `impl`, which was filled in before the start.
  listener.daemon = daemon;
  return true;
}

void CWebService::Impl::StopDaemon(Listener& listener) {
  // Held connections are dealt with first, because the daemon must not be stopped while
  // connections are suspended. The entry is forgotten only after the stop, since OnCompleted may
  // still report dropped connections for this listener during it.
  delayed_.Close(&listener);
  MHD_stop_daemon(listener.daemon);
  delayed_.Forget(&listener);
}

void CWebService::Impl::Retire(std::unique_ptr<Listener> listener) {
  // Never stopped from its own handler thread (the callback may be what moved it).
  retiring_.emplace_back([this, old = std::move(listener)] { StopDaemon(*old); });
}

// False means the connection was not held, and the caller must then answer at once. On true the
// caller returns MHD_YES without a response, and the daemon calls OnRequest again after the
// resumption. An empty `ready` leaves only the time to wait for.
bool CWebService::Impl::SuspendUntil(MHD_Connection* connection, RequestState& state,
                                     Clock::time_point due, std::function<bool()> ready) {
  state.suspended = delayed_.Suspend(connection, state.listener, due, std::move(ready));
  return state.suspended;
}

int CWebService::Impl::Enable(int enable, const std::filesystem::path& folder,
                              std::string_view index_page, int port) {
  std::lock_guard control(control_);
  if (!running_) return 0;
  // Only the switch, the folder and the index page change here: the rest is taken from the
  // current settings under the lock, so a password set meanwhile is kept.
  const auto publish = [this](bool on, const std::filesystem::path* where, std::string_view page) {
    // Taken for the swap alone, so no request waits on mutex_ while a socket is opened or a daemon
    // started.
    std::lock_guard lock(mutex_);
    auto config = std::make_shared<Config>(*config_);
    config->enabled = on;
    if (where != nullptr) {
      config->folder = *where;
      config->index_page = std::string(page);
    }
    config_ = std::move(config);
  };
  // The listener stays open when the service is switched off: files and the picture then answer
  // 503, but commands are still taken, so the station can be reached to switch it on again.
  if (enable == 0) {
    publish(false, nullptr, {});
    return 1;
  }
  // On port 8080, enabling 8080 again only publishes new settings. Enabling 8081 starts a fresh
  // listener first and retires the old one after that has succeeded, so a failed move does not
  // lose the working port.
  if (!listener_ || port != port_) {
    auto fresh = std::make_unique<Listener>(Listener{this});
    halv::UniqueFd socket = OpenListenSocket(port);
    // Read before the socket is moved into StartDaemon, which leaves nothing to ask here
    // afterwards.
    const int bound = BoundPort(socket.get());
    if (!socket.valid() || !StartDaemon(std::move(socket), *fresh)) {
      // The old listener (if any) stays for commands; the service is off.
      publish(false, nullptr, {});
      return 0;
    }
    if (listener_) Retire(std::move(listener_));
    listener_ = std::move(fresh);
    port_ = bound;
  }
  // Comes last, so the service is switched on only when a listener exists. Requests that reach a
  // fresh listener before this line are answered from the previous settings.
  publish(true, &folder, index_page);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Requests

MHD_Result CWebService::Impl::OnRequest(void* cls, MHD_Connection* connection, const char* url,
                                        const char* method, const char*, const char* upload_data,
                                        size_t* upload_data_size, void** req_cls) {
  auto* listener = static_cast<Listener*>(cls);
  Impl& self = *listener->impl;
  auto* state = static_cast<RequestState*>(*req_cls);
  // The daemon calls this several times for one request: first with the headers, then once for
  // each piece of the body, then with a size of zero at its end. A suspended request is called
  // again when resumed. The empty *req_cls marks the first call.
  if (state == nullptr) {
    auto fresh = std::make_unique<RequestState>();
    const auto* client = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    fresh->address = PeerAddressText(client != nullptr ? client->client_addr : nullptr);
    fresh->listener = listener;
    state = fresh.release();  // owned by the request from here; freed in OnCompleted
    *req_cls = state;
    return self.First(connection, url != nullptr ? url : "", method != nullptr ? method : "",
                      *state);
  }
  // Accounted before anything else, so that a step below may suspend the same request again, as a
  // waiting picture does.
  if (state->suspended) {
    state->suspended = false;
    self.delayed_.Resumed(state->listener);
  }
  // Goes before the routes: a refused command or picture has its answer decided already, and
  // running its route again would call the callback twice or skip the refusal.
  if (state->pending) return self.SendPending(connection, *state);
  if (state->route == Route::kCommand) {
    if (*upload_data_size != 0) {
      // Checked before appending, so the stored body never exceeds kMaxCommandBody, even when no
      // length was announced.
      if (state->body.size() + *upload_data_size > kMaxCommandBody) {
        ++self.refused_;
        return MHD_NO;  // a body that grows past the limit closes the connection
      }
      // The piece belongs to the daemon and is valid only during this call, hence the copy.
      // Setting the size to zero afterwards tells the daemon that all of it was consumed.
      state->body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    return self.AnswerCommand(connection, *state);
  }
  if (state->route == Route::kPicture) return self.ServePicture(connection, *state);
  return MHD_NO;
}

void CWebService::Impl::OnCompleted(void* cls, MHD_Connection* connection, void** req_cls,
                                    MHD_RequestTerminationCode) {
  // Takes back the state released in OnRequest and frees it on return, however the request ended.
  // It is null when the request ended before its first call.
  std::unique_ptr<RequestState> state(static_cast<RequestState*>(*req_cls));
  *req_cls = nullptr;
  // A client that went away while its answer was held back is resumed but never handled again:
  // its resumption is accounted here instead, or its daemon would wait for it when stopping.
  if (state && state->suspended) {
    state->suspended = false;
    static_cast<Impl*>(cls)->delayed_.Dropped(connection, state->listener);
  }
}

void CWebService::Impl::NoteClient(const std::string& address) {
  bool new_session = false;
  {
    // The lock ends before the callback is called, because the callback may itself set a password
    // or switch the service, which needs mutex_.
    std::lock_guard lock(mutex_);
    new_session = activity_.Touch(address, options_.now());
  }
  if (!new_session) return;
  std::array<char, kResultSize> result{};
  // The result text and the answer are dropped: this call only informs the station of the client's
  // address.
  CallCommand(kSessionCommand, address, result);
}

int CWebService::Impl::CallCommand(std::string_view command, std::string_view argument,
                                   std::span<char> result) {
  std::shared_ptr<const RemoteCommandCallback> callback;
  {
    std::lock_guard lock(mutex_);
    // The copied pointer keeps the callback alive during the call, even if SetCallBackFunction
    // replaces it meanwhile.
    callback = callback_;
  }
  int answer = -1;
  try {
    if (callback && *callback)
      answer = (*callback)(command, argument, result);
    else
      FillResult(result, kCannotExecute);
  } catch (...) {  // nothing may unwind into the daemon
    answer = -1;
    FillResult(result, kCannotExecute);
  }
  // Ends the text even if the callback filled the whole buffer. `result` must not be empty; both
  // callers pass kResultSize bytes.
  result.back() = '\0';
  return answer;
}

MHD_Result CWebService::Impl::First(MHD_Connection* connection, std::string_view url,
                                    std::string_view method, RequestState& state) {
  // Runs before any routing, so a request that ends in 404 or 503 also counts as activity of its
  // client.
  NoteClient(state.address);
  // Tested before the enabled switch, which is what keeps commands working while the service is
  // off.
  if (url == "/command") return FirstCommand(connection, method, state);
  const auto config = Snapshot();
  if (!config->enabled) return Queue(connection, 503, "Service off\n", "text/plain");
  if (method != "GET" && method != "HEAD")
    return Queue(connection, 405, "Method not allowed\n", "text/plain", {{"Allow", "GET, HEAD"}});
  const auto relative = FileOfRequestPath(url, config->index_page);
  if (!relative) return Queue(connection, 404, "Not found\n", "text/plain");
  // Compares the decoded name, so every spelling of the path that decodes to the picture goes
  // through the password check and not through ServeFile.
  if (*relative != kPictureName) return ServeFile(connection, *relative, *config);
  // Set before the check, because the picture may suspend the request and OnRequest then needs the
  // route to return to ServePicture.
  state.route = Route::kPicture;
  return CheckPicturePassword(connection, state, *config);
}

MHD_Result CWebService::Impl::FirstCommand(MHD_Connection* connection, std::string_view method,
                                           RequestState& state) {
  // All of these checks use headers alone, so a request that fails one is answered before its body
  // is collected.
  if (method != "POST")
    return Queue(connection, 405, "Method not allowed\n", "text/plain", {{"Allow", "POST"}});
  if (!IsSameOrigin(Header(connection, "Origin"), Header(connection, "Host").value_or("")))
    return Queue(connection, 403, "Forbidden\n", "text/plain");
  if (!IsFormContentType(Header(connection, "Content-Type").value_or("")))
    return Queue(connection, 415, "Unsupported media type\n", "text/plain");
  // Without a length (chunked) the body is cut off as it grows past the limit instead.
  if (const auto length = Header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
    const auto value = ParseContentLength(*length);
    // A length that cannot be parsed is treated like one that is too large; a length equal to the
    // limit is accepted.
    if (!value || *value > kMaxCommandBody)
      return Queue(connection, 413, "Request too large\n", "text/plain");
  }
  state.route = Route::kCommand;
  state.body.reserve(256);
  // No response is queued yet, which tells the daemon to go on and deliver the body.
  return MHD_YES;
}

MHD_Result CWebService::Impl::AnswerCommand(MHD_Connection* connection, RequestState& state) {
  const CommandFields fields = DecodeCommandFields(state.body);
  std::array<char, kResultSize> result{};
  int answer = -1;
  if (fields.cmd && *fields.cmd == kSessionCommand) {
    // The library's own notice: a client may not log an address of its choosing.
    FillResult(result, kCannotExecute);
  } else {
    // A field that was not sent reaches the callback as an empty text, so the callback cannot tell
    // the two apart.
    const auto view = [](const std::optional<std::string>& field) {
      return field ? std::string_view(*field) : std::string_view();
    };
    ++commands_;
    answer = CallCommand(view(fields.cmd), view(fields.password), result);
  }
  const std::string text(result.data(), ::strnlen(result.data(), result.size()));
  // The number stands on the first line and the text follows. A callback that returns 1 with the
  // text Done gives "1", a line break and "Done"; without a callback the number is -1.
  std::string body = std::to_string(answer) + "\n" + text;
  // The callback reports a wrong password only through this exact text, so the comparison is what
  // makes a command answer count as a refusal and be delayed.
  if (text == kWrongPasswordResult)
    return Refuse(connection, state, Pending{200, std::move(body), "text/plain; charset=utf-8"});
  return Queue(connection, 200, body, "text/plain; charset=utf-8");
}

MHD_Result CWebService::Impl::Refuse(MHD_Connection* connection, RequestState& state,
                                     Pending pending) {
  if (pending.status == 200) ++refused_;  // counted by Queue otherwise
  int count = 0;
  {
    std::lock_guard lock(mutex_);
    count = refusals_.Add(state.address, options_.now());
  }
  // The delay grows with the count up to the cap. With a step of 1 s and a cap of 5 s, a count of
  // 3 waits 3 s and a count of 9 waits 5 s.
  const auto delay = std::min(options_.refusal_delay * count, options_.max_refusal_delay);
  // Stored before suspending, because after the resumption OnRequest finds the answer only here.
  state.pending = std::move(pending);
  // If the delay is zero or the connection cannot be held, the answer goes out now.
  if (delay.count() > 0 && SuspendUntil(connection, state, Clock::now() + delay)) return MHD_YES;
  return SendPending(connection, state);
}

MHD_Result CWebService::Impl::SendPending(MHD_Connection* connection, RequestState& state) {
  // Moved out and reset, so an answer is sent once. `state.pending` must hold a value on entry.
  const Pending pending = std::move(*state.pending);
  state.pending.reset();
  if (pending.challenge)
    return Queue(connection, pending.status, pending.body, pending.content_type, {kChallenge});
  return Queue(connection, pending.status, pending.body, pending.content_type);
}

// Runs once per request. A picture that has to wait resumes in ServePicture, so neither the
// password nor the notification is repeated.
MHD_Result CWebService::Impl::CheckPicturePassword(MHD_Connection* connection, RequestState& state,
                                                   const Config& config) {
  // With an empty password in the settings the picture needs none, and the refusal count stays
  // untouched.
  if (!config.password.empty()) {
    const auto authorization = Header(connection, "Authorization");
    const bool from_script = Header(connection, "X-Requested-With").has_value();
    // The browser's login box only where the page's own script is not asking.
    const bool challenge = !authorization || !from_script;
    // Asking without credentials is the normal first step of a browser, so it is answered without
    // delay and not added to the refusals of the address.
    if (!authorization)
      return Queue(connection, 401, "Password needed\n", "text/plain", {kChallenge});
    const auto password = BasicPassword(*authorization);
    // The page's script sends an empty password until one is typed: nothing was guessed yet.
    if (password && password->empty())
      return Queue(connection, 401, "Password needed\n", "text/plain", {});
    // A header that yields no password counts as a wrong one. A script that sent both headers gets
    // 401 without the challenge; a browser that sent only its credentials gets the login box
    // again.
    if (!password || !halv::EqualInConstantTime(*password, config.password))
      return Refuse(connection, state, Pending{401, "Password needed\n", "text/plain", challenge});
    std::lock_guard lock(mutex_);
    // A right password resets the count for the address, so its next mistake starts again from the
    // shortest delay. The lock ends with this block, before the notification is called.
    refusals_.Clear(state.address);
  }
  std::shared_ptr<const PictureNotify> notify;
  {
    std::lock_guard lock(mutex_);
    notify = notify_;
  }
  try {
    if (notify && *notify) (*notify)();
  } catch (...) {  // nothing may unwind into the daemon
  }
  return ServePicture(connection, state);
}

MHD_Result CWebService::Impl::ServePicture(MHD_Connection* connection, RequestState& state) {
  // Read anew on each resumption, so a service switched off during the wait answers 503 and a
  // changed folder is used.
  const auto config = Snapshot();
  if (!config->enabled) return Queue(connection, 503, "Service off\n", "text/plain");
  bool missing = false;
  OpenedFile file = OpenPicture(config->folder, *picture_lock_, missing);
  if (!file.fd.valid()) {
    // A picture that exists but may not be sent gains nothing from waiting, so it is answered at
    // once.
    if (!missing) return Queue(connection, 404, "Not found\n", "text/plain");
    const auto now = Clock::now();
    if (!state.picture_waiting) {
      state.picture_waiting = true;
      state.picture_deadline = now + options_.picture_wait;
    }
    const std::filesystem::path picture = config->folder / kPictureName;
    // Holds its own copy of the path, because it is called after this function has returned and
    // `config` is gone.
    auto there = [picture] {
      std::error_code error;
      return std::filesystem::exists(picture, error);
    };
    // Woken early, the request comes back here and opens the picture. If it is gone again before
    // the deadline, the request is held once more for the time that is left; after the deadline it
    // gets 503.
    if (now < state.picture_deadline &&
        SuspendUntil(connection, state, state.picture_deadline, there))
      return MHD_YES;
    return Queue(connection, 503, "No picture yet\n", "text/plain",
                 {{"Retry-After", "1"}, {"Cache-Control", "no-store"}});
  }
  const MHD_Result result =
      SendFile(connection, std::move(file), "image/jpeg", {{"Cache-Control", "no-store"}});
  // Counts pictures that were queued for sending, not those a client received in full.
  if (result == MHD_YES) ++pictures_;
  return result;
}

MHD_Result CWebService::Impl::ServeFile(MHD_Connection* connection, const std::string& relative,
                                        const Config& config) {
  OpenedFile file = OpenWebFile(config.folder, relative);
  if (!file.fd.valid()) return Queue(connection, 404, "Not found\n", "text/plain");
  // The type follows from the asked name, not from what a link resolved to.
  return SendFile(connection, std::move(file), ContentTypeOf(relative));
}

MHD_Result CWebService::Impl::SendFile(MHD_Connection* connection, OpenedFile file,
                                       std::string_view content_type, Headers headers) {
  MHD_Response* response = MHD_create_response_from_fd(file.size, file.fd.get());
  if (response == nullptr) return MHD_NO;
  // Released only once the response exists. Earlier, a failed creation would leak the descriptor;
  // without it, the descriptor would be closed twice.
  file.fd.release();  // the response closes it
  return SendResponse(connection, 200, response, content_type, headers);
}

MHD_Result CWebService::Impl::Queue(MHD_Connection* connection, unsigned status,
                                    std::string_view body, std::string_view content_type,
                                    Headers headers) {
  // The daemon copies the body, because it sends it after this call, when the caller's string may
  // be gone.
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  // 404 and 503 are not refusals. A refused command is sent with 200 and is therefore counted in
  // Refuse.
  if (status == 401 || status == 403 || status == 405 || status == 413 || status == 415) ++refused_;
  return SendResponse(connection, status, response, content_type, headers);
}

MHD_Result CWebService::Impl::SendResponse(MHD_Connection* connection, unsigned status,
                                           MHD_Response* response, std::string_view content_type,
                                           Headers headers) {
  AddCommonHeaders(response);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                          std::string(content_type).c_str());
  for (const auto& [name, value] : headers) MHD_add_response_header(response, name, value);
  const MHD_Result result = MHD_queue_response(connection, status, response);
  // Gives up only this function's reference; a queued response is kept by the daemon until it has
  // been sent.
  MHD_destroy_response(response);
  ++requests_;
  return result;
}

// ---------------------------------------------------------------------------------------------
// The public face

CWebService::CWebService(ServiceOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

// Ends the daemon and joins the retiring threads while Impl still exists; it does nothing if the
// service was never started or is already stopped.
CWebService::~CWebService() { impl_->Stop(); }

int CWebService::Start(std::mutex* picture_lock) { return impl_->Start(picture_lock); }

int CWebService::IsRunning() const { return impl_->running_ ? 1 : 0; }

void CWebService::Stop() { impl_->Stop(); }

int CWebService::SetAccessPassword(std::string_view password) {
  // Works in any state, also before Start. Requests that already hold a snapshot finish with the
  // old password.
  std::lock_guard lock(impl_->mutex_);
  auto config = std::make_shared<Config>(*impl_->config_);
  config->password = std::string(password);
  impl_->config_ = std::move(config);
  return 1;
}

int CWebService::EnableService(int enable, const std::filesystem::path& folder,
                               std::string_view index_page, int port, int) {
  return impl_->Enable(enable, folder, index_page, port);
}

int CWebService::SetNotifyWindow(PictureNotify notify) {
  // Built before the lock is taken, so mutex_ is held only for the swap. An empty function is
  // accepted and switches the notification off.
  auto shared = std::make_shared<const PictureNotify>(std::move(notify));
  std::lock_guard lock(impl_->mutex_);
  impl_->notify_ = std::move(shared);
  return 1;
}

int CWebService::SetCallBackFunction(RemoteCommandCallback callback) {
  auto shared = std::make_shared<const RemoteCommandCallback>(std::move(callback));
  std::lock_guard lock(impl_->mutex_);
  impl_->callback_ = std::move(shared);
  return 1;
}

int CWebService::GetConnectionStatus(StatisticsTag& statistics) const {
  // Cleared first, so a stopped service reports zeros along with its 0.
  statistics = StatisticsTag{};
  if (!impl_->running_) return 0;
  {
    std::lock_guard lock(impl_->mutex_);
    statistics.clients = impl_->activity_.Count(impl_->options_.now());
  }
  // Each total is read on its own while requests go on, so the numbers may be slightly apart from
  // each other.
  statistics.requests = impl_->requests_;
  statistics.refused = impl_->refused_;
  statistics.commands = impl_->commands_;
  statistics.pictures = impl_->pictures_;
  return 1;
}

// The port actually bound, or 0 before the first listener and after Stop. It stays set while the
// service is merely switched off.
int CWebService::ListeningPort() const { return impl_->port_; }

int CWebService::HeldAnswers() const { return impl_->delayed_.Outstanding(); }

}  // namespace tandrel
