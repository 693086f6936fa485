// The playback rates the player offers: the Speed menu's nine commands (x 1/16 ... x 16), their
// menu texts and the suffix the Info strip shows after the time, and which rates a clip may play
// at at all.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace halv {

struct PlayRate {
  int command;              // 32771 ... 32779
  double rate;              // 1/16 ... 16
  std::string_view menu;    // "x 1/16"
  std::string_view suffix;  // " (x1/16)"
};

// The nine rates in menu order.
std::span<const PlayRate> PlayRates();

// The command of a rate by exact comparison; any rate not in the table is the x 16 command.
int RateToCommandId(double rate);
// The table's row of a Speed command; none for any other id.
std::optional<PlayRate> PlayRateOfCommand(int command);
// The Info strip's suffix at x 1, before any Speed command.
inline constexpr std::string_view kNormalSpeedSuffix = " (x1)";

// The highest rate a clip is played at.
inline constexpr double kMaxPlayRate = 16.0;
// A rate the controller hands to the engine: above 0 (0 stops nothing and a negative rate would
// play backwards) and at most 16.
bool IsPlayableRate(double rate);

}  // namespace halv
