// CMotionDetector: [Motion] of the station's settings file and Mask.Dat beside it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/log_file.h"
#include "platform/ini_file.h"
#include "station/capture/motion_detector.h"

namespace {

constexpr std::string_view kSection = "Motion";
constexpr std::string_view kMaskFileName = "Mask.Dat";
// Paths are written whole or not at all: a settings value holds at most this many bytes.
constexpr size_t kMaxPathBytes = 259;

// A value read from disk outside its range takes its default.
int InRange(int value, int low, int high, int fallback) {
  return value >= low && value <= high ? value : fallback;
}

}  // namespace

int CMotionDetector::Init(const std::filesystem::path& settings_path) {
  settings_path_ = settings_path;
  return LoadSettings();
}

std::filesystem::path CMotionDetector::MaskPath() const {
  return settings_path_.parent_path() / kMaskFileName;
}

std::filesystem::path CMotionDetector::MaskReadPath(const std::string& mask_file_name) const {
  // A name written on another system (a drive-letter path) means nothing here; the station
  // keeps its mask beside the settings file.
  const std::filesystem::path named(mask_file_name);
  return named.is_absolute() ? named : MaskPath();
}

int CMotionDetector::LoadSettings() {
  if (settings_path_.empty()) return 0;
  const halv::ini::IniDocument doc = halv::ini::ReadProfile(settings_path_);
  auto get = [&](std::string_view key, int fallback, int low, int high) {
    return InRange(doc.GetInt(kSection, key, fallback), low, high, fallback);
  };
  SetVolumeThreshold(0, static_cast<uint32_t>(get("uMotionVolumeThreshold", 0, 0, 100)));
  SetValueThreshold(0, static_cast<uint8_t>(get("byMotionValueThreshold", 80, 0, 255)));
  ignore_short_motion_ = get("fIgnoreShortMotion", 0, 0, 1);
  short_motion_length_ = get("nShortMotionLength", 1, 1, 60);
  display_grid_ = get("fDisplayGrid", 1, 0, 1);
  transparent_mask_ = get("fTransparentMask", 1, 0, 1);
  grid_size_ = get("nGridSize", 20, 4, 40);
  settings_loaded_ = true;

  const int mask_size = doc.GetInt(kSection, "MaskFileSize", 0);
  const std::string mask_name = doc.GetString(kSection, "MaskFileName", "");
  std::optional<halv::MotionMask> mask;
  if (mask_size > 0) {
    // A mask the settings name but that cannot be used is dropped, and the log says why.
    std::string why = "its name in the settings (\"" + mask_name + "\") is too short";
    const std::filesystem::path path = MaskReadPath(mask_name);
    if (mask_name.size() >= 8) mask = halv::ReadMaskFile(path, mask_size, &why);
    if (mask && !MaskFitsFormat(*mask)) {
      why = "its " + std::to_string(mask->Width()) + "x" + std::to_string(mask->Height()) +
            " pixels do not fit the " + std::to_string(format_->biWidth) + "x" +
            std::to_string(std::abs(format_->biHeight)) + " video";
      mask.reset();
    }
    if (!mask) CLogFile::Write("The motion mask file " + path.string() + " is not usable: " + why);
  }
  mask_ = std::move(mask);
  UpdateMaskKeep();
  return 1;
}

int CMotionDetector::SaveSettings() {
  if (!settings_loaded_ || settings_path_.empty()) return 0;
  // Mask.Dat first: its keys are written only once the file is complete on disk.
  size_t mask_bytes = 0;
  const std::string mask_path = MaskPath().string();
  if (mask_ && mask_path.size() <= kMaxPathBytes)
    mask_bytes = halv::WriteMaskFile(mask_path, *mask_);
  const bool ok = halv::ini::EditProfile(settings_path_, [&](halv::ini::IniDocument& doc) {
    doc.SetInt(kSection, "uMotionVolumeThreshold", static_cast<int>(channels_[0].volume_threshold));
    doc.SetInt(kSection, "byMotionValueThreshold", channels_[0].value_threshold);
    doc.SetInt(kSection, "fIgnoreShortMotion", ignore_short_motion_);
    doc.SetInt(kSection, "nShortMotionLength", short_motion_length_);
    doc.SetInt(kSection, "fDisplayGrid", display_grid_);
    doc.SetInt(kSection, "fTransparentMask", transparent_mask_);
    doc.SetInt(kSection, "nGridSize", grid_size_);
    if (!mask_) {
      doc.SetInt(kSection, "MaskFileSize", 0);
    } else if (mask_bytes != 0 && doc.Set(kSection, "MaskFileName", mask_path)) {
      doc.SetInt(kSection, "MaskFileSize", static_cast<int>(mask_bytes));
    }
  });
  return ok ? 1 : 0;
}

void CMotionDetector::SetShortMotion(bool ignore, int seconds) {
  ignore_short_motion_ = ignore ? 1 : 0;
  short_motion_length_ = seconds >= 1 && seconds <= 60 ? seconds : short_motion_length_;
}

halv::MaskEditorSettings CMotionDetector::EditorSettings() const {
  return {grid_size_, display_grid_ != 0, transparent_mask_ != 0};
}
