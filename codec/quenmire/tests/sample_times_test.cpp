// The output-time repair on its own: sequences of input spans, some going back, some missing.
#include "codec/quenmire/sample_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace halv::codec {
namespace {

using Span = std::optional<TimeSpan>;
// Feeds lists of spans through one clock of OutputTimeRepair and checks, after each step, both the
// span returned and the end remembered. RunSteps makes a new repair for each case, so cases are
// independent, while the steps inside a case build on one another.
constexpr Span kNone = std::nullopt;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

struct Step {
  Span in;
  Span out;
  // Checked even when no span comes out, since a missing media span still moves its clock.
  uint64_t last_after;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
};

// `media` picks the clock under test; the other one stays untouched.
void RunSteps(const Case& c, bool media) {
  OutputTimeRepair repair;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    const Span out = media ? repair.Media(s.in) : repair.Sample(s.in);
    EXPECT_EQ(out, s.out) << c.what << ", step " << i;
    EXPECT_EQ(media ? repair.last_media_end() : repair.last_end(), s.last_after)
        << c.what << ", step " << i;
  }
}

// In the last case the end is already at the maximum and cannot grow, so 3 to 4 comes out as an
// empty span at the maximum.
TEST(OutputTimeRepair, PresentationSpansNeverRunBackwards) {
  const Case cases[] = {
      {"in order: unchanged", {{{{0, 10}}, {{0, 10}}, 10}, {{{10, 20}}, {{10, 20}}, 20}}},
      {"a start before the last end moves just after it",
       {{{{100, 200}}, {{100, 200}}, 200}, {{{150, 250}}, {{201, 250}}, 250}}},
      {"a span wholly before the last one becomes a one-unit span after it",
       {{{{100, 200}}, {{100, 200}}, 200}, {{{50, 60}}, {{201, 202}}, 202}}},
      {"a start equal to the last end stays",
       {{{{0, 40}}, {{0, 40}}, 40}, {{{40, 80}}, {{40, 80}}, 80}}},
      {"an inverted span gets an end after its start", {{{{30, 20}}, {{30, 31}}, 31}}},
      {"an empty span stays empty", {{{{30, 30}}, {{30, 30}}, 30}}},
      {"no times: none out, the clock stays",
       {{{{0, 10}}, {{0, 10}}, 10}, {kNone, kNone, 10}, {{{5, 8}}, {{11, 12}}, 12}}},
      {"the top of the range does not wrap",
       {{{{kMax, kMax}}, {{kMax, kMax}}, kMax}, {{{3, 4}}, {{kMax, kMax}}, kMax}}},
  };
  for (const Case& c : cases) RunSteps(c, false);
}

// A moved media span loses its own end as well: 6 to 9 after a last end of 7 becomes 7 to 8, not 7
// to 9.
TEST(OutputTimeRepair, MediaSpansNeverRunBackwardsAndAdvanceWithoutTimes) {
  const Case cases[] = {
      {"in order: unchanged", {{{{0, 1}}, {{0, 1}}, 1}, {{{1, 2}}, {{1, 2}}, 2}}},
      {"a start before the last end: one step after it",
       {{{{5, 6}}, {{5, 6}}, 6}, {{{2, 3}}, {{6, 7}}, 7}, {{{6, 9}}, {{7, 8}}, 8}}},
      {"no media times: none out; the last end goes 0 to 2, then up by one",
       {{kNone, kNone, 2}, {kNone, kNone, 3}, {{{0, 1}}, {{3, 4}}, 4}, {kNone, kNone, 5}}},
      {"an inverted span gets an end after its start", {{{{9, 4}}, {{9, 10}}, 10}}},
  };
  for (const Case& c : cases) RunSteps(c, true);
}

TEST(OutputTimeRepair, ResetStartsANewTimeline) {
  OutputTimeRepair repair;
  repair.Sample(TimeSpan{1000, 2000});
  repair.Media(TimeSpan{30, 31});
  // Without the reset the spans below would come out as 2001 to 2002 and 31 to 32.
  repair.Reset();
  EXPECT_EQ(repair.Sample(TimeSpan{0, 10}), (TimeSpan{0, 10}));
  EXPECT_EQ(repair.Media(TimeSpan{0, 1}), (TimeSpan{0, 1}));
}

}  // namespace
}  // namespace halv::codec

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
