#include "station/capture/capture_settings.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "platform/ini_file.h"

namespace halv {

namespace {

constexpr std::string_view kSection = "KXCAP";
constexpr double kTicksPerSecond = 10000000.0;

// A stored text, or `fallback` when it is missing, empty or longer than `max_bytes` (a longer
// value was never written by the station; cutting it would make another name).
std::string TextOr(const ini::IniDocument& doc, std::string_view key, size_t max_bytes,
                   const std::string& fallback) {
  std::optional<std::string> v = doc.Find(kSection, key);
  if (!v || v->empty() || v->size() > max_bytes) return fallback;
  return *v;
}

// A stored number within [lo, hi], else `fallback`.
int IntIn(const ini::IniDocument& doc, std::string_view key, int lo, int hi, int fallback) {
  const int v = doc.GetInt(kSection, key, fallback);
  return (v < lo || v > hi) ? fallback : v;
}

bool FlagOr(const ini::IniDocument& doc, std::string_view key, bool fallback) {
  return IntIn(doc, key, 0, 1, fallback ? 1 : 0) != 0;
}

}  // namespace

double FrameRateFromInterval(int64_t interval_100ns) {
  if (interval_100ns <= 0) return 1.0;  // checked before dividing
  const double hundredths =
      std::trunc(kTicksPerSecond / static_cast<double>(interval_100ns) * 100.0);
  if (hundredths <= 0.0) return 1.0;
  return hundredths / 100.0;
}

int64_t IntervalFromFrameRate(double fps) {
  if (!(fps > 0.0) || !std::isfinite(fps)) return static_cast<int64_t>(kTicksPerSecond);
  const double interval = std::trunc(kTicksPerSecond / fps);
  if (interval < 1.0) return 1;  // faster than one frame per 100 ns cannot be stored
  if (interval > static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int64_t>(interval);
}

CaptureSettings LoadCaptureSettings(const std::filesystem::path& ini, CaptureSettings defaults) {
  const ini::IniDocument doc = ini::ReadProfile(ini);
  CaptureSettings s = defaults;
  s.play_live_sound = FlagOr(doc, "fPlayLiveSound", defaults.play_live_sound);
  // Device ids are only ever compared with the ids of the devices present.
  s.video_device = TextOr(doc, "VideoDevice2", kMaxDeviceIdBytes, defaults.video_device);
  s.audio_device = TextOr(doc, "AudioDevice2", kMaxDeviceIdBytes, defaults.audio_device);

  const std::string default_vcodec = CaptureSettings{}.video_codec;
  const std::string default_acodec = CaptureSettings{}.audio_codec;
  s.video_codec = TextOr(doc, "VCodec", kMaxCodecNameBytes,
                         defaults.video_codec.empty() ? default_vcodec : defaults.video_codec);
  s.audio_codec = TextOr(doc, "ACodec", kMaxCodecNameBytes,
                         defaults.audio_codec.empty() ? default_acodec : defaults.audio_codec);

  const int fallback_quality = (defaults.video_quality >= 1 && defaults.video_quality <= 100)
                                   ? defaults.video_quality
                                   : kDefaultVideoQuality;
  s.video_quality = IntIn(doc, "nVQuality", 1, 100, fallback_quality);

  s.capture_audio = FlagOr(doc, "CaptureAudio", defaults.capture_audio);
  s.capture_cc = FlagOr(doc, "CaptureCC", defaults.capture_cc);
  s.frame_rate = FrameRateFromInterval(
      doc.GetInt(kSection, "FrameRate", static_cast<int>(kDefaultFrameInterval)));
  s.use_time_limit = IntIn(doc, "UseTimeLimit", 0, 1, defaults.use_time_limit);
  s.time_limit = IntIn(doc, "TimeLimit", 0, INT32_MAX, defaults.time_limit);
  s.renderer_type = IntIn(doc, "nVideoRenderingType", 0, 3, defaults.renderer_type);
  // Only values the audio pin's page offers; a missing or other value keeps the default.
  const AudioPinFormat& fallback = defaults.audio_format;
  if (const auto rate = WithAudioPinSetting(
          {}, kAudioRateKey, int64_t{doc.GetInt(kSection, "nAudioPinRate", fallback.rate)}))
    s.audio_format.rate = rate->rate;
  if (const auto channels = WithAudioPinSetting(
          {}, kAudioChannelsKey,
          int64_t{doc.GetInt(kSection, "nAudioPinChannels", fallback.channels)}))
    s.audio_format.channels = channels->channels;
  return s;
}

bool SaveCaptureSettings(const std::filesystem::path& ini, const CaptureSettings& s) {
  return ini::EditProfile(ini, [&s](ini::IniDocument& doc) {
    // A value that cannot be written (a line break in it) leaves the stored one as it was.
    doc.Set(kSection, "VideoDevice2", s.video_device);
    if (!s.audio_device.empty()) doc.Set(kSection, "AudioDevice2", s.audio_device);
    doc.SetInt(kSection, "FrameRate", static_cast<int>(IntervalFromFrameRate(s.frame_rate)));
    doc.SetInt(kSection, "UseFrameRate", 0);
    doc.SetInt(kSection, "CaptureAudio", s.capture_audio ? 1 : 0);
    doc.SetInt(kSection, "CaptureCC", s.capture_cc ? 1 : 0);
    doc.SetInt(kSection, "WantPreview", 1);
    doc.SetInt(kSection, "MasterStream", 1);
    doc.SetInt(kSection, "UseTimeLimit", s.use_time_limit);
    doc.SetInt(kSection, "TimeLimit", s.time_limit);
    doc.Set(kSection, "VCodec", s.video_codec);
    doc.Set(kSection, "ACodec", s.audio_codec);
    doc.SetInt(kSection, "nVQuality", s.video_quality);
    doc.SetInt(kSection, "fPlayLiveSound", s.play_live_sound ? 1 : 0);
    doc.SetInt(kSection, "nVideoRenderingType", s.renderer_type);
    // The audio pin's format belongs to the audio device: kept with the stored one when none
    // is chosen now.
    if (!s.audio_device.empty()) {
      doc.SetInt(kSection, "nAudioPinRate", s.audio_format.rate);
      doc.SetInt(kSection, "nAudioPinChannels", s.audio_format.channels);
    }
  });
}

}  // namespace halv
