/*
 * Maps a key and its modifiers to one action through successive filters: Ctrl or Alt rejects at
 * once, Left and Right are settled next, and the remaining keys count only without Shift.
 */
#include "player/core/player_keys.h"

namespace halv {

KeyCommand LookUpPlayerKey(PlayerKey key, unsigned modifiers) {
  if ((modifiers & (kKeyCtrl | kKeyAlt)) != 0) return {};
  const bool shift = (modifiers & kKeyShift) != 0;
  switch (key) {
    case PlayerKey::kLeft:
      return shift ? KeyCommand{KeyAction::kRateDown} : KeyCommand{};
    case PlayerKey::kRight:
      return shift ? KeyCommand{KeyAction::kRateUp} : KeyCommand{};
    default:
      break;
  }
  // Has to follow the arrow switch, or Shift+Left and Shift+Right would end here.
  if (shift) return {};
  switch (key) {
    case PlayerKey::k1:
    case PlayerKey::k2:
    case PlayerKey::k3:
    case PlayerKey::k4:
    case PlayerKey::k5:
    case PlayerKey::k6:
    case PlayerKey::k7:
    case PlayerKey::k8:
    case PlayerKey::k9:
      // Needs k1 to k9 consecutive in the enum: k3 gives 3 - 1 + 1 = 3.
      return {KeyAction::kStep, static_cast<int>(key) - static_cast<int>(PlayerKey::k1) + 1};
    case PlayerKey::kM:
      return {KeyAction::kMute};
    case PlayerKey::kP:
    case PlayerKey::kS:
      return {KeyAction::kPause};
    case PlayerKey::kQ:
    case PlayerKey::kX:
    case PlayerKey::kF12:
      return {KeyAction::kClose};
    case PlayerKey::kDown:
      return {KeyAction::kRateNormal};
    default:
      return {};
  }
}

}  // namespace halv
