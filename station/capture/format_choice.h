// The choice of a camera's capture format and the station's accepted formats. Pure: the capture
// manager sets the chosen format and shows the messages.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "common/guid.h"
#include "station/capture/capture_device.h"

namespace halv {

// A format the station cannot use at all scores this (and the size terms on top).
inline constexpr int kUnusableFormatScore = -1024;

// Score of one format against the wanted size: the subtype gives 10 (I420 family), 5 (other
// accepted formats) or -1024, then +10 for the wanted size with a width of 320..720, +5 for
// another size with such a width, +1 for a width outside 320..720.
int ScoreCapability(const CaptureCaps& caps, int wanted_width, int wanted_height);

// Index of the chosen format (score above 5, first of the best), none when nothing qualifies.
std::optional<size_t> ChooseCaptureFormat(std::span<const CaptureCaps> caps, int wanted_width,
                                          int wanted_height);

// Whether the current format is replaced by a choice: another size than wanted, not plain RGB,
// or wider than 640.
bool NeedsFormatChoice(const CaptureCaps& current, int wanted_width, int wanted_height);

// The accepted subtypes and widths; the message id to show when not accepted (61345 for the
// colour space, 61340 for the width), 0 when fine.
int SubtypeNotAcceptedMessage(const Guid& subtype);
int WidthNotAcceptedMessage(int width);

inline constexpr int kMsgSubtypeNotAccepted = 61345;
inline constexpr int kMsgWidthNotAccepted = 61340;

}  // namespace halv
