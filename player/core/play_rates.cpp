/*
 * Keeps the Speed menu's rates in one constant table that is scanned both ways, from rate to
 * command and from command to row, while the playable check tests bounds alone.
 */
#include "player/core/play_rates.h"

#include <array>
#include <cmath>

#include "player/core/player_ids.h"

namespace halv {
namespace {

constexpr std::array<PlayRate, 9> kRates = {{
    {32771, 1.0 / 16, "x 1/16", " (x1/16)"},
    {32772, 1.0 / 8, "x 1/8", " (x1/8)"},
    {32773, 1.0 / 4, "x 1/4", " (x1/4)"},
    {32774, 1.0 / 2, "x 1/2", " (x1/2)"},
    {32775, 1.0, "x 1", " (x1)"},
    {32776, 2.0, "x 2", " (x2)"},
    {32777, 4.0, "x 4", " (x4)"},
    {32778, 8.0, "x 8", " (x8)"},
    {32779, 16.0, "x 16", " (x16)"},
}};

}  // namespace

std::span<const PlayRate> PlayRates() { return kRates; }

int RateToCommandId(double rate) {
  for (const PlayRate& r : kRates) {
    // Powers of two are exact in a double, so == finds them; 1.25 is playable yet matches no row.
    if (r.rate == rate) return r.command;
  }
  return pelmoray::ID_SPEED_16;
}

std::optional<PlayRate> PlayRateOfCommand(int command) {
  for (const PlayRate& r : kRates) {
    if (r.command == command) return r;
  }
  return std::nullopt;
}

bool IsPlayableRate(double rate) {
  return std::isfinite(rate) && rate > 0.0 && rate <= kMaxPlayRate;
}

}  // namespace halv
