// Hostile clips through the real player: a corpus made here from a good clip with its trailer
// (truncated at several lengths, headers with impossible values, a trailer whose counts say
// 0xFFFFFFFF, lists that claim gigabytes). Each one either opens and plays what it holds, or is
// refused with a reason; neither takes long, and the event loop keeps turning through it all.
#include <gtest/gtest.h>

#include "common/clip_trailer.h"
#include "playback/gst/tests/playback_clips.h"
#include "player/app/tests/player_e2e_support.h"

namespace halv::player_e2e {
namespace {

using Bytes = std::vector<uint8_t>;

struct HostileCase {
  std::string name;
  std::function<bool(Bytes&)> damage;  // false when the clip has no such place
};

// The offset of the `nth` (0-based) `tag` in the bytes; npos when there is none.
size_t FindNth(const Bytes& bytes, const char (&tag)[5], int nth) {
  size_t from = 0;
  for (int i = 0; i <= nth; ++i) {
    const auto at =
        std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), tag, tag + 4);
    if (at == bytes.end()) return std::string::npos;
    from = static_cast<size_t>(at - bytes.begin()) + (i == nth ? 0 : 4);
  }
  return from;
}

// Sets the 32-bit value `offset` bytes after the `nth` `tag`.
// Where the value `offset` bytes after the `nth` `tag` lies (a negative offset reaches a list's
// size before its type), when `width` bytes fit there.
std::optional<size_t> PlaceOf(const Bytes& bytes, const char (&tag)[5], int nth,
                              std::ptrdiff_t offset, size_t width) {
  const size_t at = FindNth(bytes, tag, nth);
  if (at == std::string::npos) return std::nullopt;
  const std::ptrdiff_t place = static_cast<std::ptrdiff_t>(at) + offset;
  if (place < 0 || static_cast<size_t>(place) + width > bytes.size()) return std::nullopt;
  return static_cast<size_t>(place);
}

// Sets the 32-bit value `offset` bytes after the `nth` `tag`.
std::function<bool(Bytes&)> Put32(const char (&tag)[5], int nth, std::ptrdiff_t offset,
                                  uint32_t value) {
  return [&tag, nth, offset, value](Bytes& bytes) {
    const std::optional<size_t> at = PlaceOf(bytes, tag, nth, offset, 4);
    if (!at) return false;
    playback_test::PutU32(bytes, *at, value);
    return true;
  };
}

std::function<bool(Bytes&)> Put16(const char (&tag)[5], int nth, std::ptrdiff_t offset,
                                  uint16_t value) {
  return [&tag, nth, offset, value](Bytes& bytes) {
    const std::optional<size_t> at = PlaceOf(bytes, tag, nth, offset, 2);
    if (!at) return false;
    bytes[*at] = static_cast<uint8_t>(value);
    bytes[*at + 1] = static_cast<uint8_t>(value >> 8);
    return true;
  };
}

std::function<bool(Bytes&)> KeepFirst(size_t length) {
  return [length](Bytes& bytes) {
    if (length >= bytes.size()) return false;
    bytes.resize(length);
    return true;
  };
}

std::function<bool(Bytes&)> KeepFraction(double part) {
  return [part](Bytes& bytes) {
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * part));
    return true;
  };
}

// Cuts the file right before the `nth` `tag` (its chunk or list header).
std::function<bool(Bytes&)> CutBefore(const char (&tag)[5], int nth, size_t back) {
  return [&tag, nth, back](Bytes& bytes) {
    const size_t at = FindNth(bytes, tag, nth);
    if (at == std::string::npos || at < back) return false;
    bytes.resize(at - back);
    return true;
  };
}

std::vector<HostileCase> Corpus() {
  // In a list "LIST" size type: the size lies 4 bytes before the type; in a chunk after its id.
  return {
      {"empty", KeepFirst(0)},
      {"riff header only", KeepFirst(12)},
      {"cut in the main header", KeepFirst(100)},
      {"cut in the stream headers", CutBefore("strf", 1, 0)},
      {"cut right after movi",
       [](Bytes& b) {
         const size_t at = FindNth(b, "movi", 0);
         if (at == std::string::npos) return false;
         b.resize(at + 4);
         return true;
       }},
      {"cut at a third", KeepFraction(1.0 / 3)},
      {"cut in the middle of a chunk", KeepFraction(0.61)},
      {"cut before idx1", CutBefore("idx1", 0, 0)},
      {"cut in the trailer",
       [](Bytes& b) {
         const size_t at = FindNth(b, "HALV", 0);
         if (at == std::string::npos) return false;
         b.resize(at + 10);
         return true;
       }},
      {"riff size 0", Put32("RIFF", 0, 4, 0)},
      {"riff size huge", Put32("RIFF", 0, 4, 0xFFFFFFF0u)},
      {"hdrl list size huge", Put32("hdrl", 0, -4, 0xFFFFFFFFu)},
      {"no time per picture", Put32("avih", 0, 8, 0)},
      {"stream count huge", Put32("avih", 0, 8 + 24, 0xFFFFFFFFu)},
      {"video scale 0", Put32("strh", 0, 8 + 20, 0)},
      {"video rate 0", Put32("strh", 0, 8 + 24, 0)},
      {"video length huge", Put32("strh", 0, 8 + 32, 0xFFFFFFFFu)},
      {"strf size huge", Put32("strf", 0, 4, 0xFFFFFFF0u)},
      {"picture width huge", Put32("strf", 0, 8 + 4, 0x7FFFFFFFu)},
      {"picture height negative", Put32("strf", 0, 8 + 8, 0x80000000u)},
      {"picture width 0", Put32("strf", 0, 8 + 4, 0)},
      {"sound channels 0", Put16("strf", 1, 8 + 2, 0)},
      {"sound rate 0", Put32("strf", 1, 8 + 4, 0)},
      {"sound block align 0", Put16("strf", 1, 8 + 12, 0)},
      {"movi claims gigabytes", Put32("movi", 0, -4, 0xF0000000u)},
      {"a picture chunk claims gigabytes", Put32("00dc", 1, 4, 0xF0000000u)},
      {"idx1 claims gigabytes", Put32("idx1", 0, 4, 0xFFFFFFF0u)},
      {"idx1 points past the end", Put32("idx1", 0, 8 + 8, 0x7FFFFFF0u)},
      {"trailer event count 0xFFFFFFFF", Put32("LENG", 0, 12, 0xFFFFFFFFu)},
      {"trailer list count 0xFFFFFFFF", Put32("EVEN", 0, 4, 0xFFFFFFFFu)},
      {"trailer form size huge", Put32("HALV", 0, -4, 0xFFFFFFF0u)},
  };
}

class PlayerHostileClipsTest : public testing::IsolatedEnvTest {};

TEST_F(PlayerHostileClipsTest, EachClipIsRefusedWithAReasonOrPlaysAndThePlayerStaysResponsive) {
  const fs::path good = root_ / "good.avi";
  playback_test::ClipRecipe recipe;
  recipe.pictures = 45;
  ASSERT_TRUE(playback_test::WriteClip(good.string(), recipe));
  const std::time_t start = std::time(nullptr) - 10;
  CRecordEventList events;
  ASSERT_EQ(events.Append({RecordEvent::kMotion, static_cast<uint32_t>(start + 1),
                           static_cast<uint32_t>(start + 2)}),
            1);
  ASSERT_EQ(WriteExtraInfo(good.string(), static_cast<uint32_t>(start),
                           static_cast<uint32_t>(start + 3), events, nullptr),
            1);
  const Bytes original = playback_test::ReadAll(good.string());

  fs::create_directories(data_home_ / "halvorantis");
  BusPeers peers;
  InProcessPlayer player(data_home_ / "halvorantis", peers);
  ASSERT_EQ(player.Assembly().Created(), 1);
  player.Assembly().Start();
  CPlayerWnd& wnd = player.Player();

  // The good clip opens: the corpus starts from a clip the player plays.
  ASSERT_EQ(wnd.OpenRecord(good.string(), start), 0) << wnd.LastError();
  wnd.CloseClip();

  // A tick every 20 ms tells whether the event loop still turns.
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(20);

  int refused = 0, played = 0;
  for (const HostileCase& c : Corpus()) {
    SCOPED_TRACE(c.name);
    Bytes bytes = original;
    if (!c.damage(bytes)) {
      ADD_FAILURE() << "the good clip has no place for this damage";
      continue;
    }
    const fs::path path = root_ / "hostile.avi";
    playback_test::WriteAll(path.string(), bytes);

    const auto t0 = std::chrono::steady_clock::now();
    const int opened = wnd.OpenRecord(path.string(), start);
    const auto open_time = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(open_time, 8s) << "opening took too long";
    if (opened == 0) {
      ++played;
      // What it holds plays (or ends at once) without trouble.
      wnd.PlayCommand(CPlayerWnd::kPlay);
      PumpFor(300ms);
      wnd.PlayCommand(CPlayerWnd::kPause);
      wnd.Forward();
      wnd.StepFrames(1);
    } else {
      ++refused;
      EXPECT_EQ(opened, -1);
      EXPECT_FALSE(wnd.LastError().empty()) << "refused without a reason";
      EXPECT_FALSE(wnd.IsOpen());
    }
    const int before = ticks;
    EXPECT_TRUE(PumpUntil([&] { return ticks > before; }, 1000ms))
        << "the event loop stopped turning";
    const auto t1 = std::chrono::steady_clock::now();
    wnd.CloseClip();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, 5s) << "closing took too long";
    std::printf("%-36s %s in %lld ms\n", c.name.c_str(),
                opened == 0 ? "played" : ("refused: " + wnd.LastError()).c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(open_time).count()));
  }
  std::printf("%d refused, %d played\n", refused, played);
  // The good clip still opens afterwards.
  EXPECT_EQ(wnd.OpenRecord(good.string(), start), 0) << wnd.LastError();
  wnd.CloseClip();
}

}  // namespace
}  // namespace halv::player_e2e

int main(int argc, char** argv) { return halv::player_e2e::PlayerE2eMain(argc, argv); }
