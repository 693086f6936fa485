#include "protocol/event_notice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "protocol/codes.h"

namespace halv::protocol {
namespace {

// Runs a script of steps on one connection's state and writes what its stream sends:
//   S<t>  the station reports an event start at second t
//   E     the station reports the event's end
//   R<t>  the stream starts at second t while an event goes on; r while none does
//   T     a frame interval starts: the pending notice, if any, goes out
// The result lists the notices sent as "start@t" / "end@t", space separated.
std::string Play(const std::string& script) {
  EventNoticeState state;
  std::istringstream in(script);
  std::string step, sent;
  while (in >> step) {
    const uint32_t t = step.size() > 1 ? static_cast<uint32_t>(std::stoul(step.substr(1))) : 0;
    switch (step[0]) {
      case 'S':
        state.OnEventStarted(t);
        break;
      case 'E':
        state.OnEventEnded();
        break;
      case 'R':
        state.OnStreamStarted(true, t);
        break;
      case 'r':
        state.OnStreamStarted(false, t);
        break;
      case 'T':
        if (auto notice = state.TakePending()) {
          if (!sent.empty()) sent += ' ';
          sent +=
              (notice->code == SRV_EVENT_START ? "start@" : "end@") + std::to_string(notice->time);
        }
        break;
      default:
        ADD_FAILURE() << "bad step " << step;
    }
  }
  return sent;
}

TEST(EventNoticeTest, NoticeTable) {
  struct Case {
    const char* script;
    const char* sent;
  };
  const Case cases[] = {
      {"T T", ""},
      {"S5 E T", ""},                        // begins and ends within one interval
      {"S5 T E T", "start@5 end@5"},         // the end repeats the start's time
      {"S5 T T E T T", "start@5 end@5"},     // each notice goes out once
      {"S5 T E S9 T", "start@5"},            // end withdrawn by a new start: nothing more
      {"S5 T E S9 T E T", "start@5 end@5"},  // ...and its end still carries the first time
      {"S5 E S7 T", "start@7"},              // a withdrawn start, then a new one
      {"S5 T E T S8 T E T", "start@5 end@5 start@8 end@8"},
      {"S5 S6 T", "start@6"},            // a second start report takes the newer time
      {"R4 T", "start@4"},               // stream starts during an event
      {"S5 T R9 T", "start@5 start@9"},  // a restarted stream is told again
      {"r3 T", ""},
      {"S5 T r9 E T", "start@5 end@5"},  // a restart outside an event keeps the state
  };
  for (const auto& c : cases) EXPECT_EQ(Play(c.script), c.sent) << c.script;
}

TEST(EventNoticeTest, EventOnlyConnectionsShowPicturesFromTheStartNoticeToTheEndNotice) {
  EventNoticeState state;
  EXPECT_TRUE(state.IdleInsteadOfPicture(true));
  EXPECT_FALSE(state.IdleInsteadOfPicture(false));
  state.OnEventStarted(5);
  EXPECT_TRUE(state.IdleInsteadOfPicture(true));  // the start is only pending
  ASSERT_TRUE(state.TakePending().has_value());
  EXPECT_FALSE(state.IdleInsteadOfPicture(true));  // the interval that sends the start shows
  state.OnEventEnded();
  EXPECT_FALSE(state.IdleInsteadOfPicture(true));  // until the end has gone out
  ASSERT_TRUE(state.TakePending().has_value());
  EXPECT_TRUE(state.IdleInsteadOfPicture(true));
}

}  // namespace
}  // namespace halv::protocol
