/*
 * Turns a station's frames into encoded picture messages for one stream setup. Create checks the
 * sizes, allocates the buffers and starts the encoder, or gives back null, so a caller never holds
 * a half-built object. Each EncodeNext then takes a frame through optional halving, I420
 * conversion, encoding and message building, reusing the same buffers and encoder state, so calls
 * must not overlap.
 */
#include "server/core/client_encoder.h"

#include <limits>
#include <new>

#include "codec/encoder.h"
#include "protocol/stream_format.h"
#include "server/core/i420_layout.h"

namespace halv::server {

CClientEncoder::CClientEncoder(const StreamSetup& setup, const FormatBlock& source)
    : setup_(setup), source_(source), i420_header_(I420Header(setup.width, setup.height)) {}

std::unique_ptr<CClientEncoder> CClientEncoder::Create(const StreamSetup& setup,
                                                       const FormatBlock& source) {
  const auto frame_bytes = CServerColorConverter::SourceFrameBytes(source.subtype, source.header);
  const size_t bound = codec::EncoderOutputBound(setup.width, setup.height);
  // EncodePicture takes its output size as an int, so a larger bound could not be passed on.
  if (!frame_bytes || bound == 0 || bound > static_cast<size_t>(std::numeric_limits<int>::max()))
    return nullptr;
  std::unique_ptr<CClientEncoder> e(new (std::nothrow) CClientEncoder(setup, source));
  if (!e) return nullptr;
  try {
    e->frame_bytes_ = *frame_bytes;
    e->raw_.resize(source.header.biSizeImage);
    if (setup.half_size) e->half_.resize(setup.working.biSizeImage);
    const I420Layout layout = I420LayoutOf(setup.width, setup.height);
    e->i420_.resize(layout.bytes);
    // input_ keeps raw pointers into i420_, so i420_ must not be resized after this.
    e->output_.resize(bound);
    // The encoder reads chroma rows at stride / 2: true of this layout, whose widths are
    // multiples of 16.
    e->input_.y = e->i420_.data();
    e->input_.u = e->i420_.data() + layout.u_offset;
    e->input_.v = e->i420_.data() + layout.v_offset;
    e->input_.stride = static_cast<int32_t>(layout.y_stride);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  e->params_.width = setup.width;
  e->params_.height = setup.height;
  e->params_.quantizer = setup.quantizer;
  e->params_.key_frame_interval = setup.key_interval;
  e->params_.motion_search = 0;
  if (EncoderInit(&e->params_) < 0) return nullptr;
  return e;
}

// Also runs when Create gives up early, so EncoderRelease must accept params_ that EncoderInit
// never saw or refused.
CClientEncoder::~CClientEncoder() { EncoderRelease(&params_); }

BitmapInfoHeader CClientEncoder::StreamFormat() const {
  return protocol::MakeStreamFormat(setup_.width, setup_.height);
}

CClientEncoder::Picture CClientEncoder::EncodeNext(IStreamFrameSource& source, bool force_key) {
  Picture picture;
  // ReadFrame works on a copy, so last_ stays as it was when it returns 0.
  FrameStamp stamp = last_;
  if (source.ReadFrame(raw_, stamp) == 0) return picture;
  // Moves on before the conversion, so a frame that fails below still counts as taken.
  last_ = stamp;
  // From here each early return reports a failure, distinct from the default outcome for no frame.
  picture.outcome = Outcome::kFailed;
  std::span<const uint8_t> frame(raw_.data(), frame_bytes_);
  if (setup_.half_size) {
    if (converter_.HalfSize(source_.subtype, source_.header, frame, half_) == 0) return picture;
    frame = std::span<const uint8_t>(half_.data(), setup_.working.biSizeImage);
  }
  if (converter_.ToI420(source_.subtype, setup_.working, frame, i420_header_, i420_) == 0)
    return picture;
  params_.force_key_frame = force_key ? 1 : 0;
  const int bytes =
      EncodePicture(&params_, &input_, output_.data(), static_cast<int>(output_.size()));
  // Cleared even when encoding failed, so a request covers one attempt.
  params_.force_key_frame = 0;
  if (bytes <= 0) return picture;
  auto message =
      protocol::BuildPicture(params_.key_frame != 0,
                             std::span<const uint8_t>(output_.data(), size_t(bytes)), stamp.second);
  if (!message) return picture;  // the caller asks for a key picture next
  picture.outcome = Outcome::kPicture;
  // Taken from the encoder rather than force_key, since key_frame_interval can also bring a key
  // picture.
  picture.key = params_.key_frame != 0;
  picture.bytes = static_cast<uint32_t>(bytes);
  picture.message = std::move(*message);
  return picture;
}

}  // namespace halv::server
