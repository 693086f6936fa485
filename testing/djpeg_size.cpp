/*
 * Has djpeg write the picture as a PPM file and reads the size from that file's header.
 */
#include "testing/djpeg_size.h"

#include <cstdio>
#include <string>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::testing {

std::optional<PictureSize> DecodedSize(const std::filesystem::path& jpeg) {
  const std::filesystem::path ppm = std::filesystem::path(jpeg).replace_extension(".ppm");
  const ProgramResult result =
      RunProgram({"djpeg", "-pnm", "-outfile", ppm.string(), jpeg.string()});
  // Any message from djpeg counts as failure, even with status 0.
  if (result.status != 0 || !result.output.empty()) return std::nullopt;
  const std::string header = ReadFileBytes(ppm).substr(0, 32);
  PictureSize size;
  // A grayscale JPEG comes out as "P5", so it gives none.
  if (std::sscanf(header.c_str(), "P6 %d %d", &size.width, &size.height) != 2) return std::nullopt;
  return size;
}

}  // namespace halv::testing
