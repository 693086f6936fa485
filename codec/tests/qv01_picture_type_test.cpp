#include "codec/qv01_picture_type.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "codec/bit_writer.h"
#include "codec/picture_header.h"
#include "codec/qv01.h"

namespace halv::codec {
namespace {

// The encoder's own pictures: the check agrees with what the encoder says it coded.
TEST(Qv01PictureTypeTest, AgreesWithTheEncodersKeyPictures) {
  constexpr int kWidth = 64, kHeight = 48, kPictures = 10;
  EncoderParams params;
  params.width = kWidth;
  params.height = kHeight;
  params.quantizer = 8;
  params.key_frame_interval = 3;
  params.motion_search = 1;
  ASSERT_EQ(EncoderInit(&params), 0);
  std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2);
  std::vector<uint8_t> out(MaxPictureBytes(kWidth, kHeight));
  int keys = 0;
  for (int i = 0; i < kPictures; ++i) {
    for (size_t p = 0; p < planes.size(); ++p) planes[p] = static_cast<uint8_t>(p * 7 + i * 5);
    PlanarFrame frame{planes.data(), planes.data() + kWidth * kHeight,
                      planes.data() + kWidth * kHeight * 5 / 4, kWidth};
    const int n = EncodePicture(&params, &frame, out.data(), static_cast<int>(out.size()));
    ASSERT_GT(n, 0);
    SCOPED_TRACE(i);
    const std::span<const uint8_t> head(out.data(), std::min<size_t>(64, static_cast<size_t>(n)));
    EXPECT_EQ(Qv01PictureIsIntra(head), std::optional<bool>(params.key_frame == 1));
    keys += params.key_frame;
  }
  EncoderRelease(&params);
  EXPECT_EQ(keys, 4);  // pictures 0, 3, 6, 9
}

// Headers of both forms (plain and extended type, standard and custom size), each type, and
// what is not a header at all.
TEST(Qv01PictureTypeTest, ReadsEveryHeaderFormAndRefusesOthers) {
  struct Case {
    int width, height, type;
  };
  for (const Case c : {Case{176, 144, kPictureIntra}, Case{176, 144, kPictureInter},
                       Case{64, 48, kPictureIntra}, Case{640, 480, kPictureInter}}) {
    SCOPED_TRACE(c.width);
    uint8_t bytes[16] = {};
    BitWriter w(bytes);
    PictureHeader h;
    h.width = c.width;
    h.height = c.height;
    h.picture_type = c.type;
    h.quantizer = 10;
    ASSERT_TRUE(WritePictureHeader(w, h));
    ASSERT_GE(w.Finish(), 0);
    EXPECT_EQ(Qv01PictureIsIntra(bytes), std::optional<bool>(c.type == kPictureIntra));
    // Cut inside the picture type: no answer, and no read past the bytes given.
    EXPECT_EQ(Qv01PictureIsIntra(std::span<const uint8_t>(bytes, 4)), std::nullopt);
  }
  // A plain-type header: PSC, TR 0, PTYPE 10 000 010 (QCIF) then 0 (INTRA) / 1 (INTER).
  const uint8_t plain_intra[] = {0x00, 0x00, 0x80, 0x02, 0x08, 0x00};
  const uint8_t plain_inter[] = {0x00, 0x00, 0x80, 0x02, 0x0A, 0x00};
  EXPECT_EQ(Qv01PictureIsIntra(plain_intra), std::optional<bool>(true));
  EXPECT_EQ(Qv01PictureIsIntra(plain_inter), std::optional<bool>(false));
  // Not a picture header: no answer, and never a key picture (a recovered clip's index would
  // otherwise mark a damaged chunk as a place to start playing).
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46};
  const uint8_t zeros[16] = {};
  for (const std::span<const uint8_t> bytes :
       {std::span<const uint8_t>(jpeg), std::span<const uint8_t>(zeros),
        std::span<const uint8_t>()}) {
    EXPECT_EQ(Qv01PictureIsIntra(bytes), std::nullopt) << bytes.size() << " bytes";
    EXPECT_FALSE(IsQv01KeyPicture(bytes)) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace halv::codec
