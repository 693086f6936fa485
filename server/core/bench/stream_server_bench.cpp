// The streaming server serving N viewers at CIF (352 x 288, RGB24 from the station) and 15
// pictures per second over loopback, N = 1 to 64. Each run streams for three seconds and reports
// the server's CPU use (its loop and encoding threads; the viewers' reading thread is taken off)
// as a share of one core, and the pictures the viewers received per second.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <time.h>

#include <memory>
#include <vector>

#include "server/core/tests/stream_test_support.h"

namespace {

using namespace std::chrono_literals;
using halv::server::testing::MakeSource;
using halv::server::testing::ServerHarness;
using halv::server::testing::TestViewer;

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void ServeCif15(benchmark::State& state) {
  const int viewers_wanted = static_cast<int>(state.range(0));
  ServerHarness h(MakeSource(352, 288), {}, 64);
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 0; i < viewers_wanted; ++i) {
    viewers.push_back(std::make_unique<TestViewer>(h.port()));
    if (!viewers.back()->SetUp({5, 0, 15, 0})) {
      state.SkipWithError("a viewer could not set up its stream");
      return;
    }
  }
  for (auto _ : state) {
    std::vector<halv::protocol::ServerMessageFramer> framers(viewers.size());
    std::vector<pollfd> fds;
    for (auto& v : viewers) fds.push_back({v->fd(), POLLIN, 0});
    uint64_t pictures = 0;
    std::vector<uint8_t> buffer(1 << 16);
    auto read_for = [&](std::chrono::steady_clock::duration span, bool count) {
      const auto end = std::chrono::steady_clock::now() + span;
      while (std::chrono::steady_clock::now() < end) {
        if (poll(fds.data(), fds.size(), 50) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
          if (!(fds[i].revents & POLLIN)) continue;
          const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
          std::span<const uint8_t> bytes(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
          while (!bytes.empty()) {
            auto step = framers[i].Feed(bytes);
            bytes = bytes.subspan(step.consumed);
            if (count && step.event == halv::protocol::ServerMessageFramer::Event::kMessage &&
                (step.message.code == halv::protocol::SRV_KEY_FRAME ||
                 step.message.code == halv::protocol::SRV_DELTA_FRAME))
              ++pictures;
          }
        }
      }
    };
    // What piled up while the viewers set up one after another is read first and not counted.
    read_for(1s, false);
    const double reader_start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process_start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall_start = std::chrono::steady_clock::now();
    read_for(3s, true);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double reader = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - reader_start;
    const double server = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_start - reader;
    state.counters["server_cpu_pct_of_one_core"] = 100.0 * server / wall;
    state.counters["pictures_per_s"] = static_cast<double>(pictures) / wall;
    state.counters["pictures_per_viewer_s"] =
        static_cast<double>(pictures) / wall / static_cast<double>(viewers_wanted);
    state.counters["server_cpu_us_per_picture"] =
        pictures ? 1e6 * server / static_cast<double>(pictures) : 0.0;
  }
}
BENCHMARK(ServeCif15)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
