// CFrameHolder: the video format and the newest raw frame of a dialog that shows the live picture
// (the motion mask editor and the motion options dialog), with an RGB24 copy for display made
// only when it is asked for and the frame changed since the last one.
//
// Frames are copied in whole: a frame shorter than the format says is refused, never read past.
// An RGB24 source needs no copy: its own header and frame are what is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/bitmap_info.h"
#include "common/color_converter.h"
#include "common/guid.h"

class CFrameHolder {
 public:
  // Keeps the subtype and a copy of the header and, for a subtype other than RGB24, makes the
  // header of the RGB24 copy (bottom-up, the converter's row layout). The frame held so far no
  // longer fits and is dropped. 1; 0 for a header whose frame size cannot be known (compressed,
  // damaged), after which the holder has no format.
  int SetFormat(const halv::Guid& subtype, const halv::BitmapInfoHeader& header);

  // The header of what GetRGB24 gives: the source header for RGB24 sources, else the RGB24 one.
  // Null without a format.
  const halv::BitmapInfoHeader* GetDisplayFormat() const;

  // Copies the frame's bytes (the format's image size) and its stamps. 1; 0 without a format or
  // when `frame` is shorter than the format's image size (the held frame then stays).
  int SetFrame(std::span<const uint8_t> frame, uint32_t second = 0, uint32_t sequence = 0);

  // The picture to show, bottom-up rows as GetDisplayFormat describes: none without a frame;
  // the raw frame for RGB24 sources; otherwise the RGB24 copy, converted only when the frame
  // changed since it was made (none when the conversion fails).
  std::span<const uint8_t> GetRGB24();

  bool HasFrame() const { return has_frame_; }
  uint32_t Second() const { return second_; }
  uint32_t Sequence() const { return sequence_; }
  // How many conversions have been made so far (each costs a whole frame's work).
  uint64_t Conversions() const { return conversions_; }

 private:
  bool IsRgb24Source() const;

  CColorConverter converter_;
  bool rgb_valid_ = false;
  halv::Guid subtype_{};
  std::optional<halv::BitmapInfoHeader> source_header_;
  halv::BitmapInfoHeader rgb_header_;
  size_t frame_bytes_ = 0;  // what one raw frame takes
  std::vector<uint8_t> raw_;
  std::vector<uint8_t> rgb_;
  bool has_frame_ = false;
  uint32_t second_ = 0;
  uint32_t sequence_ = 0;
  uint64_t conversions_ = 0;
};
