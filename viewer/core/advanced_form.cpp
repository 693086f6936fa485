/*
 * Translates the stored video settings into dialog choices and back, with -1 carrying a value the
 * lists cannot show through an unchanged OK.
 */
#include "viewer/core/advanced_form.h"

#include <algorithm>

namespace halv::lindqvar {

// Quality 5 sits at position 8, and QualityForSliderPosition(8) gives 5 again.
int SliderPositionForQuality(int quality) {
  return 13 - std::clamp(quality, kQualityBest, kQualityWorst);
}

int QualityForSliderPosition(int position) {
  return 13 - std::clamp(position, kSliderLowest, kSliderHighest);
}

int FrameRateItem(int rate) {
  const auto it = std::find(kFrameRates.begin(), kFrameRates.end(), rate);
  return it == kFrameRates.end() ? -1 : static_cast<int>(it - kFrameRates.begin());
}

AdvancedForm AdvancedFormFrom(const AdvanceValues& values) {
  AdvancedForm form;
  form.size_item = values.m_nVideoSize == 0 || values.m_nVideoSize == 1 ? values.m_nVideoSize : -1;
  form.slider_position = SliderPositionForQuality(values.m_nVQuality);
  form.rate_item = FrameRateItem(values.m_nFrameRate);
  return form;
}

void TakeAdvancedForm(const AdvancedForm& form, AdvanceValues& values) {
  // Unlike size and rate, quality is written unconditionally, so a held 20, shown at position 1,
  // becomes 12 on OK.
  values.m_nVQuality = QualityForSliderPosition(form.slider_position);
  if (form.size_item == 0 || form.size_item == 1) values.m_nVideoSize = form.size_item;
  if (form.rate_item >= 0 && form.rate_item < static_cast<int>(kFrameRates.size()))
    values.m_nFrameRate = kFrameRates[static_cast<std::size_t>(form.rate_item)];
}

}  // namespace halv::lindqvar
