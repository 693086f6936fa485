/*
 * Ties the decoder context to the connection's lifetime, with decoder_open deciding whether there
 * is one to release.
 */
#include "viewer/core/stream_connection.h"

namespace halv::viewer {

StreamConnection::~StreamConnection() {
  if (decoder_open) DecoderRelease(&decoder);
}

bool StreamConnection::OpenDecoder(const BitmapInfoHeader& stream_format) {
  if (decoder_open) DecoderRelease(&decoder);
  // Cleared before DecoderInit so that a failed reopening leaves nothing for the destructor to
  // release twice.
  decoder_open = false;
  decoder = DecoderParams{};
  decoder.width = stream_format.biWidth;
  decoder.height = stream_format.biHeight;
  if (DecoderInit(&decoder) < 0) return false;
  decoder_open = true;
  format = stream_format;
  // 320 x 240 gives 76800 luma bytes, plus 38400 for both chroma planes.
  const size_t area =
      static_cast<size_t>(stream_format.biWidth) * static_cast<size_t>(stream_format.biHeight);
  picture.assign(area + area / 2, 0);
  return true;
}

}  // namespace halv::viewer
