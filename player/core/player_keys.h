// The keys the playback window acts on by itself when the main window's shortcuts did not take
// them: the main window's menu owns Space (Play), Left and Right (previous and next picture),
// Ctrl+Left and Ctrl+Right (event jumps) and Ctrl+M (mute), so only keys that do not collide with
// those are here. Shift+Left and Shift+Right change the rate in steps of 0.25.
#pragma once

namespace halv {

enum class PlayerKey {
  kOther,
  k1,
  k2,
  k3,
  k4,
  k5,
  k6,
  k7,
  k8,
  k9,  // the main keyboard's digits
  kM,
  kP,
  kS,
  kQ,
  kX,
  kF12,
  kLeft,
  kRight,
  kDown,
  kSpace,
};

// Modifier bits held with a key.
inline constexpr unsigned kKeyShift = 1;
inline constexpr unsigned kKeyCtrl = 2;
inline constexpr unsigned kKeyAlt = 4;

enum class KeyAction {
  kNone,
  kStep,        // StepFrames(steps)
  kMute,        // ToggleMute
  kPause,       // PlayCommand(2)
  kClose,       // CloseClip
  kRateNormal,  // SetRate(1)
  kRateDown,    // SetRate(rate - 0.25)
  kRateUp,      // SetRate(rate + 0.25)
};

struct KeyCommand {
  KeyAction action = KeyAction::kNone;
  int steps = 0;  // for kStep
};

// The rate keys' step.
inline constexpr double kRateKeyStep = 0.25;

// What a key does; kNone for keys the window leaves alone (with Ctrl or Alt held, every key).
KeyCommand LookUpPlayerKey(PlayerKey key, unsigned modifiers);

}  // namespace halv
