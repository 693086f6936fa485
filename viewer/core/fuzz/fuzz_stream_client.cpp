// Hostile server bytes fed to the stream client's receive path in pieces whose size the first
// byte picks, on a connection adopted from a socketpair. The password port answers at once, so
// the login path runs too; nothing may read past a message or size a buffer from a bad length.
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "viewer/core/stream_client.h"

using namespace halv;
using namespace halv::viewer;

namespace {

// Timers never fire and posted work is dropped: the input alone drives the client.
class IdleLoop : public ITaskLoop {
 public:
  void SetTimer(int, int64_t, Task) override {}
  void KillTimer(int) override {}
  TaskPoster Poster() override { return gate_.Poster(); }

 private:
  TaskGate gate_{[](Task) {}};
};

struct Ports : IStreamPictureSink,
               IStreamStatus,
               IPasswordRequest,
               IStreamEventSink,
               IStreamRecording {
  void OnStreamFormat(int, int) override {}
  void OnPicture(const StreamPicture& p) override {
    // Touch every byte handed out: an overrun shows under the sanitizers.
    for (const uint8_t b : p.i420) sum += b;
  }
  void OnActivity() override {}
  void OnStateChanged(StreamClientState) override {}
  void OnLogLine(std::string_view) override {}
  void OnConnectFailed(int, bool) override {}
  void OnLoginRefused() override {}
  void OnConnectionEnded(StreamEndReason, int) override {}
  void RequestPassword(uint64_t ticket) override { client->SubmitPassword(ticket, "pw"); }
  void WithdrawPasswordRequest(uint64_t) override {}
  void OnEventNotice(const protocol::EventNotice&) override {}
  bool StartRecording(const BitmapInfoHeader&, bool) override { return true; }
  void WritePicture(std::span<const uint8_t> p, bool, uint32_t) override {
    for (const uint8_t b : p) sum += b;
  }
  bool RollOverDue(uint32_t time) const override { return time % 7 == 0; }
  void StopRecording() override {}
  CStreamClient* client = nullptr;
  uint64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = size_t{data[0]} + 1;
  const std::span<const uint8_t> input(data + 1, size - 1);
  IdleLoop loop;
  Ports ports;
  CStreamClient client(loop, StreamClientPorts{ports, ports, ports, ports, &ports});
  ports.client = &client;
  client.ArmRecording(true);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) return 0;
  UniqueFd peer(fds[1]);
  client.Attach(UniqueFd(fds[0]));
  for (size_t pos = 0; pos < input.size(); pos += piece) {
    client.ReceiveBytes(input.subspan(pos, std::min(piece, input.size() - pos)));
    char sink[4096];
    while (recv(peer.get(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }
  client.Disconnect();
  return 0;
}
