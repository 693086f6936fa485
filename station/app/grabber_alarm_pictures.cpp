/*
 * Polls the grabber until a usable new frame turns up, then copies it out with its header and
 * second; it returns nothing when time runs out.
 */
#include "station/app/grabber_alarm_pictures.h"

#include <thread>

#include "common/dib.h"

namespace halv {

std::optional<AlarmPicture> GrabberAlarmPictures::TakePicture(uint32_t after_second,
                                                              std::chrono::milliseconds wait) {
  constexpr std::chrono::milliseconds kStep{20};
  grabber_.AddConsumer();
  // Its destructor takes the consumer off again on every way out, early returns included.
  struct Leave {
    grabberCallback& grabber;
    ~Leave() { grabber.RemoveConsumer(); }
  } leave{grabber_};
  // Read after joining, so a frame already stored by then compares equal and is passed over.
  const FrameStamp joined = grabber_.Stamp();
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // A frame stored since this call joined, of a later second than the caller has.
    const FrameStamp stamp = grabber_.Stamp();
    const std::optional<BitmapInfoHeader> header = grabber_.GetVideoFormatRGB24();
    if (stamp != joined && stamp.second > after_second && header && header->biBitCount == 24 &&
        header->biWidth > 0 && header->biHeight != 0) {
      const uint64_t expected =
          DibStride(header->biWidth, 24) *
          static_cast<uint64_t>(header->biHeight < 0 ? -header->biHeight : header->biHeight);
      if (expected == 0 || expected > grabberCallback::kMaxFrameBytes) return std::nullopt;
      AlarmPicture picture;
      picture.header = *header;
      picture.header.biSizeImage = static_cast<uint32_t>(expected);
      picture.bits.resize(static_cast<size_t>(expected));
      const int copied = grabber_.GetCurrentVideoFrameRGB24(picture.bits, nullptr, nullptr);
      // A copy of any other size does not fit the header read above, so it is dropped and polling
      // goes on.
      if (copied > 0 && static_cast<uint64_t>(copied) == expected) {
        picture.second = stamp.second;
        return picture;
      }
    }
    // Gives up when another step would pass the deadline; a wait under 20 ms still gets one try.
    if (std::chrono::steady_clock::now() + kStep > deadline) return std::nullopt;
    std::this_thread::sleep_for(kStep);
  }
}

}  // namespace halv
