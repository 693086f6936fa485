// One viewer's picture pipeline: the station's newest frame copied out, halved when the viewer
// streams at half size, brought into the encoder's I420 picture and encoded into one picture
// message. Every buffer is made at set-up, so a picture allocates only its message.
//
// One instance is used by one thread at a time (the server hands it to one worker per picture);
// instances are independent, so any number encode at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codec/qv01.h"
#include "common/bitmap_info.h"
#include "common/frame_format.h"
#include "common/shared_blocks.h"
#include "protocol/messages.h"
#include "server/core/server_color_converter.h"
#include "server/core/stream_frame_source.h"
#include "server/core/stream_settings.h"

namespace halv::server {

class CClientEncoder {
 public:
  enum class Outcome { kNoFrame, kPicture, kFailed };
  struct Picture {
    Outcome outcome = Outcome::kNoFrame;
    bool key = false;
    uint32_t bytes = 0;         // the compressed picture's size
    protocol::Message message;  // SRV_KEY_FRAME or SRV_DELTA_FRAME, with the capture second
  };

  // None when the encoder refuses the size or memory runs out.
  static std::unique_ptr<CClientEncoder> Create(const StreamSetup& setup,
                                                const FormatBlock& source);
  ~CClientEncoder();
  CClientEncoder(const CClientEncoder&) = delete;
  CClientEncoder& operator=(const CClientEncoder&) = delete;

  const StreamSetup& setup() const { return setup_; }
  // The SRV_FORMAT header of this stream.
  BitmapInfoHeader StreamFormat() const;

  // Takes the newest frame from `source` when it is new to this viewer and encodes it; a key
  // picture when `force_key`. A picture the encoder cannot fit, or one longer than a viewer
  // takes, is kFailed and the next one is coded intra.
  Picture EncodeNext(IStreamFrameSource& source, bool force_key);

 private:
  CClientEncoder(const StreamSetup& setup, const FormatBlock& source);

  StreamSetup setup_;
  FormatBlock source_;
  size_t frame_bytes_ = 0;  // the converters' view of one source frame (up to biSizeImage)
  BitmapInfoHeader i420_header_;
  CServerColorConverter converter_;
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> half_;
  std::vector<uint8_t> i420_;
  std::vector<uint8_t> output_;
  PlanarFrame input_;
  EncoderParams params_;
  FrameStamp last_;
};

}  // namespace halv::server
