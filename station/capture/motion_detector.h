// CMotionDetector: decides, five times a second, whether the picture has changed. Each sample is
// reduced to 8-bit brightness, the pixels the user's mask excludes are blanked, the previous
// sample is subtracted pixel by pixel, and the pixels whose brightness changed by more than the
// value threshold are counted; more of them than the volume threshold allows is motion.
//
// Two channels of the same shape: channel 0 is live detection, channel 1 the test channel of the
// motion options dialog. The detector also keeps the mask (Mask.Dat) and the mask editor's
// settings, and stores them with its thresholds in [Motion] of the station's settings file.
//
// Everything runs on the user-interface thread. A sample allocates nothing: a channel's three
// images are allocated when it starts, and the reference is made by swapping buffers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/guid.h"
#include "station/capture/mask_file.h"
#include "station/capture/motion_dialogs.h"

class CMotionDetector {
 public:
  static constexpr int kChannels = 2;
  static constexpr int kSamplePeriodMs = 200;

  // The owner's timers (ID_TIMER_MOTION for channel 0, ID_TIMER_MOTION_TEST for channel 1 and the
  // mask editor); the owner takes a sample on each tick.
  struct Timers {
    std::function<void(int id, int period_ms)> set;
    std::function<void(int id)> kill;
  };

  CMotionDetector();
  // Stops both channels (killing their timers) and saves the settings.
  virtual ~CMotionDetector();
  CMotionDetector(const CMotionDetector&) = delete;
  CMotionDetector& operator=(const CMotionDetector&) = delete;

  void SetTimers(Timers timers);
  // May be null: the editors are then not available.
  void SetDialogs(halv::IMotionDialogs* dialogs);

  // Keeps the settings file path, then LoadSettings. 1.
  int Init(const std::filesystem::path& settings_path);
  // [Motion] of the settings file and Mask.Dat beside it. 1; 0 without a settings path.
  int LoadSettings();
  // Writes [Motion] and Mask.Dat, only after LoadSettings. 1 written; 0 otherwise.
  int SaveSettings();

  // 0 for a header the detector cannot work on (no sides, absurd sizes); else keeps a copy,
  // recomputes channel 0's volume pixel count, drops a mask of another size; 1.
  int SetVideoFormat(const halv::BitmapInfoHeader& header, const halv::Guid& subtype);
  bool HasVideoFormat() const { return format_.has_value(); }

  int StartChannel(int channel);  // 1 started; 0 when active, without format, or bad channel
  int StopChannel(int channel);   // 1 (also for an idle channel); 0 for a bad channel number
  int ResetChannel(int channel);  // only an active channel: next sample is the reference; 1
  bool IsChannelActive(int channel) const;

  // 1 when the frame counts as motion, else 0. On channel 0 an open dialog sees the frame first.
  // A frame shorter than the video format needs (or in a subtype without a converter) is not
  // a sample: 0, and the channel's images stay as they were.
  int Detect(int channel, std::span<const uint8_t> frame);

  // Changed pixels of the last comparison as a share of the picture: percent and hundredths.
  void GetVolume(int channel, uint32_t* percent, uint32_t* hundredths) const;
  uint8_t GetLevel(int channel) const;
  uint32_t GetChangedPixels(int channel) const;
  // 0 and nothing changed for percent > 100; else 1.
  int SetVolumeThreshold(int channel, uint32_t percent);
  uint32_t GetVolumeThreshold(int channel) const;
  uint32_t GetVolumePixelCount(int channel) const;
  void SetValueThreshold(int channel, uint8_t value);
  uint8_t GetValueThreshold(int channel) const;

  // With a video format, a mask of another size is refused (0, nothing changed); else the mask
  // replaces the held one (none clears it); 1.
  int SetMask(std::optional<halv::MotionMask> mask);
  const std::optional<halv::MotionMask>& Mask() const { return mask_; }

  // The dialogs: IDOK 1 / IDCANCEL 2; 2 without a video format or without dialogs.
  int EditMask();
  int EditOptions();

  bool IgnoreShortMotion() const { return ignore_short_motion_ != 0; }
  int ShortMotionLength() const { return short_motion_length_; }
  void SetShortMotion(bool ignore, int seconds);
  halv::MaskEditorSettings EditorSettings() const;

  // The channel's last grey images (header, palette, rows), for display and tests; empty while
  // the channel is idle.
  std::span<const uint8_t> CurrentImage(int channel) const;
  std::span<const uint8_t> DifferenceImage(int channel) const;

 private:
  struct Channel {
    std::vector<uint8_t> reference;  // 8-bit grey DIBs: header, palette, rows
    std::vector<uint8_t> current;
    std::vector<uint8_t> difference;
    uint32_t changed = 0;
    uint8_t level = 0;
    bool first_frame = true;
    bool active = false;
    uint32_t volume_threshold = 0;  // percent
    uint32_t volume_pixels = 0;     // threshold x width x height / 100
    uint8_t value_threshold = 20;
    int timer_id = 0;
  };

  static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannels; }
  bool AllocChannel(Channel& ch) const;
  static void ClearChannel(Channel& ch);
  static void FreeChannel(Channel& ch);
  bool ReduceFrame(Channel& ch, std::span<const uint8_t> frame) const;
  static void CompareFrames(Channel& ch);
  uint32_t VolumePixels(uint32_t percent) const;
  bool MaskFitsFormat(const halv::MotionMask& mask) const;
  // Rebuilds the mask as 0x00/0xFF bytes in the images' layout, so blanking is one AND per byte.
  void UpdateMaskKeep();
  // Where Mask.Dat is written: beside the settings file.
  std::filesystem::path MaskPath() const;
  // Where it is read from: MaskFileName when it is an absolute path, else MaskPath().
  std::filesystem::path MaskReadPath(const std::string& mask_file_name) const;

  halv::Guid subtype_{};
  Timers timers_;
  std::filesystem::path settings_path_;
  halv::IMotionDialogs* dialogs_ = nullptr;
  bool mask_editor_open_ = false;
  bool options_open_ = false;
  std::optional<halv::BitmapInfoHeader> format_;
  std::array<Channel, kChannels> channels_;
  int ignore_short_motion_ = 0;
  int short_motion_length_ = 1;
  int display_grid_ = 0;
  int transparent_mask_ = 0;
  int grid_size_ = 0;
  CColorConverter converter_;
  std::optional<halv::MotionMask> mask_;
  std::vector<uint8_t> mask_keep_;  // empty without a mask that fits the video
  bool settings_loaded_ = false;
};
