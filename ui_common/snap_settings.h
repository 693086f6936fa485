// The snapshot caption's settings and the plain decisions of the snapshot dialog: the caption
// font as the settings file keeps it ([Snap], 15 keys), the picture area's size on the screen,
// the caption text and which writer a chosen file name gets. Nothing here needs a window.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace halv {

// The caption font as a Windows LOGFONT stores it, so [Snap] reads back what it wrote; the Qt font
// takes the height, weight, italic, underline and strike-out, the rest is kept for the round trip.
struct SnapLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  std::string lfFaceName;  // at most kMaxFaceName bytes

  static constexpr size_t kMaxFaceName = 31;
  friend bool operator==(const SnapLogFont&, const SnapLogFont&) = default;
};

struct SnapSettings {
  SnapLogFont font;
  uint32_t color = 0;  // COLORREF: 0x00BBGGRR
  friend bool operator==(const SnapSettings&, const SnapSettings&) = default;
};

inline constexpr std::string_view kSnapSection = "Snap";
inline constexpr int kSnapDefaultHeight = 16;
inline constexpr std::string_view kSnapDefaultFace = "Times New Roman";

// [Snap] of the settings file; a missing key takes its default (height 16, "Times New Roman",
// everything else 0). The byte fields take the low byte of the number; the face name is cut to 31
// bytes on a character boundary.
SnapSettings LoadSnapSettings(const std::filesystem::path& settings_path);
// Writes the 15 keys in their order, numbers as "%d". False when the file could not be written.
bool SaveSnapSettings(const SnapSettings& settings, const std::filesystem::path& settings_path);

// The size of the picture area for a frame. `chrome_*` is what the dialog needs around the picture
// area, `screen_*` the screen's work area. A frame at least `min_width` wide (352 in the station
// and the viewer, 400 in the player) is shown 1:1, but when the dialog would not fit the screen it
// is cut to leave a 20-pixel margin, keeping the frame's aspect ratio. A narrower frame gets 352 x
// 288 (the player: 400 wide, the frame's aspect ratio).
struct SnapshotAreaInput {
  int frame_width = 0;
  int frame_height = 0;
  int chrome_width = 0;
  int chrome_height = 0;
  int screen_width = 0;
  int screen_height = 0;
  bool player = false;
};
struct SnapshotArea {
  int width = 0;
  int height = 0;
  friend bool operator==(const SnapshotArea&, const SnapshotArea&) = default;
};
inline constexpr int kSnapshotScreenMargin = 20;
SnapshotArea FitSnapshotArea(const SnapshotAreaInput& in);

// The caption: the frame's capture second as "%Y/%m/%d %H:%M:%S" in local time; empty when the time
// cannot be converted.
std::string SnapshotCaption(std::time_t time);

enum class SnapshotFileKind { kJpeg, kBmp };
// JPEG for a name ending in ".jpg" or ".jpeg" in any case, BMP for anything else: the content
// always matches what the name says.
SnapshotFileKind SnapshotKindFor(const std::filesystem::path& file);

}  // namespace halv
