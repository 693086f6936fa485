// The capture manager's settings section [KXCAP]: devices, recording codecs and quality, the
// frame rate kept as a frame interval. Read values are range-checked; a value out of range takes
// its default.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "station/capture/audio_pin_format.h"

namespace halv {

struct CaptureSettings {
  bool play_live_sound = false;                   // fPlayLiveSound
  std::string video_device, audio_device;         // VideoDevice2 / AudioDevice2 (device ids)
  std::string video_codec = "QV Video Encoder";   // VCodec
  std::string audio_codec = "GSM 6.10";           // ACodec
  int video_quality = 80;                         // nVQuality
  bool capture_audio = true, capture_cc = false;  // CaptureAudio / CaptureCC
  double frame_rate = 14.99;                      // from FrameRate (100 ns units)
  int use_time_limit = 0, time_limit = 0;         // UseTimeLimit / TimeLimit
  int renderer_type = 0;                          // nVideoRenderingType
  // The audio capture pin's format chosen on its page for audio_device (nAudioPinRate,
  // nAudioPinChannels; 0: as the device gives it). Only ever applied to that device.
  AudioPinFormat audio_format;
};

// Limits of the stored texts: codec names and device ids longer than these are refused (the
// default is taken), never cut.
inline constexpr size_t kMaxCodecNameBytes = 128;
inline constexpr size_t kMaxDeviceIdBytes = 1024;

inline constexpr double kDefaultFrameRate = 14.99;
inline constexpr int64_t kDefaultFrameInterval = 666667;
inline constexpr int kDefaultVideoQuality = 80;

// Reads [KXCAP] over `defaults` (capture_audio comes in from bRecordAudio). A missing file gives
// the defaults, with the frame rate of the default interval.
CaptureSettings LoadCaptureSettings(const std::filesystem::path& ini, CaptureSettings defaults);

// Writes in a fixed order (FrameRate, UseFrameRate, CaptureAudio, CaptureCC, WantPreview,
// MasterStream, UseTimeLimit, TimeLimit, VCodec, ACodec, nVQuality, fPlayLiveSound,
// nVideoRenderingType, nAudioPinRate, nAudioPinChannels), VideoDevice2 first; AudioDevice2 and
// the audio pin's format only when audio_device is not empty.
// False when the file could not be written.
bool SaveCaptureSettings(const std::filesystem::path& ini, const CaptureSettings& s);

// FrameRate (100 ns units per frame) to frames per second, truncated to hundredths; an interval
// of 0 or less gives 1.0.
double FrameRateFromInterval(int64_t interval_100ns);
// Frames per second back to the interval (the integer part of 10000000 / rate); a rate of 0 or
// less (or not a number) gives the 1.0 fps interval.
int64_t IntervalFromFrameRate(double fps);

}  // namespace halv
