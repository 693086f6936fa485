/*
 * Turns a picture in memory into a snapshot file, either a BMP written through CDib or a JPEG
 * encoded first and then put in place as a whole. Both savers settle the file name first, from the
 * picture's time or from the caller's own name. They then build the file contents, write them
 * under the joined folder path, and only after success hand the name back. Every failure ends in 0
 * with the caller's name untouched. Nothing is kept between calls.
 */
#include "common/snapshot.h"

#include "common/dib.h"
#include "common/dib_geometry.h"
#include "common/file_functions.h"
#include "common/jpeg_writer.h"
#include "platform/file_replace.h"

namespace {

// The picture's rows when the header describes a picture we write and `bits` holds them all.
std::optional<std::span<const uint8_t>> PictureRows(const halv::BitmapInfoHeader& header,
                                                    std::span<const uint8_t> bits) {
  // The geometry is tested before it is used, since reading an empty optional is undefined. A
  // buffer shorter than the rows is refused, so no later step reads past its end.
  const auto g = halv::UncompressedGeometry(header);
  if (!g || bits.size() < g->rowsBytes) return std::nullopt;
  // Bytes after the last row are cut off. The result is a view into the caller's memory, not a
  // copy, so that memory must stay alive while the view is used.
  return bits.first(g->rowsBytes);
}

// The file name to write: made from the time with `timestamp`, else the caller's.
std::optional<std::string> TargetName(std::optional<std::time_t> time, const std::string& name,
                                      bool timestamp, std::string_view extension) {
  // A caller's own name is taken exactly as given: the extension is not appended and the time is
  // ignored. An empty name counts as missing.
  if (!timestamp) return name.empty() ? std::nullopt : std::optional<std::string>(name);
  if (!time) return std::nullopt;
  std::string made = halv::SnapshotName(*time, extension);
  // SnapshotName reports failure as an empty string; it becomes nullopt here so that the savers
  // have a single test for "no usable name".
  return made.empty() ? std::nullopt : std::optional<std::string>(std::move(made));
}

}  // namespace

namespace halv {

std::string SnapshotName(std::time_t time, std::string_view extension) {
  std::tm local{};
  // localtime_r fills a local structure, where localtime would use one shared by all threads. It
  // returns null when the time cannot be expressed as a calendar date.
  if (!::localtime_r(&time, &local)) return {};
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  // strftime returns 0 when the text does not fit, and the buffer's contents are then unspecified,
  // so it must not be read. A four-digit year needs 15 characters: 5 March 2024, 14:07:09 local
  // time gives 20240305-140709. Names resolve to one second, so two pictures of the same second
  // get the same name.
  if (n == 0) return {};
  return std::string(text, n) + std::string(extension);
}

}  // namespace halv

int SaveDibAsBmp(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits,
                 std::optional<std::time_t> time, std::string_view folder, std::string& name,
                 bool timestamp) {
  const auto rows = PictureRows(header, bits);
  const auto fileName = TargetName(time, name, timestamp, ".bmp");
  // All inputs are checked here, before anything is built or written. An empty folder is refused
  // rather than passed on to JoinPath.
  if (!rows || !fileName || folder.empty()) return 0;
  halv::BitmapInfoHeader h = header;
  // The copied header gets the length of the rows really handed on, whatever the caller's header
  // said. For 640 x 480 at 24 bits a row takes 1920 bytes, so the size is 1920 * 480 = 921600.
  h.biSizeImage = static_cast<uint32_t>(rows->size());
  const CDib dib(h, *rows);
  // The validity test comes first, so Save never runs on a bitmap that could not be built. Any
  // result of Save other than 1 counts as failure.
  if (!dib.IsValid() || dib.Save(halv::JoinPath(folder, *fileName)) != 1) return 0;
  // Set last, so a caller that gets 0 still has the name it passed in.
  name = *fileName;
  return 1;
}

int SaveDibAsJpeg(const halv::BitmapInfoHeader& header, std::span<const uint8_t> bits,
                  std::time_t time, std::string_view folder, std::string& name, bool timestamp) {
  // The time is a plain value here, so TargetName always receives one; with a timestamp, only a
  // failed conversion leaves the name missing.
  const auto fileName = TargetName(time, name, timestamp, ".jpg");
  if (!fileName || folder.empty()) return 0;
  // The whole JPEG is made in memory before the disk is touched, so a picture that cannot be
  // encoded leaves an existing file of that name as it was. The bits go to the encoder untrimmed,
  // without passing through PictureRows.
  const auto jpeg = halv::EncodeJpeg(header, bits);
  if (!jpeg || !halv::ReplaceFileContents(halv::JoinPath(folder, *fileName), *jpeg)) return 0;
  name = *fileName;
  return 1;
}
