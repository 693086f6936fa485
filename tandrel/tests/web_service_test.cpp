// The service end to end on the loopback: static files and the paths that must not reach them,
// the camera picture (password, no caching, waiting for a picture), the command route and the
// switches the station drives.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tandrel/result_text.h"
#include "tandrel/tests/service_fixture.h"

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

// Sends real requests to a running service and compares the answers, the calls it makes back and
// its counters. A test usually fills the web folder, starts the service through the fixture, sets
// a password or callback and then fetches. Callbacks run while the test waits for its answer, so
// what they record is kept behind a mutex or in atomics. Session and activity times are moved with
// clock_ms_, whereas waits for a picture and refusal delays pass in real time. The header check
// here is applied to refusals as well as to successes.
void ExpectSafetyHeaders(const HttpAnswer& a) {
  EXPECT_EQ(a.Get("x-content-type-options"), "nosniff");
  EXPECT_EQ(a.Get("referrer-policy"), "no-referrer");
  EXPECT_EQ(a.Get("x-frame-options"), "DENY");
}

TEST_F(ServiceTest, ServesTheIndexAndStaticFilesWithTheirTypes) {
  ASSERT_TRUE(StartService());
  auto a = Get(port(), "/");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<html>index</html>");
  EXPECT_EQ(a.Get("content-type"), "text/html; charset=utf-8");
  ExpectSafetyHeaders(a);

  a = Get(port(), "/img/logo.png");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "PNGDATA");
  EXPECT_EQ(a.Get("content-type"), "image/png");

  // The parser keeps whatever follows the header block, so an empty body shows that HEAD sent
  // none, while the type is still announced.
  a = Fetch(port(), Request{"HEAD", "/style.css", {}, {}, "127.0.0.1"});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(a.Get("content-type"), "text/css; charset=utf-8");

  // The file exists, so 405 comes from the method alone.
  a = Fetch(port(), Request{"POST", "/style.css", {}, "x", "127.0.0.1"});
  EXPECT_EQ(a.status, 405);
  ExpectSafetyHeaders(a);
}

TEST_F(ServiceTest, NothingOutsideTheFolderOrHiddenInItIsServed) {
  const std::string secret = "TOP-SECRET";
  // The web folder is dir_/Web, so this file lies one step above it, just where "/../outside.txt"
  // would lead.
  WriteFile(dir_ / "outside.txt", secret);
  WriteFile(web() / ".secret", secret);
  WriteFile(web() / "sub/.hidden.txt", secret);
  std::filesystem::create_directories(web() / "dir");
  // Three links whose own names look harmless: one leads out of the folder, one to a hidden file
  // inside it, one to the camera picture. The answer must depend on where a link leads and not
  // just on its name.
  std::filesystem::create_symlink(dir_ / "outside.txt", web() / "link_out.txt");
  std::filesystem::create_symlink(web() / ".secret", web() / "alias_of_dot.txt");
  std::filesystem::create_symlink(web() / "Cam01.jpg", web() / "pic.jpg");
  // The picture holds the secret too and a password is set below, so serving it through /pic.jpg
  // as a static file would show up as a leak.
  WriteFile(web() / "Cam01.jpg", secret);
  std::filesystem::resize_file(web() / "Index.html", 0);
  { std::ofstream big(web() / "big.bin", std::ios::binary); }
  // One byte more than 16 MiB, a size that is expected to be refused like a missing file.
  std::filesystem::resize_file(web() / "big.bin", 16 * 1024 * 1024 + 1);
  service_ = nullptr;
  ASSERT_TRUE(StartService());
  service_->SetAccessPassword("pw");

  const char* paths[] = {
      "/../outside.txt",
      "/%2e%2e/outside.txt",
      "/img/..%2f..%2foutside.txt",
      "/img%2f..%2f..%2foutside.txt",
      "//etc/passwd",
      "/%2fetc%2fpasswd",
      "/link_out.txt",
      "/.secret",
      "/sub/.hidden.txt",
      "/%2esecret",
      "/alias_of_dot.txt",
      "/dir",
      "/dir/",
      "/big.bin",
      "/pic.jpg",
      "/nothing.html",
      "/img/../Index.html",
      "/Index.html%00.png",
  };
  // Outside, hidden, too large and missing all give the same 404, so the status does not tell a
  // client which of these names exist.
  for (const char* path : paths) {
    const auto a = Get(port(), path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body.find(secret), std::string::npos) << path;
  }
  // The absolute form of a request target is not a path of the folder.
  const auto a = SendRaw(port(),
                         "GET http://127.0.0.1/Index.html HTTP/1.1\r\nHost: x\r\n"
                         "Connection: close\r\n\r\n");
  EXPECT_NE(a.status, 200);
}

TEST_F(ServiceTest, PictureIsNeverCachedAndTellsTheStation) {
  const std::string jpeg = MakeJpeg(16, 16, 200);
  ASSERT_FALSE(jpeg.empty());
  WriteFile(web() / "Cam01.jpg", jpeg);
  ASSERT_TRUE(StartService());
  // The second round shows that an unchanged picture is sent in full again and that the station is
  // told once per fetch.
  for (int i = 1; i <= 2; ++i) {
    const auto a = Get(port(), "/Cam01.jpg");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, jpeg);
    EXPECT_EQ(a.Get("content-type"), "image/jpeg");
    EXPECT_EQ(a.Get("cache-control"), "no-store");
    ExpectSafetyHeaders(a);
    // Compared right after the answer, so the notice must have been given by the time the answer
    // is complete.
    EXPECT_EQ(notified_.load(), i);
  }
  StatisticsTag s;
  ASSERT_NE(service_->GetConnectionStatus(s), 0);
  EXPECT_EQ(s.pictures, 2u);
}

TEST_F(ServiceTest, PictureNeedsThePasswordWhenThereIsOne) {
  const std::string jpeg = MakeJpeg(8, 8, 10);
  WriteFile(web() / "Cam01.jpg", jpeg);
  ASSERT_TRUE(StartService());
  service_->SetAccessPassword("s3cret");
  const std::string script = "X-Requested-With: XMLHttpRequest\r\n";
  const std::string right = "Authorization: Basic dTpzM2NyZXQ=\r\n";  // u:s3cret
  const std::string wrong = "Authorization: Basic dTp3cm9uZw==\r\n";  // u:wrong
  // `challenge` says whether the 401 carries WWW-Authenticate, the header that makes a browser
  // open its login box.
  struct Case {
    std::string headers;
    int status;
    bool challenge;
  };
  // The challenge is left out only when the request has both the script header and an
  // Authorization header, even one of another scheme such as Bearer. A script request without
  // credentials is still challenged.
  const Case cases[] = {
      {"", 401, true},               // a browser's first try: its login box
      {script, 401, true},           // no credentials at all
      {wrong, 401, true},            // typed in the box wrongly: asked again
      {wrong + script, 401, false},  // the page's script: no login box
      {"Authorization: Bearer x\r\n" + script, 401, false},
      {right, 200, false},
      {right + script, 200, false},
  };
  for (const Case& c : cases) {
    const auto a = Get(port(), "/Cam01.jpg", c.headers);
    EXPECT_EQ(a.status, c.status) << c.headers;
    EXPECT_EQ(a.Has("www-authenticate"), c.challenge) << c.headers;
    if (c.challenge) {
      EXPECT_EQ(a.Get("www-authenticate"), "Basic realm=\"Halvorantis\"");
    }
    // Ties the body to the status both ways: the picture comes with 200, and a 401 does not
    // contain it.
    EXPECT_EQ(a.status == 200, a.body == jpeg);
  }
  // Static files stay public.
  EXPECT_EQ(Get(port(), "/").status, 200);
  // An empty password switches the check off, so the picture is public again.
  service_->SetAccessPassword("");
  EXPECT_EQ(Get(port(), "/Cam01.jpg").status, 200);
}

TEST_F(ServiceTest, MissingPictureIsAwaitedThenServedOr503) {
  ASSERT_TRUE(StartService());
  const std::string jpeg = MakeJpeg(8, 8, 99);
  // The picture appears after 300 ms, inside the 400 ms that ShortOptions gives to picture_wait,
  // so the request already waiting must pick it up.
  std::thread writer([&] {
    std::this_thread::sleep_for(300ms);
    // The lock handed to Start is held while the file is put in place, and the rename makes it
    // appear under its final name complete.
    std::lock_guard lock(picture_lock_);
    WriteFile(web() / ".Cam01.tmp", jpeg);
    std::filesystem::rename(web() / ".Cam01.tmp", web() / "Cam01.jpg");
  });
  auto start = std::chrono::steady_clock::now();
  auto a = Get(port(), "/Cam01.jpg");
  writer.join();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, jpeg);
  // Asking for a picture that is not there must also notify the station. At least one notice is
  // required, not an exact number.
  EXPECT_GE(notified_.load(), 1);

  // With no writer left, the request has to wait out the full 400 ms; the lower bound allows 20 ms
  // of slack.
  std::filesystem::remove(web() / "Cam01.jpg");
  start = std::chrono::steady_clock::now();
  a = Get(port(), "/Cam01.jpg");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a.status, 503);
  EXPECT_EQ(a.Get("retry-after"), "1");
  EXPECT_GE(waited, 380ms);
  EXPECT_LT(waited, 3s);
}

// Copying a view into a string loses the difference between a missing field and an empty one, so
// the two flags keep whether the view had a data pointer.
struct CallRecord {
  std::string command;
  std::string argument;
  bool command_has_data = false;
  bool argument_has_data = false;
};

TEST_F(ServiceTest, CommandsReachTheCallbackAndItsAnswerTheClient) {
  ASSERT_TRUE(StartService());
  std::mutex m;
  std::vector<CallRecord> calls;
  service_->SetCallBackFunction([&](std::string_view c, std::string_view a, std::span<char> out) {
    // The session notice is left out of the record, so `calls` holds just the commands the client
    // sent.
    if (c == "Inf_Connection") return 1;
    {
      std::lock_guard lock(m);
      calls.push_back({std::string(c), std::string(a), c.data() != nullptr, a.data() != nullptr});
    }
    if (c == "Fill") {  // no terminator of its own: the service cuts the text
      std::fill(out.begin(), out.end(), 'x');
      return 0;
    }
    const std::string_view text = "Result: OK!";
    std::copy(text.begin(), text.end(), out.begin());
    out[text.size()] = '\0';
    return 1;
  });
  // The escape is decoded before the callback sees it, so "p%26w" arrives as "p&w". The answer is
  // the callback's return value, a line break and its text: "1\nResult: OK!".
  auto a = PostCommand(port(), "cmd=Cmd_LogIn&password=p%26w");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "1\nResult: OK!");
  EXPECT_TRUE(a.Get("content-type").starts_with("text/plain"));
  ExpectSafetyHeaders(a);
  a = PostCommand(port(), "cmd=Ask_Record_State");
  a = PostCommand(port(), "password=x");
  a = PostCommand(port(), "cmd=Fill&password=");
  // The callback fills the whole buffer; one byte goes to the terminator, leaving kResultSize - 1
  // characters.
  EXPECT_EQ(a.body, "0\n" + std::string(kResultSize - 1, 'x'));
  {
    std::lock_guard lock(m);
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].command, "Cmd_LogIn");
    EXPECT_EQ(calls[0].argument, "p&w");
    EXPECT_FALSE(calls[1].argument_has_data);  // missing field: a view with no data
    EXPECT_FALSE(calls[2].command_has_data);
    EXPECT_TRUE(calls[3].argument_has_data);  // present but empty
    EXPECT_EQ(calls[3].argument, "");
  }
  // A client may not pose as the library's session notice.
  a = PostCommand(port(), "cmd=Inf_Connection&password=1.2.3.4");
  // The callback would have returned 1 for this name, so the -1 shows that it was not asked. The
  // text is compared byte for byte, spelling included.
  EXPECT_EQ(a.body, "-1\nResult: The commmand cannot be executed!");
}

TEST_F(ServiceTest, CommandRouteRefusesWhatItDoesNotTake) {
  ASSERT_TRUE(StartService());
  std::atomic<int> calls{0};
  service_->SetCallBackFunction([&](std::string_view c, std::string_view, std::span<char> out) {
    // Not counting the session notice lets the test demand exactly zero calls after all the
    // refusals.
    if (c != "Inf_Connection") calls.fetch_add(1);
    out[0] = '\0';
    return 1;
  });
  const int p = port();
  const std::string host = "127.0.0.1:" + std::to_string(p);
  EXPECT_EQ(Get(p, "/command").status, 405);
  EXPECT_EQ(
      Fetch(p, Request{"POST", "/command", "Content-Type: text/plain\r\n", "cmd=a", "127.0.0.1"})
          .status,
      415);
  // The length is announced here, so the limit can be applied from the header, giving a clear 413.
  EXPECT_EQ(PostCommand(p, "cmd=a&password=" + std::string(5000, 'p')).status, 413);
  // A body over the limit without a length is cut off, never buffered whole.
  const auto chunked = SendRaw(p,
                               "POST /command HTTP/1.1\r\nHost: " + host +
                                   "\r\nConnection: close\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nTransfer-Encoding: "
                                   "chunked\r\n\r\n1400\r\n" +
                                   std::string(0x1400, 'a') + "\r\n0\r\n\r\n",
                               "127.0.0.1", 3s);
  // The chunk size 1400 is hexadecimal, 5120 bytes. Only "not 200" is required, since a connection
  // that is simply cut gives status 0.
  EXPECT_NE(chunked.status, 200);
  EXPECT_EQ(PostCommand(p, "cmd=a", "Origin: http://evil.example\r\n").status, 403);
  EXPECT_EQ(PostCommand(p, "cmd=a", "Origin: null\r\n").status, 403);
  EXPECT_EQ(calls.load(), 0);
  // The origin has the same host and port as the Host header that Build writes, so this one passes
  // and is the only call the callback counts.
  EXPECT_EQ(PostCommand(p, "cmd=a", "Origin: http://" + host + "\r\n").status, 200);
  EXPECT_EQ(calls.load(), 1);
  StatisticsTag s;
  service_->GetConnectionStatus(s);
  // Five refusals are certain: 405, 415, 413 and twice 403. The chunked request may add one more,
  // hence the lower bound.
  EXPECT_GE(s.refused, 5u);
  EXPECT_EQ(s.commands, 1u);
}

// A command that cannot be run is still a proper HTTP answer: the status is 200 and the failure is
// the -1 in the body.
TEST_F(ServiceTest, WithoutCallbackCommandsCannotBeExecuted) {
  ASSERT_TRUE(StartService());
  const auto a = PostCommand(port(), "cmd=Cmd_LogIn&password=x");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "-1\nResult: The commmand cannot be executed!");
}

TEST_F(ServiceTest, SessionNoticeOncePerSessionAndClientsInTheWindow) {
  ASSERT_TRUE(StartService());
  std::mutex m;
  std::vector<std::string> notices;
  service_->SetCallBackFunction([&](std::string_view c, std::string_view a, std::span<char> out) {
    if (c == "Inf_Connection") {
      std::lock_guard lock(m);
      notices.emplace_back(a);
    }
    out[0] = '\0';
    return 1;
  });
  auto count = [&] {
    std::lock_guard lock(m);
    return notices.size();
  };
  // A page, a file and a command from one address make a single session, so one notice is
  // expected, with the address as its argument.
  EXPECT_EQ(Get(port(), "/").status, 200);
  EXPECT_EQ(Get(port(), "/style.css").status, 200);
  EXPECT_EQ(PostCommand(port(), "cmd=x").status, 200);
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(notices[0], "127.0.0.1");
  EXPECT_EQ(Fetch(port(), Request{"GET", "/", {}, {}, "127.0.0.2"}).status, 200);
  ASSERT_EQ(count(), 2u);
  EXPECT_EQ(notices[1], "127.0.0.2");

  StatisticsTag s;
  ASSERT_NE(service_->GetConnectionStatus(s), 0);
  EXPECT_EQ(s.clients, 2u);
  clock_ms_ = 20000;
  Get(port(), "/");  // 127.0.0.1 stays active
  clock_ms_ = 40000;
  service_->GetConnectionStatus(s);
  EXPECT_EQ(s.clients, 1u);
  clock_ms_ = 80000;
  service_->GetConnectionStatus(s);
  EXPECT_EQ(s.clients, 0u);
  // Leaving the activity window does not end a session: after 60 s of silence the client is no
  // longer counted as active, yet its return brings no notice.
  Get(port(), "/");  // within the session gap: no new notice
  EXPECT_EQ(count(), 2u);
  // One millisecond more than ten minutes after the request at 80 s, which is just over the
  // session gap.
  clock_ms_ = 80000 + 600001;
  Get(port(), "/");
  EXPECT_EQ(count(), 3u);
}

TEST_F(ServiceTest, SwitchedOffServesCommandsOnlyAndAMovedListenerLeavesTheOldPort) {
  ASSERT_TRUE(StartService());
  service_->SetCallBackFunction([](std::string_view, std::string_view, std::span<char> out) {
    out[0] = 'k';
    out[1] = '\0';
    return 1;
  });
  const int first = port();
  // Switching off keeps the listener and its port: pages and pictures answer 503 while commands
  // still reach the callback.
  EXPECT_EQ(service_->EnableService(0, {}, {}, 0, 0), 1);
  EXPECT_EQ(Get(first, "/").status, 503);
  EXPECT_EQ(Get(first, "/Cam01.jpg").status, 503);
  EXPECT_EQ(PostCommand(first, "cmd=x").body, "1\nk");

  const int second = FreePort();
  ASSERT_EQ(service_->EnableService(1, web(), "Index.html", second, 0), 1);
  EXPECT_EQ(port(), second);
  EXPECT_EQ(Get(second, "/").status, 200);
  // The old listener may close a little after EnableService returns, so the test polls until
  // connecting fails.
  EXPECT_TRUE(WaitFor([&] { return !ConnectTo(first).valid(); }));

  // A port held by another service: no service there, the listener stays for commands.
  CWebService other(ShortOptions());
  // Start succeeds without a port; the port is taken only in EnableService, which is why the
  // conflict shows up there as 0.
  ASSERT_EQ(other.Start(nullptr), 1);
  EXPECT_EQ(other.EnableService(1, web(), "Index.html", second, 0), 0);
  EXPECT_EQ(other.ListeningPort(), 0);
  other.Stop();
  // Enabling again with the port the service already holds must succeed and not fail on its own
  // listener.
  EXPECT_EQ(service_->EnableService(1, web(), "Index.html", second, 0), 1);
  EXPECT_EQ(Get(second, "/").status, 200);
}

TEST_F(ServiceTest, StartAndStopTwice) {
  CWebService service(ShortOptions());
  EXPECT_EQ(service.EnableService(1, web(), "Index.html", 0, 0), 0);  // not started
  EXPECT_EQ(service.IsRunning(), 0);
  StatisticsTag s;
  EXPECT_EQ(service.GetConnectionStatus(s), 0);
  EXPECT_EQ(service.Start(nullptr), 1);
  // Starting a running service reports success again.
  EXPECT_EQ(service.Start(nullptr), 1);
  EXPECT_EQ(service.IsRunning(), 1);
  ASSERT_EQ(service.EnableService(1, web(), "Index.html", 0, 0), 1);
  const int p = service.ListeningPort();
  EXPECT_EQ(Get(p, "/").status, 200);
  service.Stop();
  // A second Stop has nothing left to end and must simply return.
  service.Stop();
  EXPECT_EQ(service.IsRunning(), 0);
  EXPECT_EQ(service.ListeningPort(), 0);
  // No polling here: the listener has to be closed by the time Stop returns.
  EXPECT_FALSE(ConnectTo(p).valid());
  // Started again after a stop.
  EXPECT_EQ(service.Start(nullptr), 1);
  // The stop gave up the port, so Start alone is not enough: the folder has to be enabled again
  // before pages can be fetched.
  ASSERT_EQ(service.EnableService(1, web(), "Index.html", 0, 0), 1);
  EXPECT_EQ(Get(service.ListeningPort(), "/").status, 200);
}

// Clients that hang up while a wrong password's answer is held back: each is counted out once,
// whether its delay runs out or the stop cuts it short, so the service serves others and stops
// at once instead of waiting for answers nobody will take.
TEST_F(ServiceTest, ClientsGoneDuringARefusalDelayAreCountedOut) {
  struct Case {
    const char* name;
    std::chrono::milliseconds delay;
    bool stop_during_delay;
  };
  // The 4 s delay lies well over the 2500 ms allowed for the stop, so a stop that waited for the
  // delay would fail. StartService makes a new service for each case, so the counts start afresh.
  for (const Case c : {Case{"delay runs out", 300ms, false}, Case{"stop cuts it", 4s, true}}) {
    SCOPED_TRACE(c.name);
    ServiceOptions options = ShortOptions();
    options.refusal_delay = c.delay;
    // With the cap equal to the first delay, all four refusals are held equally long although they
    // come from one address.
    options.max_refusal_delay = c.delay;
    ASSERT_TRUE(StartService(options));
    service_->SetCallBackFunction([](std::string_view, std::string_view, std::span<char> out) {
      FillResult(out, kWrongPasswordResult);
      return 0;
    });
    constexpr int kClients = 4;
    {
      std::vector<halv::UniqueFd> clients;
      // Built and written by hand because Fetch would stay and read the answer, while these
      // clients must leave without it.
      const std::string request = Build(
          port(), Request{"POST", "/command", "Content-Type: application/x-www-form-urlencoded\r\n",
                          "cmd=Cmd_LogIn&password=wrong", "127.0.0.1"});
      for (int i = 0; i < kClients; ++i) {
        clients.push_back(ConnectTo(port()));
        ASSERT_TRUE(halv::WriteAll(clients.back().get(), request));
      }
      // All four answers must be held before the sockets close; otherwise a client might leave
      // before its request reached the delay.
      ASSERT_TRUE(WaitFor([&] { return service_->HeldAnswers() == kClients; }));
    }  // the clients hang up here
    if (!c.stop_during_delay) {
      EXPECT_TRUE(WaitFor([&] { return service_->HeldAnswers() == 0; }));
      EXPECT_EQ(Get(port(), "/").status, 200);
    }
    const auto before = std::chrono::steady_clock::now();
    service_->Stop();
    // A stuck count makes the stop sit out its 5 s bound.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
    // Holds in both cases: the count reaches zero whether the delays ran out earlier or the stop
    // ended them.
    EXPECT_EQ(service_->HeldAnswers(), 0);
  }
}

// Runs the same steps through the free functions, which share one service for the process, apart
// from the fixture's service_; only the fixture's folder is used.
TEST_F(ServiceTest, ProcessWideEntryPoints) {
  WriteFile(web() / "Cam01.jpg", MakeJpeg(8, 8, 1));
  std::mutex lock;
  ASSERT_NE(WebServerStart(&lock), 0);
  EXPECT_NE(WebServerIsRunning(), 0);
  WebServerSetAccessPassword("");
  std::atomic<int> notes{0};
  // The callback refers to a local counter, and the shared service outlives this test, so both
  // callbacks are cleared at the end.
  WebServerSetNotifyWindow([&] { notes.fetch_add(1); });
  WebServerSetCallBackFunction([](std::string_view, std::string_view, std::span<char> out) {
    out[0] = '\0';
    return 0;
  });
  // The port is chosen beforehand because the test has to know the number it connects to.
  const int p = FreePort();
  ASSERT_NE(WebServerEnableService(1, web(), "Index.html", p, 0), 0);
  EXPECT_EQ(Get(p, "/").body, "<html>index</html>");
  EXPECT_EQ(PostCommand(p, "cmd=a").body, "0\n");
  Get(p, "/Cam01.jpg");
  EXPECT_GE(notes.load(), 1);
  StatisticsTag s;
  EXPECT_NE(WebServerGetConnectionStatus(s), 0);
  EXPECT_EQ(s.clients, 1u);
  WebServerStop();
  EXPECT_EQ(WebServerIsRunning(), 0);
  EXPECT_FALSE(ConnectTo(p).valid());
  // Nothing of the test's may be called after the stop.
  WebServerSetNotifyWindow({});
  WebServerSetCallBackFunction({});
}

}  // namespace
}  // namespace tandrel::testing
