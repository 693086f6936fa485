// The size of a JPEG file as libjpeg-turbo's own djpeg decodes it: a reader independent of ours.
#pragma once

#include <filesystem>
#include <optional>

namespace halv::testing {

struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// None when djpeg does not decode `jpeg` cleanly (an error or a warning). The decoded picture is
// written beside it with the extension ".ppm".
std::optional<PictureSize> DecodedSize(const std::filesystem::path& jpeg);

}  // namespace halv::testing
