// The playback controller on a fake engine and a fake window, with the clip's facts as the test
// sets them: by default a 2-second AVI clip of 30 pictures at 15 a second, 176 x 144, with sound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/language.h"
#include "player/core/player_ids.h"
#include "player/core/player_wnd.h"
#include "player/core/tests/fake_player.h"

namespace halv::testing_fakes {

// 10:00:00 UTC on a day in 2006.
inline constexpr std::time_t kClipStart = 1'150'884'000;
inline const std::string kClipPath = "/records/2006-06-21/kx1000001001000.avi";

class PlayerTest : public ::testing::Test {
 protected:
  PlayerTest() {
    SetPictures(30, 15, 1);
    facts.width = 176;
    facts.height = 144;
    facts.has_audio = true;
  }

  // The clip: `pictures` at rate / scale a second; the engine's duration agrees.
  void SetPictures(uint64_t pictures, uint32_t rate, uint32_t scale) {
    facts.is_avi = true;
    facts.has_video = true;
    facts.pictures = pictures;
    facts.rate = rate;
    facts.scale = scale;
    engine.duration_ns = facts.Duration100ns() * 100;
  }

  CPlayerWnd& Wnd() {
    if (!wnd_) {
      wnd_ = std::make_unique<CPlayerWnd>(engine, view, language,
                                          [this](const std::string&, ClipFacts& out) {
                                            out = facts;
                                            return facts_result;
                                          });
      wnd_->AttachEngine();
    }
    return *wnd_;
  }
  void Destroy() { wnd_.reset(); }

  // Opens the clip with auto-play on or off; the open must work.
  void Open(bool auto_play) {
    Wnd().SetAutoPlay(auto_play);
    ASSERT_EQ(Wnd().OpenRecord(kClipPath, kClipStart), 0) << view.status_text;
    ASSERT_TRUE(Wnd().IsOpen());
  }
  // Runs the posted messages (the engine's notices, the seek thread's reports).
  void Drain() { view.Drain(Wnd()); }
  void AdvanceMs(int64_t ms) { view.Advance(Wnd(), clock, ms); }

  bool TimersRun() const {
    return view.HasTimer(pelmoray::ID_TIMER_CLOCK) || view.HasTimer(pelmoray::ID_TIMER_POSITION);
  }
  int Count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
  }
  int64_t PictureNs(uint64_t index) const { return facts.PictureStartNs(index); }

  CallLog log;
  FakeClock clock{kClipStart};
  FakeEngine engine;
  FakePlayerView view{log, clock};
  CLanguage language{PelmorayStringTable()};
  ClipFacts facts;
  int facts_result = 1;  // what reading the clip's own headers answers

 private:
  std::unique_ptr<CPlayerWnd> wnd_;  // last: goes before the fakes it uses
};

}  // namespace halv::testing_fakes
