// The pictures of the player's skinned strips and frame, and the one way a strip is drawn: a left
// end, a middle piece repeated (whole copies, the last one stretched into what is left) and a right
// end.
#pragma once

#include <QImage>

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class QPainter;

namespace halv {

// The pictures `names` of the skin folder, in order; none when one cannot be read.
std::optional<std::vector<QImage>> LoadSkinPictures(const std::filesystem::path& skin_folder,
                                                    std::span<const std::string_view> names);

template <size_t N>
std::optional<std::array<QImage, N>> LoadSkinPictures(
    const std::filesystem::path& skin_folder, const std::array<std::string_view, N>& names) {
  const auto loaded = LoadSkinPictures(skin_folder, std::span<const std::string_view>(names));
  if (!loaded) return std::nullopt;
  std::array<QImage, N> out;
  for (size_t i = 0; i < N; ++i) out[i] = (*loaded)[i];
  return out;
}

// `piece` repeated along x from x0 to x1 at y, or along y from y0 to y1 at x.
void TileAcross(QPainter& painter, const QImage& piece, int x0, int x1, int y);
void TileDown(QPainter& painter, const QImage& piece, int x, int y0, int y1);

// A strip `width` wide: `left` at 0, `middle` tiled between, `right` at the right edge.
void PaintStripBackground(QPainter& painter, const QImage& left, const QImage& middle,
                          const QImage& right, int width);

}  // namespace halv
