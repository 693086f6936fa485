/*
 * Moves the caption settings between the settings file and memory, and works out the picture
 * area's size, the caption text and the file kind for the snapshot dialog. Loading and saving walk
 * the same key table, so a numeric font field added there is handled in both directions. The
 * colour and the face name are treated apart from the table. The functions share no mutable state
 * and can be called in any order.
 */
#include "ui_common/snap_settings.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "platform/ini_file.h"

namespace halv {

namespace {

// The numeric keys in the order the file keeps them, with their place in the settings.
struct IntKey {
  const char* name;
  // Each row of kFontKeys sets just one of wide and narrow; a null wide sends load and save to the
  // byte field.
  int32_t SnapLogFont::*wide;
  uint8_t SnapLogFont::*narrow;
  int fallback;
};

// The row order is the order in which SaveSnapSettings sets the keys.
constexpr std::array<IntKey, 13> kFontKeys = {{
    {"lfHeight", &SnapLogFont::lfHeight, nullptr, kSnapDefaultHeight},
    {"lfWidth", &SnapLogFont::lfWidth, nullptr, 0},
    {"lfEscapement", &SnapLogFont::lfEscapement, nullptr, 0},
    {"lfOrientation", &SnapLogFont::lfOrientation, nullptr, 0},
    {"lfWeight", &SnapLogFont::lfWeight, nullptr, 0},
    {"lfItalic", nullptr, &SnapLogFont::lfItalic, 0},
    {"lfUnderline", nullptr, &SnapLogFont::lfUnderline, 0},
    {"lfStrikeOut", nullptr, &SnapLogFont::lfStrikeOut, 0},
    {"lfCharSet", nullptr, &SnapLogFont::lfCharSet, 0},
    {"lfOutPrecision", nullptr, &SnapLogFont::lfOutPrecision, 0},
    {"lfClipPrecision", nullptr, &SnapLogFont::lfClipPrecision, 0},
    {"lfQuality", nullptr, &SnapLogFont::lfQuality, 0},
    {"lfPitchAndFamily", nullptr, &SnapLogFont::lfPitchAndFamily, 0},
}};

// At most `limit` bytes, never ending inside a UTF-8 character.
std::string CutFaceName(std::string name, size_t limit) {
  if (name.size() <= limit) return name;
  // `end` is the first byte dropped, so it steps back while that byte continues a character. With
  // 40 two-byte characters and a limit of 31, byte 31 is a second half, `end` becomes 30 and 15
  // whole characters stay.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

SnapSettings LoadSnapSettings(const std::filesystem::path& settings_path) {
  const ini::IniDocument doc = ini::ReadProfile(settings_path);
  SnapSettings s;
  s.color = static_cast<uint32_t>(doc.GetInt(kSnapSection, "color", 0));
  for (const IntKey& key : kFontKeys) {
    const int value = doc.GetInt(kSnapSection, key.name, key.fallback);
    if (key.wide != nullptr) {
      s.font.*key.wide = value;
    } else {
      // Numbers outside a byte wrap instead of being clamped: 300 is stored as 44 and -1 as 255.
      s.font.*key.narrow = static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFFu);
    }
  }
  s.font.lfFaceName =
      CutFaceName(doc.Find(kSnapSection, "lfFaceName").value_or(std::string(kSnapDefaultFace)),
                  SnapLogFont::kMaxFaceName);
  return s;
}

bool SaveSnapSettings(const SnapSettings& settings, const std::filesystem::path& settings_path) {
  return ini::EditProfile(settings_path, [&](ini::IniDocument& doc) {
    doc.SetInt(kSnapSection, "color", static_cast<int>(settings.color));
    for (const IntKey& key : kFontKeys) {
      doc.SetInt(kSnapSection, key.name,
                 key.wide != nullptr ? settings.font.*key.wide : settings.font.*key.narrow);
    }
    doc.Set(kSnapSection, "lfFaceName",
            CutFaceName(settings.font.lfFaceName, SnapLogFont::kMaxFaceName));
  });
}

SnapshotArea FitSnapshotArea(const SnapshotAreaInput& in) {
  const int min_width = in.player ? 400 : 352;
  if (in.frame_width <= 0 || in.frame_height <= 0) return {min_width, 288};
  // 64-bit values keep the products below from overflowing int.
  const int64_t w = in.frame_width;
  const int64_t h = in.frame_height;
  if (in.frame_width < min_width) {
    if (!in.player) return {352, 288};
    // A 320 x 240 frame in the player gets 400 x 300. The screen size is not looked at for these
    // narrow frames.
    return {400, static_cast<int>(h * 400 / w)};
  }
  int64_t area_w = w;
  int64_t area_h = h;
  const int64_t room_w = int64_t{in.screen_width} - kSnapshotScreenMargin - in.chrome_width;
  const int64_t room_h = int64_t{in.screen_height} - kSnapshotScreenMargin - in.chrome_height;
  // Width is fitted first, then height on the result, each step rescaling the other side. With
  // 1220 x 924 of room, a 1920 x 1080 frame becomes 1220 x 686 and the height step has nothing
  // left to do. Room of zero or less skips its step.
  if (area_w > room_w && room_w > 0) {
    area_w = room_w;
    area_h = area_w * h / w;
  }
  if (area_h > room_h && room_h > 0) {
    area_h = room_h;
    area_w = area_h * w / h;
  }
  // Integer division can bring a side of a very long, thin frame to 0, so each side is kept at 1
  // or more.
  return {static_cast<int>(std::max<int64_t>(area_w, 1)),
          static_cast<int>(std::max<int64_t>(area_h, 1))};
}

std::string SnapshotCaption(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return {};
  std::array<char, 64> text{};
  const size_t n = std::strftime(text.data(), text.size(), "%Y/%m/%d %H:%M:%S", &local);
  return std::string(text.data(), n);
}

SnapshotFileKind SnapshotKindFor(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of a non-ASCII extension can be.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg" ? SnapshotFileKind::kJpeg : SnapshotFileKind::kBmp;
}

}  // namespace halv
