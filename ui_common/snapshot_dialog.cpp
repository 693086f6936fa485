/*
 * Shows one RGB24 frame with an optional time caption, and saves it with the caption drawn into
 * the pixels. Painting and saving both turn the bottom-up rows into a top-down QImage and use the
 * same text drawing, so font and colour agree between screen and file. The dialog owns its frame
 * but works on the caller's settings by reference, with font_ as a Qt copy that must be rebuilt
 * when the settings' font changes. In live mode a timer pulls newer frames into frame_; leaving it
 * stops the timer and fetches once more. Handlers change the state first and then ask the picture
 * to repaint.
 */
#include "ui_common/snapshot_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/dib_geometry.h"
#include "common/language.h"
#include "common/snapshot.h"
#include "ui_common/caption_font_dialog.h"
#include "ui_common/qt_text.h"

namespace halv {

namespace {

constexpr int kBorder = 4;
constexpr int kLiveText = 61417;
constexpr int kSnapText = 61418;

// The rows of an uncompressed bottom-up RGB24 picture, or none.
std::optional<DibGeometry> Rgb24Rows(const BitmapInfoHeader& header, size_t bytes) {
  // A positive biHeight marks a bottom-up picture; top-down ones are refused because the callers
  // flip rows on that assumption.
  if (header.biBitCount != 24 || header.biCompression != kBiRgb || header.biHeight <= 0) return {};
  const auto geometry = UncompressedGeometry(header);
  // The byte count is checked here once, so the row copies in ToImage and BurnCaption can rely on
  // every row being present.
  if (!geometry || bytes < geometry->stride * static_cast<size_t>(header.biHeight)) return {};
  return geometry;
}

// The picture top-down; null when it is not an RGB24 picture.
QImage ToImage(const BitmapInfoHeader& header, std::span<const uint8_t> bits) {
  const auto rows = Rgb24Rows(header, bits.size());
  if (!rows) return {};
  const int w = header.biWidth;
  const int h = header.biHeight;
  QImage image(w, h, QImage::Format_BGR888);
  if (image.isNull()) return {};
  for (int y = 0; y < h; ++y) {
    // The last stored row is the top of the picture. Rows are copied one by one because the stride
    // of the DIB and that of the QImage need not be equal.
    std::memcpy(image.scanLine(y), bits.data() + rows->stride * static_cast<size_t>(h - 1 - y),
                static_cast<size_t>(w) * 3);
  }
  return image;
}

void DrawCaptionText(QPainter& painter, const QRect& rect, std::string_view text, const QFont& font,
                     const QColor& color) {
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, halv::FromUtf8(text));
}

// The sunken border, four one-pixel lines, around `area`.
void DrawSunkenFrame(QPainter& painter, const QRect& area) {
  const QColor light(175, 175, 159);
  const QColor dark(119, 111, 103);
  const QColor pale(247, 239, 231);
  auto ring = [&](int inset, const QColor& top_left, const QColor& bottom_right) {
    // QRect's right() and bottom() are the last pixels inside, hence the inset - 1 here and the +
    // 1 in the lower lines. For an area spanning x 4 to 103, inset 1 draws at x 3 and 104, and
    // inset 4 at 0 and 107.
    const QRect r = area.adjusted(-inset, -inset, inset - 1, inset - 1);
    painter.setPen(top_left);
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
    painter.setPen(bottom_right);
    // The bottom and right lines take the corners at the lower left and upper right, which the
    // first two lines leave out.
    painter.drawLine(r.left(), r.bottom() + 1, r.right() + 1, r.bottom() + 1);
    painter.drawLine(r.right() + 1, r.top(), r.right() + 1, r.bottom() + 1);
  };
  ring(4, light, Qt::white);
  ring(3, light, Qt::white);
  ring(2, dark, pale);
  ring(1, dark, dark);
}

}  // namespace

QFont FontFromLogFont(const SnapLogFont& font) {
  QFont qfont(QString::fromStdString(font.lfFaceName));
  // Widened before the sign is dropped, since negating the smallest int32_t would overflow. Both
  // -16 and 16 give 16 pixels, and the size is capped at 1000.
  const int64_t height = font.lfHeight < 0 ? -int64_t{font.lfHeight} : font.lfHeight;
  qfont.setPixelSize(height == 0 ? kSnapDefaultHeight
                                 : static_cast<int>(std::min<int64_t>(height, 1000)));
  // With a weight of 0 or less the QFont keeps its default weight; others are clamped to 1 to
  // 1000.
  if (font.lfWeight > 0)
    qfont.setWeight(static_cast<QFont::Weight>(std::clamp(font.lfWeight, 1, 1000)));
  qfont.setItalic(font.lfItalic != 0);
  qfont.setUnderline(font.lfUnderline != 0);
  qfont.setStrikeOut(font.lfStrikeOut != 0);
  return qfont;
}

void TakeFontChoice(const QFont& font, SnapLogFont& into) {
  std::string face = font.family().toStdString();
  if (face.size() > SnapLogFont::kMaxFaceName) {
    // Steps back to the start of a UTF-8 character so that the cut never leaves half of one.
    size_t end = SnapLogFont::kMaxFaceName;
    while (end > 0 && (static_cast<unsigned char>(face[end]) & 0xC0) == 0x80) --end;
    face.resize(end);
  }
  into.lfFaceName = face;
  // pixelSize() is -1 for a font set in points, which is then converted at 96 dots per inch and
  // rounded: 12 points become 16 pixels.
  const int pixels = font.pixelSize() > 0
                         ? font.pixelSize()
                         : std::max(1, static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5));
  // A negative LOGFONT height means the character height, not the cell height. FontFromLogFont
  // drops the sign again, so the pixel size survives the round trip.
  into.lfHeight = -pixels;
  into.lfWeight = static_cast<int32_t>(font.weight());
  into.lfItalic = font.italic() ? 1 : 0;
  into.lfUnderline = font.underline() ? 1 : 0;
  into.lfStrikeOut = font.strikeOut() ? 1 : 0;
}

QColor ColorFromColorRef(uint32_t color) {
  // Red is in the low byte: 0x000000FF is pure red and 0x0000FF00 pure green.
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

uint32_t ColorRefFromColor(const QColor& color) {
  // The inverse of ColorFromColorRef; alpha is dropped and the top byte stays 0.
  return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
         (static_cast<uint32_t>(color.blue()) << 16);
}

bool BurnCaption(const BitmapInfoHeader& header, std::span<uint8_t> bits, std::string_view text,
                 const QFont& font, const QColor& color, QPoint origin) {
  // QPainter draws on a top-down QImage, so the caption goes into a converted copy whose rows are
  // then written back flipped. A picture that ToImage refuses leaves before `bits` is touched.
  QImage image = ToImage(header, bits);
  if (image.isNull()) return false;
  {
    // The inner scope ends the painter before the rows are read back.
    QPainter painter(&image);
    DrawCaptionText(painter, QRect(origin, image.size()), text, font, color);
  }
  // This cannot be empty: ToImage has already passed the same check on the same header and size.
  const auto rows = Rgb24Rows(header, bits.size());
  const int h = header.biHeight;
  for (int y = 0; y < h; ++y) {
    std::memcpy(bits.data() + rows->stride * static_cast<size_t>(h - 1 - y), image.constScanLine(y),
                static_cast<size_t>(header.biWidth) * 3);
  }
  return true;
}

int SaveSnapshotFile(const SnapshotFrame& frame, const std::filesystem::path& file, bool caption,
                     const SnapSettings& settings, QPoint caption_origin) {
  // The caption is burnt into this copy, so the caller's frame stays without text and can be saved
  // again with another font or no caption.
  std::vector<uint8_t> copy = frame.bits;
  if (caption) {
    BurnCaption(frame.header, copy, SnapshotCaption(frame.time), FontFromLogFont(settings.font),
                ColorFromColorRef(settings.color), caption_origin);
  }
  const std::string folder = file.parent_path().string();
  std::string name = file.filename().string();
  if (SnapshotKindFor(file) == SnapshotFileKind::kJpeg) {
    return SaveDibAsJpeg(frame.header, copy, frame.time, folder, name, false);
  }
  return SaveDibAsBmp(frame.header, copy, frame.time, folder, name, false);
}

// The picture area with its border: the frame stretched, and the caption when it is on and the
// picture is not live.
class CSnapshotDlg::Picture : public QWidget {
 public:
  Picture(CSnapshotDlg& dialog, QSize area) : QWidget(&dialog), dialog_(dialog) {
    // The widget is larger than the area by the border on both sides; a 352 x 288 area makes it
    // 360 x 296.
    setFixedSize(area + QSize(2 * kBorder, 2 * kBorder));
  }
  QRect Area() const { return rect().adjusted(kBorder, kBorder, -kBorder, -kBorder); }
  // Both paintEvent and RenderPicture draw through here, so a rendered image follows the same
  // rules as the screen.
  void Render(QPainter& painter) const {
    const QRect area = Area();
    DrawSunkenFrame(painter, area);
    // Converted anew on each paint, so a frame replaced by the live mode needs only an update(). A
    // frame that cannot be converted shows as black.
    const QImage image = ToImage(dialog_.frame_.header, dialog_.frame_.bits);
    if (image.isNull()) {
      painter.fillRect(area, Qt::black);
    } else {
      painter.drawImage(area, image);
    }
    if (!dialog_.live_ && dialog_.caption_) {
      DrawCaptionText(painter, area, SnapshotCaption(dialog_.frame_.time), dialog_.font_,
                      ColorFromColorRef(dialog_.settings_.color));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    Render(painter);
  }

 private:
  CSnapshotDlg& dialog_;
};

CSnapshotDlg::CSnapshotDlg(Program program, SnapshotFrame frame, SnapSettings& settings,
                           FrameSource refresh, const CLanguage* language, QWidget* parent)
    : QDialog(parent),
      program_(program),
      frame_(std::move(frame)),
      settings_(settings),
      refresh_(std::move(refresh)),
      language_(language),
      font_(FontFromLogFont(settings.font)) {
  setWindowTitle("Snapshot");
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout;
  caption_box_ = new QCheckBox("&Caption", this);
  caption_box_->setChecked(caption_);
  // Connected to clicked, which setChecked does not emit. With toggled, a direct call of OnCaption
  // would run the handler a second time and undo the change.
  connect(caption_box_, &QCheckBox::clicked, this, [this] { OnCaption(); });
  buttons->addWidget(caption_box_);
  // In other cases live_button_ stays null, which OnLive allows for.
  if (program_ == Program::kStation && refresh_) {
    live_button_ = new QPushButton(LiveText(false), this);
    connect(live_button_, &QPushButton::clicked, this, [this] { OnLive(); });
    buttons->addWidget(live_button_);
  }
  auto* font_button = new QPushButton("&Font...", this);
  connect(font_button, &QPushButton::clicked, this, [this] { OnFont(); });
  buttons->addWidget(font_button);
  auto* save_button = new QPushButton("&Save...", this);
  connect(save_button, &QPushButton::clicked, this, [this] { OnSave(); });
  buttons->addWidget(save_button);
  buttons->addStretch(1);
  auto* close_button = new QPushButton("Cl&ose", this);
  close_button->setDefault(true);
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close_button);

  // The chrome measured around a picture area of the smallest size, then the area fitted.
  const bool player = program_ == Program::kPlayer;
  const QSize base(player ? 400 : 352, 288);
  picture_ = new Picture(*this, base);
  layout->addWidget(picture_, 0, Qt::AlignLeft | Qt::AlignTop);
  layout->addLayout(buttons);
  // The layout is measured with the base-sized picture in it, so the chrome covers the margins,
  // spacing, buttons and sunken border. The picture must therefore be in the layout before this
  // line.
  const QSize chrome = layout->totalSizeHint() - base;
  QSize screen(800, 600);
  // The available geometry leaves out space taken by things like a task bar; 800 x 600 stands in
  // when there is no screen.
  if (const QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry().size();
  const SnapshotArea area =
      FitSnapshotArea({frame_.header.biWidth, std::abs(frame_.header.biHeight), chrome.width(),
                       chrome.height(), screen.width(), screen.height(), player});
  picture_->setFixedSize(area.width + 2 * kBorder, area.height + 2 * kBorder);
  // The dialog's size now follows the layout's size hint and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  timer_ = new QTimer(this);
  // The timer is only set up here; OnLive starts and stops it.
  timer_->setInterval(kLiveIntervalMs);
  connect(timer_, &QTimer::timeout, this, [this] { OnTimer(); });
}

CSnapshotDlg::~CSnapshotDlg() = default;

QString CSnapshotDlg::LiveText(bool live) const {
  // Live on: the button offers to snap; off: to go live.
  const int id = live ? kSnapText : kLiveText;
  const char* key = live ? "IDS_STRING_SNAP1" : "IDS_STRING_LIVE";
  if (language_ != nullptr) return QString::fromStdString(language_->LangText(key, id));
  return live ? "&Snap" : "&Live";
}

// Area() is in the picture widget's own coordinates; adding the widget's position gives dialog
// coordinates.
QRect CSnapshotDlg::PictureArea() const { return picture_->Area().translated(picture_->pos()); }

QImage CSnapshotDlg::RenderPicture() const {
  QImage image(picture_->size(), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  QPainter painter(&image);
  picture_->Render(painter);
  return image;
}

void CSnapshotDlg::OnLive() {
  if (!refresh_) return;
  if (live_) {
    timer_->stop();
    live_ = false;
    // One last fetch, so the still picture is the newest frame. When the source has none newer, it
    // returns false and the last shown frame stays. The caption, hidden while live, comes back
    // with the repaint below.
    refresh_(frame_);
  } else {
    live_ = true;
    // The frame on show stays until the first timeout, kLiveIntervalMs later.
    timer_->start();
  }
  if (live_button_ != nullptr) live_button_->setText(LiveText(live_));
  picture_->update();
}

void CSnapshotDlg::OnTimer() {
  // Repaints only when the source delivered a newer frame.
  if (live_ && refresh_ && refresh_(frame_)) picture_->update();
}

void CSnapshotDlg::OnCaption() {
  caption_ = !caption_;
  // After a click the box already has this state; after a direct call this brings it into line
  // with caption_.
  caption_box_->setChecked(caption_);
  picture_->update();
}

void CSnapshotDlg::OnFont() {
  CCaptionFontDlg box(settings_, {}, this);
  if (box.exec() != QDialog::Accepted) return;
  // font_ is a converted copy and has to be rebuilt here. The colour needs no such step, as Render
  // reads it from settings_ each time.
  font_ = FontFromLogFont(settings_.font);
  picture_->update();
}

void CSnapshotDlg::OnSave() {
  QFileDialog box(this);
  box.setAcceptMode(QFileDialog::AcceptSave);
  box.setNameFilters({"JPEG Files (*.jpg)", "Bitmap File (*.bmp)"});
  box.setDefaultSuffix("jpg");
  connect(&box, &QFileDialog::filterSelected, &box, [&box](const QString& filter) {
    // The suffix is added to a name typed without one, and SnapshotKindFor picks the writer by it:
    // "door" under the bitmap filter becomes door.bmp and is written as BMP.
    box.setDefaultSuffix(filter.contains("*.bmp") ? "bmp" : "jpg");
  });
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return;
  SaveTo(box.selectedFiles().front().toStdString());
}

int CSnapshotDlg::SaveTo(const std::filesystem::path& file) {
  return SaveSnapshotFile(frame_, file, caption_, settings_, PictureArea().topLeft());
}

}  // namespace halv
