#include "testing/decoded_image.h"

#include <charconv>
#include <string_view>
#include <utility>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::testing {
namespace {

// Reads "width,height" as ffprobe's csv output gives it, followed by a line end.
std::optional<std::pair<int, int>> ParseSize(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  int width = 0, height = 0;
  const char* end = text.data() + text.size();
  auto [comma, ec] = std::from_chars(text.data(), end, width);
  if (ec != std::errc() || comma == end || *comma != ',') return std::nullopt;
  auto [rest, ec2] = std::from_chars(comma + 1, end, height);
  if (ec2 != std::errc() || std::string_view(rest, end).find_first_not_of("\r\n") != npos)
    return std::nullopt;
  return std::pair(width, height);
}

std::optional<DecodedImage> Fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return std::nullopt;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const RgbPixel& pixel) {
  return out << '(' << int{pixel.r} << ", " << int{pixel.g} << ", " << int{pixel.b} << ')';
}

RgbPixel DecodedImage::At(int x, int y) const {
  const size_t at =
      (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

bool FfmpegOnPath() { return OnPath("ffprobe") && OnPath("ffmpeg"); }

std::optional<DecodedImage> DecodeImageWithFfmpeg(const std::filesystem::path& file,
                                                  std::string* error) {
  // image2pipe reads the one file named and finds its format from the bytes; the plain image
  // reader would take a '%' in the name for a numbered sequence. "file:" keeps a name with a
  // colon or a leading '-' a plain file name.
  const std::string input = "file:" + file.string();
  const ProgramResult probe =
      RunProgram({"ffprobe", "-v", "error", "-f", "image2pipe", "-select_streams", "v:0",
                  "-show_entries", "stream=width,height", "-of", "csv=p=0", input});
  if (probe.status != 0) return Fail(error, "ffprobe failed: " + probe.output);
  const auto size = ParseSize(probe.output);
  if (!size || size->first <= 0 || size->second <= 0 || size->first > kMaxDecodedSide ||
      size->second > kMaxDecodedSide)
    return Fail(error, "ffprobe gave no usable size: " + probe.output);

  // The frame goes to a file: RunProgram mixes standard output with the tool's messages.
  const TempDir dir;
  if (dir.path().empty()) return Fail(error, "no temporary folder for the frame");
  const std::filesystem::path raw = dir / "frame.rgb";
  const ProgramResult decode =
      RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-f", "image2pipe", "-i", input, "-frames:v",
                  "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "file:" + raw.string()});
  if (decode.status != 0) return Fail(error, "ffmpeg failed: " + decode.output);
  const size_t expected = static_cast<size_t>(size->first) * static_cast<size_t>(size->second) * 3;
  const std::string bytes = ReadFileBytes(raw);
  if (bytes.size() != expected)
    return Fail(error, "ffmpeg's frame is " + std::to_string(bytes.size()) + " bytes, not " +
                           std::to_string(size->first) + "x" + std::to_string(size->second) +
                           " RGB24");
  return DecodedImage{.width = size->first,
                      .height = size->second,
                      .rgb = std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace halv::testing
