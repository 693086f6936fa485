/*
 * Stores a dialog's newest raw frame and turns it into a displayable picture on request. SetFormat
 * must succeed before SetFrame accepts anything, and a successful conversion is reused until the
 * next SetFrame or SetFormat. There is no locking here, so callers must not use one holder from
 * several threads at once.
 */
#include "station/capture/frame_holder.h"

#include <algorithm>
#include <cstdlib>

#include "common/frame_layout.h"
#include "common/media_subtype.h"

using halv::BitmapInfoHeader;

bool CFrameHolder::IsRgb24Source() const { return subtype_ == halv::MEDIASUBTYPE_RGB24; }

int CFrameHolder::SetFormat(const halv::Guid& subtype, const BitmapInfoHeader& header) {
  // The old state is dropped before the new header is examined, so a refused header leaves no
  // format instead of the previous one.
  source_header_.reset();
  has_frame_ = false;
  rgb_valid_ = false;
  const halv::Guid normalized = halv::NormalizeYuvSubtype(subtype, header.biCompression);
  const std::optional<size_t> needed = halv::color::SubtypeFrameBytes(normalized, header);
  if (!needed || *needed == 0) return 0;
  subtype_ = normalized;
  source_header_ = header;
  // A header may state a larger image than its rows need (a driver's padding); never a smaller.
  frame_bytes_ = std::max<size_t>(*needed, header.biSizeImage);
  if (!IsRgb24Source()) {
    rgb_header_ = BitmapInfoHeader{};
    rgb_header_.biWidth = header.biWidth;
    // The converter writes bottom-up rows whatever the source's order.
    rgb_header_.biHeight = std::abs(header.biHeight);
    rgb_header_.biPlanes = 1;
    rgb_header_.biBitCount = 24;
    rgb_header_.biCompression = halv::kBiRgb;
    rgb_header_.biSizeImage = static_cast<uint32_t>(halv::color::Rgb24Stride(header.biWidth) *
                                                    static_cast<size_t>(rgb_header_.biHeight));
  }
  return 1;
}

const BitmapInfoHeader* CFrameHolder::GetDisplayFormat() const {
  if (!source_header_) return nullptr;
  return IsRgb24Source() ? &*source_header_ : &rgb_header_;
}

int CFrameHolder::SetFrame(std::span<const uint8_t> frame, uint32_t second, uint32_t sequence) {
  if (!source_header_ || frame.size() < frame_bytes_) return 0;
  if (raw_.size() != frame_bytes_) raw_.resize(frame_bytes_);
  // A longer frame is accepted, but only the first frame_bytes_ bytes are kept.
  std::copy_n(frame.begin(), frame_bytes_, raw_.begin());
  second_ = second;
  sequence_ = sequence;
  has_frame_ = true;
  rgb_valid_ = false;
  return 1;
}

// The returned span points into the holder's own buffers, so it must not be used after a later
// SetFrame or SetFormat.
std::span<const uint8_t> CFrameHolder::GetRGB24() {
  if (!has_frame_ || !source_header_) return {};
  if (IsRgb24Source()) return raw_;
  if (!rgb_valid_) {
    if (rgb_.size() != rgb_header_.biSizeImage) rgb_.resize(rgb_header_.biSizeImage);
    ++conversions_;
    // On failure rgb_valid_ stays false, so the next call converts the same frame again;
    // conversions_ counts that attempt too.
    if (converter_.ToRGB24(subtype_, *source_header_, raw_, rgb_header_, rgb_) != 1) return {};
    rgb_valid_ = true;
  }
  return rgb_;
}
