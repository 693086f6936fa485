/*
 * Wraps a CStreamServer as an IStreamServerControl and ties it to the user-interface thread.
 * Control calls go straight to the server, and a socket notifier on its descriptor runs Dispatch
 * when there is something to read. Reports travel the other way: the server's events are copied
 * and posted to the task loop, where the handlers write a log line, show the box or tell the
 * station link. A token owned by the object lets a posted task find out that the object has gone.
 */
#include "server/app/stream_server_slot.h"

#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/string_table.h"
#include "server/core/stream_frame_source.h"
#include "server/core/stream_server.h"

namespace halv {
namespace {

// Ids for Text(): the box's title, and the refusal text used both in the box and at the start of
// the log line.
constexpr int kCaptionText = 57344;
constexpr int kTooManyText = 61201;

// The core with what drives it on the user-interface thread, and what it tells the user.
class StreamServerSlot final : public IStreamServerControl {
 public:
  explicit StreamServerSlot(const StreamServerWiring& wiring)
      : link_(wiring.link),
        source_(wiring.link),
        server_(Options(wiring.clock)),
        poster_(wiring.loop.Poster()),
        language_(wiring.language),
        write_(wiring.write) {
    server_.SetFrameSource(&source_);
    server_.SetLogCtrl(&wiring.log);
    // They run under the server's lock, perhaps on another thread: they only post.
    StreamServerEvents events;
    // The address is only a view, so the task takes its own string. The task holds the token
    // weakly: it never keeps the object alive, and does nothing if it runs after the destructor
    // has dropped the token.
    events.refused = [this](std::string_view address, int port) {
      poster_.Post([alive = std::weak_ptr<char>(alive_), this, who = std::string(address), port] {
        if (!alive.expired()) OnRefused(who, port);
      });
    };
    events.login_refused = [this](std::string_view address, int port) {
      poster_.Post([alive = std::weak_ptr<char>(alive_), this, who = std::string(address), port] {
        if (!alive.expired()) OnLoginRefused(who, port);
      });
    };
    events.listen_failed = [this](int port, int error) {
      poster_.Post([alive = std::weak_ptr<char>(alive_), this, port, error] {
        if (!alive.expired()) OnListenFailed(port, error);
      });
    };
    server_.SetEvents(std::move(events));
    // Made last, so that Dispatch first runs with the frame source, the log and the events in
    // place.
    notifier_ = std::make_unique<QSocketNotifier>(server_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { server_.Dispatch(); });
  }

  ~StreamServerSlot() override {
    // The notifier goes first: it watches a descriptor of the server, which is destroyed later
    // with the members. Dropping the token then turns tasks still in the loop's queue into no-ops.
    notifier_.reset();
    alive_.reset();
    if (box_ != nullptr) box_->close();  // deletes it (WA_DeleteOnClose)
  }
  StreamServerSlot(const StreamServerSlot&) = delete;
  StreamServerSlot& operator=(const StreamServerSlot&) = delete;

  void SetPort(int port) override { server_.SetPort(port); }
  void SetConnectionLimit(int limit) override { server_.SetConnectionLimit(limit); }
  int SetSourceFormat(const FormatBlock& format) override {
    return server_.SetSourceFormat(format);
  }
  void SetEventState(bool in_event) override { server_.SetEventState(in_event); }
  void StartListening() override { server_.StartListening(); }
  void StopListening() override { server_.StopListening(); }
  bool IsListening() const override { return server_.IsListening(); }
  void OnAccessChanged(uint64_t generation) override { server_.OnAccessChanged(generation); }
  void OnStationLost() override { server_.OnStationLost(); }
  void OnStationBack() override { server_.OnStationBack(); }
  void OnStationGone(std::chrono::seconds gone, bool past_limit) override {
    server_.OnStationGone(gone, past_limit);
  }

 private:
  static StreamServerOptions Options(const IClock& clock) {
    StreamServerOptions options;
    options.clock = &clock;
    return options;
  }

  // An id the built-in table lacks gives an empty text, not a failure.
  std::string Text(int id) const {
    if (language_ != nullptr) return language_->LangTextById(id);
    return std::string(FindStringText(CastrelleStringTable(), id).value_or(""));
  }

  void Write(const std::string& line) const {
    if (write_) write_(line);
  }

  void OnRefused(const std::string& address, int port) {
    const std::string text = Text(kTooManyText);
    // Written before the test for an open box, so each refusal leaves a line: two in a row give
    // two lines and one box.
    Write(text + " (" + address + ":" + std::to_string(port) + ")");
    // A flood of refusals raises one box; the log has the rest.
    if (box_ != nullptr) return;
    auto* box = new QMessageBox();  // deletes itself when closed
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QString::fromStdString(Text(kCaptionText)));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    box->setIcon(QMessageBox::Warning);
    box->setModal(false);
    // The box deletes itself on closing and QPointer then reads null, so the next refusal can
    // raise a new one.
    box_ = box;
    box->show();
  }

  void OnLoginRefused(const std::string& address, int port) const {
    Write("A viewer's login was refused (" + address + ":" + std::to_string(port) + ").");
  }

  void OnListenFailed(int port, int error) {
    Write("The streaming server cannot listen on TCP port " + std::to_string(port) + ": " +
          std::strerror(error) + ".");
    link_.ReportListenFailed(port, error);
  }

  CStationLink& link_;
  // Declared before the server, which keeps a pointer to it, so that it is destroyed after the
  // server.
  StationLinkFrameSource source_;
  CStreamServer server_;
  TaskPoster poster_;
  const CLanguage* language_;
  std::function<void(std::string_view)> write_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::unique_ptr<QSocketNotifier> notifier_;
  QPointer<QMessageBox> box_;
};

}  // namespace

std::unique_ptr<IStreamServerControl> MakeStreamServer(const StreamServerWiring& wiring) {
  return std::make_unique<StreamServerSlot>(wiring);
}

}  // namespace halv
