// The Advanced Settings dialog without its widgets: the video size list, the quality slider
// (position 13 - quality, so the best quality sits at the right end) and the frame-rate list.
#pragma once

#include "viewer/core/remote_settings.h"

namespace halv::lindqvar {

// The list texts by string id, in list order.
inline constexpr int IDS_STRING_FULL_VIDEO_SIZE = 61214;
inline constexpr int IDS_STRING_HALF_VIDEO_SIZE = 61215;
struct RateText {
  const char* key;
  int id;
};
inline constexpr RateText kFrameRateTexts[] = {
    {"IDS_STRING_15FPS", 61216}, {"IDS_STRING_12FPS", 61218}, {"IDS_STRING_10FPS", 61217},
    {"IDS_STRING_8FPS", 61219},  {"IDS_STRING_5FPS", 61220},  {"IDS_STRING_4FPS", 61221},
    {"IDS_STRING_3FPS", 61222},  {"IDS_STRING_2FPS", 61223},  {"IDS_STRING_1FPS", 61224}};

inline constexpr int kSliderLowest = 1;
inline constexpr int kSliderHighest = 12;

// 13 - quality, the quality first clamped to 1..12.
int SliderPositionForQuality(int quality);
// 13 - position, the position first clamped to the slider's range.
int QualityForSliderPosition(int position);
// The list item of a rate; -1 for a rate the list does not offer.
int FrameRateItem(int rate);

struct AdvancedForm {
  int size_item = 0;        // -1: none
  int slider_position = 6;  // 1..12
  int rate_item = 4;        // -1: none
};

AdvancedForm AdvancedFormFrom(const AdvanceValues& values);
// OK: quality from the slider; the size and the rate from their items, a missing choice keeping
// the value held (a rate the list does not offer survives an OK without a choice).
void TakeAdvancedForm(const AdvancedForm& form, AdvanceValues& values);

}  // namespace halv::lindqvar
