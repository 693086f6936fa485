// The service under pressure: a refused address waits without holding a thread, a flood or a
// slow client from one address does not starve another, pictures replaced while they are fetched
// arrive whole, and a stop in the middle of requests ends cleanly with no call after it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tandrel/tests/service_fixture.h"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

TEST_F(ServiceTest, RefusalsAreDelayedPerAddressWithoutHoldingAThread) {
  auto options = ShortOptions();
  options.threads = 1;  // a held thread would keep the other address waiting
  options.refusal_delay = 500ms;
  options.max_refusal_delay = 1000ms;
  ASSERT_TRUE(StartService(options));
  // The session notice comes through this same callback, so it is answered with OK and not with
  // the refusal text.
  service_->SetCallBackFunction([](std::string_view c, std::string_view a, std::span<char> out) {
    const std::string_view text =
        c == "Inf_Connection" || a == "right" ? "Result: OK!" : kWrongPasswordResult;
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = '\0';
    return text == kWrongPasswordResult ? -1 : 1;
  });
  const std::chrono::milliseconds expected[] = {500ms, 1000ms, 1000ms};  // grows, then capped
  for (const auto delay : expected) {
    std::atomic<bool> done{false};
    const auto start = SteadyClock::now();
    std::thread guesser([&] {
      const auto a = PostCommand(port(), "cmd=Cmd_LogIn&password=guess");
      EXPECT_EQ(a.body, "-1\n" + std::string(kWrongPasswordResult));
      done = true;
    });
    // Gives the guess time to arrive first, so the right password is sent while the refusal is
    // being held back.
    std::this_thread::sleep_for(30ms);
    const auto a = PostCommand(port(), "cmd=Cmd_LogIn&password=right", {}, "127.0.0.2");
    EXPECT_EQ(a.body, "1\nResult: OK!");
    EXPECT_FALSE(done) << "the other address waited for the guesser";
    guesser.join();
    EXPECT_GE(SteadyClock::now() - start, delay - 10ms);
    EXPECT_LT(SteadyClock::now() - start, delay + 1s);
  }
  // A wrong picture password counts the same way.
  WriteFile(web() / "Cam01.jpg", "jpeg");
  service_->SetAccessPassword("pw");
  const auto start = SteadyClock::now();
  EXPECT_EQ(Get(port(), "/Cam01.jpg", "Authorization: Basic dTp4\r\n").status, 401);
  EXPECT_GE(SteadyClock::now() - start, 990ms);
}

TEST_F(ServiceTest, AFloodFromOneAddressLeavesAnotherServed) {
  ASSERT_TRUE(StartService());
  std::vector<halv::UniqueFd> held;
  const auto start = SteadyClock::now();
  for (int i = 0; i < 1000 && SteadyClock::now() - start < 5s; ++i) {
    // Non-blocking, so a connection the service has not taken up cannot stall the loop. The
    // descriptors stay in `held` because closing them would end the flood.
    halv::UniqueFd fd = ConnectTo(port(), "127.0.0.1", true);
    if (fd.valid()) held.push_back(std::move(fd));
  }
  // Makes sure there was a flood at all before the second address is judged.
  EXPECT_GT(held.size(), 100u);
  const auto asked = SteadyClock::now();
  const auto a = Fetch(port(), Request{"GET", "/", {}, {}, "127.0.0.2"});
  EXPECT_EQ(a.status, 200);
  EXPECT_LT(SteadyClock::now() - asked, 3s);
}

TEST_F(ServiceTest, ASlowClientDoesNotHoldUpOthers) {
  auto options = ShortOptions();
  options.threads = 1;
  ASSERT_TRUE(StartService(options));
  std::atomic<bool> stop{false};
  std::thread slow([&] {
    halv::UniqueFd fd = ConnectTo(port());
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // The request has 46 bytes, so at 200 ms each it takes about 9 s, far longer than the 2 s
    // allowed to each fetch below.
    for (size_t i = 0; i < request.size() && !stop; ++i) {
      halv::WriteAll(fd.get(), request.substr(i, 1));
      std::this_thread::sleep_for(200ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < 5; ++i) {
    const auto asked = SteadyClock::now();
    EXPECT_EQ(Fetch(port(), Request{"GET", "/style.css", {}, {}, "127.0.0.2"}).status, 200);
    EXPECT_LT(SteadyClock::now() - asked, 2s);  // held, it would wait for the slow one
  }
  stop = true;
  slow.join();
}

TEST_F(ServiceTest, PicturesReplacedWhileFetchedArriveWhole) {
  const std::string pictures[] = {MakeJpeg(64, 48, 30), MakeJpeg(48, 64, 220)};
  ASSERT_FALSE(pictures[0].empty() || pictures[1].empty() || pictures[0] == pictures[1]);
  WriteFile(web() / "Cam01.jpg", pictures[0]);
  auto options = ShortOptions();
  options.connections_per_address = 64;
  ASSERT_TRUE(StartService(options));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop && i < 2000; ++i) {
      // The new picture is written in full under a temporary name, without the lock; only the
      // rename, which swaps the name in one step, is done under the lock shared with the service.
      WriteFile(web() / ".Cam01.tmp", pictures[i % 2]);
      std::lock_guard lock(picture_lock_);
      std::filesystem::rename(web() / ".Cam01.tmp", web() / "Cam01.jpg");
    }
  });
  std::vector<std::thread> fetchers;
  std::atomic<int> whole{0};
  for (int i = 0; i < 50; ++i) {
    fetchers.emplace_back([&] {
      const auto a = Get(port(), "/Cam01.jpg");
      // The two pictures differ, so a mix of old and new bytes would equal neither.
      if (a.status == 200 && (a.body == pictures[0] || a.body == pictures[1])) whole.fetch_add(1);
    });
  }
  // The fetchers are joined before the writer is told to stop, so replacing can go on while they
  // read.
  for (auto& t : fetchers) t.join();
  stop = true;
  writer.join();
  EXPECT_EQ(whole.load(), 50);
}

TEST_F(ServiceTest, StopDuringRequestsAndACallbackEndsCleanly) {
  ASSERT_TRUE(StartService());
  std::atomic<bool> stopped{false};
  std::atomic<int> late_calls{0};
  std::atomic<int> in_callback{0};
  service_->SetCallBackFunction([&](std::string_view c, std::string_view, std::span<char> out) {
    // `stopped` is set only after Stop has returned, so calls during the stop are allowed and only
    // later ones are counted.
    if (stopped) late_calls.fetch_add(1);
    if (c != "Inf_Connection") {
      in_callback.fetch_add(1);
      std::this_thread::sleep_for(200ms);
    }
    out[0] = '\0';
    return 1;
  });
  service_->SetNotifyWindow([&] {
    if (stopped) late_calls.fetch_add(1);
  });
  std::vector<std::thread> clients;
  clients.emplace_back([&] { PostCommand(port(), "cmd=slow"); });
  for (int i = 0; i < 4; ++i)
    clients.emplace_back([&] { Get(port(), "/Cam01.jpg"); });  // waiting for a picture
  // Stop must begin while the callback is in its 200 ms sleep; without this wait it could run
  // before the command arrives.
  ASSERT_TRUE(WaitFor([&] { return in_callback.load() == 1; }));
  const auto start = SteadyClock::now();
  service_->Stop();
  stopped = true;
  EXPECT_LT(SteadyClock::now() - start, 2s);
  // The answers are not checked, since the stop may cut them off; the joins show that no client is
  // left hanging.
  for (auto& t : clients) t.join();
  EXPECT_EQ(late_calls.load(), 0);
  EXPECT_EQ(service_->IsRunning(), 0);
}

}  // namespace
}  // namespace tandrel::testing
