/*
 * Settles which copy of a program runs by trying the class lock in a loop. Taking the lock or
 * finding it unusable ends the loop at once; while another copy holds it, each round posts the
 * same activation message and sleeps one step. The message is built once, before the loop, from
 * the environment of this start.
 */
#include "platform/single_instance.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/bus_message.h"
#include "platform/message_bus.h"

namespace halv {

namespace {

// Tokens are short printable ASCII; anything else is not forwarded.
bool IsUsableToken(const char* value) {
  if (!value || !*value) return false;
  std::string_view token(value);
  return token.size() <= kBusTextMax &&
         std::all_of(token.begin(), token.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

BusMessage MakeActivateMessage() {
  BusMessage m;
  m.msg = kBusActivate;
  m.wParam = kTokenNone;
  // An unusable first token falls through to the second; with neither, the message keeps
  // kTokenNone.
  if (const char* xdg = std::getenv("XDG_ACTIVATION_TOKEN"); IsUsableToken(xdg)) {
    m.wParam = kTokenXdgActivation;
    m.text = xdg;
  } else if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); IsUsableToken(startup)) {
    m.wParam = kTokenStartupId;
    m.text = startup;
  }
  return m;
}

SingleInstance::SingleInstance(std::string_view class_name, std::chrono::milliseconds patience,
                               std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const BusMessage activate = MakeActivateMessage();
  for (;;) {
    ClassLock::Result result;
    lock_ = ClassLock::TryTake(class_name, &result);
    if (result == ClassLock::Result::kTaken) {
      state_ = State::kFirst;
      return;
    }
    if (result == ClassLock::Result::kUnavailable) {
      state_ = State::kUnavailable;
      return;
    }
    if (PostBusMessage(class_name, activate)) {
      state_ = State::kActivated;
      return;
    }
    // Gives up when the next try would start past the deadline: 2500 ms with 100 ms steps gives
    // about 25 tries.
    if (std::chrono::steady_clock::now() + step > deadline) {
      state_ = State::kUnanswered;
      return;
    }
    std::this_thread::sleep_for(step);
  }
}

}  // namespace halv
