/*
 * Plays scripted input into MotionEventLogic and compares what it sends out, as text, with what
 * each step should give. The parameterised test runs one table case against a fresh logic, turning
 * each step into one call and each message or callback into a string such as PAUSE(1). Time comes
 * in twice: as a wall-clock second that ends up in the messages, and as a monotonic instant that
 * decides when the 5 s hold is over. Two plain tests at the end cover the state getters and a
 * short length changed during an event.
 */
#include "station/capture/motion_event_logic.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

using namespace halv;
using namespace halv::ostravane;
using namespace std::chrono_literals;
using Clock = MotionEventLogic::Clock;

namespace {

// Fixed base second, so the expected strings are the same on every run; the monotonic origin may
// differ because it does not show up in the text.
constexpr uint32_t S = 1'700'000'000;

enum class Kind { kMotion, kQuiet, kNoFrame, kOff, kSwitch };

// One input: a sample of wall-clock second `second` taken `mono_ms` after the start on the
// monotonic clock (the same instant as the wall clock unless a case moves the wall clock), and
// everything the logic must do in answer, in order.
struct Step {
  Kind kind;
  // Not passed on for kNoFrame and kOff, which is why those steps mostly carry 0.
  uint32_t second;
  int64_t mono_ms;
  std::vector<std::string> out;
};

// Derives the monotonic time from the wall clock: M(S + 2) is taken at 2'000 ms. `sec` must not be
// below S, since the unsigned difference would wrap to a huge time; cases that set the wall clock
// back write out the whole Step instead.
Step M(uint32_t sec, std::vector<std::string> out = {}) {
  return {Kind::kMotion, sec, int64_t{sec - S} * 1000, std::move(out)};
}
Step Q(uint32_t sec, std::vector<std::string> out = {}) {
  return {Kind::kQuiet, sec, int64_t{sec - S} * 1000, std::move(out)};
}

struct Case {
  const char* name;
  // Both settings go to SetShortMotion before the first step. With false the alarm comes with the
  // first motion sample; with true it waits until motion has lasted longer than short_seconds.
  bool ignore_short;
  int short_seconds;
  std::vector<Step> steps;
};

// START and ALARM carry lParam 0; any other value shows up in the text and fails the case.
std::string Text(const MotionMessage& m) {
  auto n = [](auto v) { return std::to_string(v); };
  const std::string extra = m.lParam != 0 ? "," + n(m.lParam) : "";
  switch (m.msg) {
    case WM_MOTION_START:
      return "START(" + n(m.wParam) + extra + ")";
    case WM_MOTION_ALARM:
      return "ALARM(" + n(m.wParam) + extra + ")";
    case WM_MOTION_PAUSE:
      return "PAUSE(" + n(m.wParam) + ")";
    case WM_MOTION_STOP:
      return "STOP(" + n(m.wParam) + "," + n(m.lParam) + ")";
    case WM_MOTION_ALARM_END:
      return "ALARM_END(" + n(m.wParam) + "," + n(m.lParam) + ")";
  }
  return "?" + n(m.msg);
}

// Builds the string that Text gives for the same message: START with S is START(1700000000), STOP
// with S and 0 is STOP(1700000000,0). A negative lparam leaves the second number out, so a flag of
// 0 can still be asked for.
std::string P(const char* what, uint32_t sec, int lparam = -1) {
  const std::string tail = lparam >= 0 ? "," + std::to_string(lparam) : "";
  return std::string(what) + "(" + std::to_string(sec) + tail + ")";
}

// The hold runs from the last motion: with motion at 0 ms, a quiet sample at 4'999 ms changes
// nothing and one at 5'000 ms ends the event. With a short length of 2, motion over 1 s stops with
// flag 0, exactly 2 s stops with flag 1 but no alarm, and 3 s raises the alarm. A record switch at
// S + 2 moves the reported end to S + 2 but does not lengthen the hold, which still ends at 5'000
// ms.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"one motion sample ends 5 s later, alarm at once",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        Q(S + 1, {"PAUSE(1)"}),
        Q(S + 2),
        Q(S + 4),
        {Kind::kQuiet, S + 4, 4'999, {}},
        Q(S + 5, {P("STOP", S, 1), P("ALARM_END", S, 1), "End(" + std::to_string(S) + ")"}),
        Q(S + 6)}},
      {"short motion: no alarm, STOP marked short",
       true,
       2,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S)}), M(S + 1), Q(S + 2, {"PAUSE(1)"}),
        Q(S + 6, {P("STOP", S + 1, 0), "End(" + std::to_string(S + 1) + ")"})}},
      {"motion outlasting the short length raises the alarm then",
       true,
       2,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S)}), M(S + 1), M(S + 2),
        M(S + 3, {P("ALARM", S)}), M(S + 4),
        Q(S + 9, {"PAUSE(1)", P("STOP", S + 4, 1), P("ALARM_END", S + 4, 1),
                  "End(" + std::to_string(S + 4) + ")"})}},
      {"motion of exactly the short length: no alarm, STOP normal",
       true,
       2,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S)}), M(S + 1), M(S + 2),
        Q(S + 3, {"PAUSE(1)"}),
        Q(S + 7, {P("STOP", S + 2, 1), "End(" + std::to_string(S + 2) + ")"})}},
      {"motion again within the hold continues the event",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        Q(S + 1, {"PAUSE(1)"}), Q(S + 2), M(S + 4, {"PAUSE(0)"}), M(S + 5), Q(S + 6, {"PAUSE(1)"}),
        Q(S + 9),
        Q(S + 10,
          {P("STOP", S + 5, 1), P("ALARM_END", S + 5, 1), "End(" + std::to_string(S + 5) + ")"})}},
      {"no motion outside an event does nothing",
       false,
       1,
       {Q(S), Q(S + 10), {Kind::kNoFrame, S, 60'000, {}}}},
      {"detection off ends the event at once, alarm end first",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        M(S + 2),
        {Kind::kOff,
         0,
         2'200,
         {P("ALARM_END", S + 2, 1), P("STOP", S + 2, 1), "End(" + std::to_string(S + 2) + ")"}},
        M(S + 3, {"Begin(" + std::to_string(S + 3) + ")", P("START", S + 3), P("ALARM", S + 3)})}},
      {"detection off before a short motion alarmed: no alarm end",
       true,
       2,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S)}),
        {Kind::kOff, 0, 200, {P("STOP", S, 1), "End(" + std::to_string(S) + ")"}},
        {Kind::kOff, 0, 400, {}}}},
      {"wall clock set back an hour: the event still ends 5 s after its motion",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        {Kind::kQuiet, S - 3600, 1'000, {"PAUSE(1)"}},
        {Kind::kQuiet, S - 3596, 4'800, {}},
        {Kind::kQuiet,
         S - 3595,
         5'000,
         {P("STOP", S, 1), P("ALARM_END", S, 1), "End(" + std::to_string(S) + ")"}}}},
      {"wall clock set forward an hour: the event is held as long as ever",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        {Kind::kQuiet, S + 3600, 200, {"PAUSE(1)"}},
        {Kind::kQuiet, S + 3604, 4'200, {}},
        {Kind::kQuiet,
         S + 3605,
         5'200,
         {P("STOP", S, 1), P("ALARM_END", S, 1), "End(" + std::to_string(S) + ")"}}}},
      {"frames stop during an event: it ends once the hold has passed",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        {Kind::kNoFrame, 0, 200, {}},
        {Kind::kNoFrame, 0, 4'999, {}},
        {Kind::kNoFrame,
         0,
         5'000,
         {"PAUSE(1)", P("STOP", S, 1), P("ALARM_END", S, 1), "End(" + std::to_string(S) + ")"}},
        {Kind::kNoFrame, 0, 9'000, {}}}},
      {"frames stop in a paused short event: it ends short, without alarm",
       true,
       3,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S)}),
        Q(S + 1, {"PAUSE(1)"}),
        {Kind::kNoFrame, 0, 5'000, {P("STOP", S, 0), "End(" + std::to_string(S) + ")"}}}},
      {"record switch splits the event list entry, the event goes on",
       false,
       1,
       {M(S, {"Begin(" + std::to_string(S) + ")", P("START", S), P("ALARM", S)}),
        {Kind::kSwitch,
         S + 2,
         2'000,
         {"End(" + std::to_string(S + 2) + ")", "Begin(" + std::to_string(S + 2) + ")"}},
        Q(S + 3, {"PAUSE(1)"}),
        Q(S + 5,
          {P("STOP", S + 2, 1), P("ALARM_END", S + 2, 1), "End(" + std::to_string(S + 2) + ")"})}},
      {"record switch outside an event does nothing",
       false,
       1,
       {{Kind::kSwitch, S, 0, {}}, Q(S + 1)}},
  };
  return cases;
}

class MotionEventLogicTable : public ::testing::TestWithParam<Case> {};

TEST_P(MotionEventLogicTable, PostsWhatTheEventRulesSay) {
  const Case& c = GetParam();
  std::vector<std::string> out;
  // The three hooks write into one list, so their order relative to each other is checked as well.
  // `out` is declared before `logic` and therefore outlives the references held here.
  MotionEventLogic logic({[&](const MotionMessage& m) { out.push_back(Text(m)); },
                          [&](uint32_t t) { out.push_back("Begin(" + std::to_string(t) + ")"); },
                          [&](uint32_t t) { out.push_back("End(" + std::to_string(t) + ")"); }});
  logic.SetShortMotion(c.ignore_short, c.short_seconds);
  const Clock::time_point origin = Clock::now();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    const Clock::time_point now = origin + std::chrono::milliseconds(step.mono_ms);
    // Cleared before each call, so a message sent a step too early or too late fails at that step.
    out.clear();
    switch (step.kind) {
      case Kind::kMotion:
        logic.OnSample(true, step.second, now);
        break;
      case Kind::kQuiet:
        logic.OnSample(false, step.second, now);
        break;
      case Kind::kNoFrame:
        logic.OnNoFrame(now);
        break;
      case Kind::kOff:
        // Ends the event without waiting for the hold. The table expects ALARM_END before STOP
        // here, the reverse of a normal end, and STOP with 1 even for motion below the short
        // length.
        logic.OnDetectionOff();
        break;
      case Kind::kSwitch:
        logic.OnRecordSwitch(step.second, step.second);
        break;
    }
    EXPECT_EQ(out, step.out) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MotionEventLogicTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name = param.param.name;
                           // GoogleTest accepts letters, digits and underscores in a name, so a
                           // comma or space becomes an underscore; two case names that differ just
                           // in punctuation would collide.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(MotionEventLogic, StateFollowsTheEvent) {
  MotionEventLogic logic({});
  const Clock::time_point t0 = Clock::now();
  logic.SetShortMotion(true, 1);
  logic.OnSample(true, S, t0);
  EXPECT_TRUE(logic.InEvent());
  EXPECT_FALSE(logic.AlarmRaised());
  EXPECT_EQ(logic.EventStart(), S);
  logic.OnSample(true, S + 2, t0 + 2s);
  EXPECT_TRUE(logic.AlarmRaised());
  EXPECT_EQ(logic.LastMotion(), S + 2);
  logic.OnSample(false, S + 3, t0 + 3s);
  EXPECT_TRUE(logic.Paused());
  // Last motion at 2 s plus the 5 s hold is 7 s, so the event ends here and both stored times go
  // back to 0.
  logic.OnSample(false, S + 7, t0 + 7s);
  EXPECT_FALSE(logic.InEvent());
  EXPECT_FALSE(logic.Paused());
  EXPECT_FALSE(logic.AlarmRaised());
  EXPECT_EQ(logic.EventStart(), 0u);
  EXPECT_EQ(logic.LastMotion(), 0u);
}

// A new short length must count for an event already begun: 2 s of motion is below the first
// length of 10, 3 s is above the new one of 1.
TEST(MotionEventLogic, ShortLengthChangesApplyToTheRunningEvent) {
  std::vector<std::string> out;
  MotionEventLogic logic({[&](const MotionMessage& m) { out.push_back(Text(m)); }, {}, {}});
  const Clock::time_point t0 = Clock::now();
  logic.SetShortMotion(true, 10);
  logic.OnSample(true, S, t0);
  logic.OnSample(true, S + 2, t0 + 2s);
  logic.SetShortMotion(true, 1);  // the options dialog confirmed a shorter length
  logic.OnSample(true, S + 3, t0 + 3s);
  EXPECT_EQ(out, (std::vector<std::string>{P("START", S), P("ALARM", S)}));
}

}  // namespace
