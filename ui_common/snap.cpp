/*
 * Converts a picture to the frame the snapshot dialog needs and runs that dialog on the caption
 * settings kept here. The dialog edits settings_ in place through a reference. A change accepted
 * there reaches the settings file only when SaveSettings is called afterwards.
 */
#include "ui_common/snap.h"

#include <QImage>

#include <cstring>

#include "common/dib.h"
#include "common/dib_geometry.h"
#include "ui_common/dib_paint.h"

void CSnap::LoadSettings(const std::filesystem::path& settings_path) {
  settings_ = halv::LoadSnapSettings(settings_path);
}

void CSnap::SaveSettings(const std::filesystem::path& settings_path) {
  halv::SaveSnapSettings(settings_, settings_path);
}

int CSnap::ShowSnapshot(const CDib& picture, std::time_t time, halv::CSnapshotDlg::Program program,
                        QWidget* parent) {
  auto frame = halv::Rgb24FrameFromDib(picture, time);
  if (!frame) return 0;
  halv::CSnapshotDlg dialog(program, std::move(*frame), settings_, {}, nullptr, parent);
  return dialog.exec();
}

namespace halv {

std::optional<SnapshotFrame> Rgb24FrameFromDib(const CDib& picture, std::time_t time) {
  // BGR888 holds each pixel in a DIB's byte order, blue first, so whole rows can be copied below.
  const QImage image = DibToImage(picture).convertToFormat(QImage::Format_BGR888);
  if (image.isNull()) return {};
  SnapshotFrame frame;
  frame.time = time;
  frame.header.biWidth = image.width();
  frame.header.biHeight = image.height();
  frame.header.biBitCount = 24;
  const auto geometry = UncompressedGeometry(frame.header);
  if (!geometry) return {};
  frame.header.biSizeImage = static_cast<uint32_t>(geometry->stride * image.height());
  frame.bits.assign(frame.header.biSizeImage, 0);
  const int h = image.height();
  for (int y = 0; y < h; ++y) {
    // Image rows start at the top and DIB rows at the bottom, so row 0 goes to slot h - 1. Only
    // width * 3 bytes are copied; padding up to the stride keeps its zeros.
    std::memcpy(frame.bits.data() + geometry->stride * static_cast<size_t>(h - 1 - y),
                image.constScanLine(y), static_cast<size_t>(image.width()) * 3);
  }
  return frame;
}

}  // namespace halv
