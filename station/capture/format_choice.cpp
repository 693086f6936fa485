/*
 * Ranks a camera's offered formats by adding a subtype term to a size term and picks the best
 * index; a separate test decides whether the current format may stay. Scoring and the width
 * message share one width range. The subtype message has its own list, which also accepts MJPG,
 * although MJPG scores as unusable here.
 */
#include "station/capture/format_choice.h"

#include "common/bitmap_info.h"
#include "common/media_subtype.h"
#include "station/capture/video_caps_format.h"

namespace halv {

namespace {

constexpr int kMinAcceptedWidth = 320;
constexpr int kMaxAcceptedWidth = 720;
constexpr int kMaxKeptWidth = 640;  // a wider current format is replaced by a choice

bool WidthInRange(int width) { return width >= kMinAcceptedWidth && width <= kMaxAcceptedWidth; }

int SubtypeBase(const CaptureCaps& caps) {
  const std::optional<Guid> subtype = SubtypeOfCaps(caps);
  if (!subtype) return kUnusableFormatScore;
  const Guid& s = *subtype;
  if (s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_I420) return 10;
  if (s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY || s == MEDIASUBTYPE_RGB24 ||
      s == MEDIASUBTYPE_IF09 || s == MEDIASUBTYPE_YVU9 || s == MEDIASUBTYPE_RGB555)
    return 5;
  return kUnusableFormatScore;  // MJPG included: the grabber cannot take it as it comes
}

}  // namespace

int ScoreCapability(const CaptureCaps& caps, int wanted_width, int wanted_height) {
  int score = SubtypeBase(caps);
  if (!WidthInRange(caps.width))
    score += 1;
  else if (caps.width == wanted_width && caps.height == wanted_height)
    score += 10;
  else
    score += 5;
  return score;
}

std::optional<size_t> ChooseCaptureFormat(std::span<const CaptureCaps> caps, int wanted_width,
                                          int wanted_height) {
  std::optional<size_t> best;
  int best_score = 0;
  for (size_t i = 0; i < caps.size(); ++i) {
    const int score = ScoreCapability(caps[i], wanted_width, wanted_height);
    if (!best || score > best_score) {  // strictly greater: the first of equals stays
      best = i;
      best_score = score;
    }
  }
  // An accepted subtype scores at least 5 + 1 = 6, so even YUY2 at width 1280 qualifies when
  // nothing better is offered, while an unusable one reaches at most -1024 + 10. Ties are real:
  // YUY2 at the wanted 640x480 gives 5 + 10 and I420 at 320x240 gives 10 + 5, so list order
  // decides.
  if (!best || best_score <= 5) return std::nullopt;
  return best;
}

bool NeedsFormatChoice(const CaptureCaps& current, int wanted_width, int wanted_height) {
  if (current.width != wanted_width || current.height != wanted_height) return true;
  // Reached only when the size already matches, so it matters when the wanted width itself is
  // above 640: a 720-wide format is replaced even if 720 was asked for.
  if (current.width > kMaxKeptWidth) return true;
  const std::optional<VideoFormat> format = VideoFormatFromCaps(current);
  return !format || format->header.biCompression != kBiRgb;
}

int SubtypeNotAcceptedMessage(const Guid& s) {
  const bool accepted = s == MEDIASUBTYPE_YUY2 || s == MEDIASUBTYPE_UYVY ||
                        s == MEDIASUBTYPE_YVU9 || s == MEDIASUBTYPE_IF09 ||
                        s == MEDIASUBTYPE_IYUV || s == MEDIASUBTYPE_I420 ||
                        s == MEDIASUBTYPE_YV12 || s == MEDIASUBTYPE_RGB24 ||
                        s == MEDIASUBTYPE_RGB555 || s == MEDIASUBTYPE_MJPG;
  return accepted ? 0 : kMsgSubtypeNotAccepted;
}

int WidthNotAcceptedMessage(int width) { return WidthInRange(width) ? 0 : kMsgWidthNotAccepted; }

}  // namespace halv
