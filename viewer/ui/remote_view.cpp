/*
 * Paints the skin and the video, and turns button clicks into commands. LoadSkin has to come
 * first: painting, layout and CreateButtons read the sizes, borders and folder it sets. Present
 * leaves a picture in latest_ and asks for a paint; paintEvent then takes it, converts it into
 * image_ and draws it inside the borders. Clicks pass through OnCommand to Post, which runs them
 * later from the event loop.
 */
#include "viewer/ui/remote_view.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QWindow>

#include <span>

#include "common/guid.h"
#include "ui_common/dib_paint.h"
#include "viewer/core/remote_view_ids.h"

namespace {

namespace v = halv::viewer;

QRect ToQRect(const v::ViewRect& r) { return QRect(r.x, r.y, r.width, r.height); }

}  // namespace

CRemoteView::CRemoteView(QWidget* parent) : QWidget(parent) {
  // Tells Qt not to erase the background before a paint, which avoids flicker. In return
  // paintEvent has to cover the area itself, with the frame tiles and the inner rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::ArrowCursor);
  info_bar_ = new CRemoteInfoBar(this);
  info_bar_->show();
}

CRemoteView::~CRemoteView() = default;

// Stops at the first frame, mask or no-signal file that fails, before the borders and the minimum
// size are touched; pieces loaded up to then stay.
bool CRemoteView::LoadSkin(const std::filesystem::path& folder) {
  skin_folder_ = folder;
  for (int i = 0; i < halv::kSkinPieceCount; ++i) {
    auto& dib = frames_[static_cast<size_t>(i)];
    if (!dib.Load(folder / std::string(halv::SkinPieceFile(i)))) return false;
    frame_images_[static_cast<size_t>(i)] = DibToImage(dib);
    sizes_[static_cast<size_t>(i)] = QSize(dib.Width(), dib.Height());
  }
  for (int i = 0; i < halv::kSkinPieceCount; ++i) {
    const auto path =
        folder / std::string(halv::kSkinMaskFolder) / std::string(halv::SkinPieceFile(i));
    if (!masks_[static_cast<size_t>(i)].Load(path)) return false;
  }
  if (!no_signal_.Load(folder / "NoSignal.bmp")) return false;
  no_signal_image_ = DibToImage(no_signal_);
  // The four edge pictures set the border thickness, so a skin with wider pieces shrinks InnerRect
  // and raises the minimum size with no change in code.
  borders_ = {sizes_[halv::kPieceLeft].width(), sizes_[halv::kPieceTop].height(),
              sizes_[halv::kPieceRight].width(), sizes_[halv::kPieceBottom].height()};
  setMinimumSize(MinimumViewSize());
  // The icons' result is held back so that the new frame is repainted even when an icon is
  // missing.
  const bool icons = info_bar_->LoadIcons(folder);
  update();
  return icons;
}

void CRemoteView::CreateButtons(int cx, int cy) {
  if (!ButtonsCreated()) {
    for (int i = 0; i < v::kRemoteButtonCount; ++i) {
      const v::RemoteButtonDef& def = v::RemoteButtonAt(i);
      // Ids run on from IDC_SKIN_CONNECT in the order of RemoteButtonAt. SkinButton and OnCommand
      // rely on that, so the table and the ids have to change together.
      const int id = v::IDC_SKIN_CONNECT + i;
      auto* button = new CSkinButton(
          QString::fromLatin1(def.name.data(), static_cast<qsizetype>(def.name.size())), id, this);
      button->LoadStrip(skin_folder_ / "Btn" / std::string(def.strip));
      button->SetKind(def.kind);
      // The hint is looked up once, here, so SetTextLookup must be called before the buttons are
      // created for its texts to show.
      button->SetToolTips(HintText(i));
      button->SetStatusTextTarget(status_target_);
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
      button->show();
      buttons_[static_cast<size_t>(i)] = button;
    }
  }
  LayoutButtons(cx, cy);
}

void CRemoteView::LayoutButtons(int cx, int cy) {
  // Resize events can arrive before CreateButtons, while the array still holds null pointers.
  if (!ButtonsCreated()) return;
  const v::RemoteButtonLayout layout = v::RemoteButtonsForSize(cx, cy);
  for (int i = 0; i < v::kRemoteButtonCount; ++i)
    buttons_[static_cast<size_t>(i)]->setGeometry(ToQRect(layout.buttons[static_cast<size_t>(i)]));
  for (int i : {v::kBtnClose, v::kBtnRestore, v::kBtnMinimize})
    buttons_[static_cast<size_t>(i)]->setVisible(layout.title_buttons_shown);
  info_bar_->setGeometry(ToQRect(layout.info_strip));
}

CSkinButton* CRemoteView::SkinButton(int control_id) const {
  // With first id 80 and eight buttons, 87 gives index 7 and 88 gives 8, which is refused.
  const int index = control_id - v::IDC_SKIN_CONNECT;
  if (index < 0 || index >= v::kRemoteButtonCount) return nullptr;
  return buttons_[static_cast<size_t>(index)];
}

bool CRemoteView::IsOwnButton(const QObject* object) const {
  // Before CreateButtons the entries are null, so a null object would otherwise match and count as
  // a button.
  if (object == nullptr) return false;
  for (const CSkinButton* button : buttons_)
    if (button == object) return true;
  return false;
}

void CRemoteView::SetStatusTextTarget(halv::SkinStatusTextFn target) {
  // Kept as well as passed on, so it makes no difference whether the target is set before or after
  // CreateButtons.
  status_target_ = std::move(target);
  for (CSkinButton* button : buttons_)
    if (button != nullptr) button->SetStatusTextTarget(status_target_);
}

std::string CRemoteView::HintText(int button) const {
  const v::RemoteButtonDef& def = v::RemoteButtonAt(button);
  if (text_lookup_) {
    if (auto text = text_lookup_(def.hint_key, def.hint_id)) return *text;
  }
  return std::string(def.hint);
}

// Queues the command so that the button's click handling is over before a command closes the
// window or opens a dialog. The handler is looked up when the command runs, not when it is posted.
// With no handler, Close and Minimize act on the top-level window and other commands do nothing.
// If the view is destroyed first, Qt drops the call.
void CRemoteView::Post(int command, int lparam) {
  QMetaObject::invokeMethod(
      this,
      [this, command, lparam] {
        if (command_handler_) {
          command_handler_(command, lparam);
        } else if (command == v::WM_CLOSE) {
          window()->close();
        } else if (command == v::SC_MINIMIZE) {
          window()->showMinimized();
        }
      },
      Qt::QueuedConnection);
}

void CRemoteView::OnCommand(int control_id) {
  switch (control_id) {
    case v::IDC_SKIN_CONNECT:
      Post(v::ID_CONNECT, 0);
      break;
    case v::IDC_SKIN_RECORD:
      // Record alone carries an lparam, which lets the handler tell the skin button's click from
      // the menu command.
      Post(v::ID_RECORD, v::kFromSkinButton);
      break;
    case v::IDC_SKIN_SNAP:
      Post(v::ID_SNAPSHOT, 0);
      break;
    case v::IDC_SKIN_SEARCH:
      Post(v::ID_SEARCH_RECORDS, 0);
      break;
    case v::IDC_SKIN_CLOSE:
      Post(v::WM_CLOSE, 0);
      break;
    case v::IDC_SKIN_RESTORE:
      Post(v::ID_RESTORE_VIDEO_SIZE, 0);
      break;
    case v::IDC_SKIN_MINIMIZE:
      Post(v::SC_MINIMIZE, 0);
      break;
    case v::IDC_SKIN_SWITCH:
      Post(v::ID_VIEW_MENUBAR, 0);
      break;
    default:
      break;
  }
}

QRect CRemoteView::InnerRect() const {
  return ToQRect(v::RemoteInnerRect(width(), height(), borders_));
}

QSize CRemoteView::MinimumViewSize() const {
  const v::ViewSize size = v::RemoteMinimumViewSize(borders_);
  return QSize(size.width, size.height);
}

QRect CRemoteView::PictureRect() const {
  return ToQRect(v::AspectFitRect(v::RemoteInnerRect(width(), height(), borders_), image_.width(),
                                  image_.height()));
}

// The pointers lead into masks_, so they hold as long as the view does and must not be freed by
// the caller.
std::array<const CDib*, halv::kSkinPieceCount> CRemoteView::MaskPieces() const {
  std::array<const CDib*, halv::kSkinPieceCount> pieces{};
  for (size_t i = 0; i < pieces.size(); ++i) pieces[i] = &masks_[i];
  return pieces;
}

void CRemoteView::SetConnected(bool connected) {
  // A repeated call with the same state must not drop the picture or cost a repaint.
  if (connected_ == connected) return;
  connected_ = connected;
  if (!connected_) ClearPicture();
  update(InnerRect());
}

// May run on the decoder's thread, so it leaves image_, held_ and converter_ alone; those belong
// to painting on the widget's thread.
bool CRemoteView::Present(const v::StreamPicture& picture) {
  const auto result = latest_.Put(picture);
  if (result == v::CLatestPicture::PutResult::kRefused) return false;
  info_bar_->SetClockTime(static_cast<std::time_t>(picture.server_time));
  // One paint request per waiting picture: a picture that overtakes another rides on it.
  if (result == v::CLatestPicture::PutResult::kFirstPending) {
    // QWidget::update() may be called on the widget's own thread only; from elsewhere the request
    // is queued to it.
    if (QThread::currentThread() == thread())
      update(InnerRect());
    else
      QMetaObject::invokeMethod(
          this, [this] { update(InnerRect()); }, Qt::QueuedConnection);
  }
  return true;
}

void CRemoteView::SetClock(std::time_t time) { info_bar_->SetClockTime(time); }

void CRemoteView::ClearPicture() {
  // Both copies have to go: a picture still waiting in latest_ would otherwise come back at the
  // next paint.
  latest_.Clear();
  image_ = QImage();
  update(InnerRect());
}

void CRemoteView::TakeNewestPicture() {
  // Nothing new waiting: image_ stays, and the repaint reuses it.
  if (!latest_.Take(held_)) return;
  const int w = held_.width;
  const int h = held_.height;
  halv::BitmapInfoHeader src;
  src.biWidth = w;
  src.biHeight = h;
  // I420 takes 12 bits a pixel: 64 x 48 has 3072 bytes of luma and two chroma planes of 768, 4608
  // in all.
  src.biBitCount = 12;
  src.biCompression = halv::MakeFourCC('I', '4', '2', '0');
  src.biSizeImage = static_cast<uint32_t>(held_.planes.size());
  halv::BitmapInfoHeader dst;
  dst.biWidth = w;
  dst.biHeight = h;
  dst.biBitCount = 24;
  // The buffer is reused while the size stays the same, which spares an allocation per picture.
  // Format_BGR888 stores blue first, as 24-bit DIB rows do.
  if (image_.size() != QSize(w, h) || image_.format() != QImage::Format_BGR888)
    image_ = QImage(w, h, QImage::Format_BGR888);
  if (image_.isNull()) return;
  // The converter writes bottom-up rows of (3 x w + 3) & ~3 bytes, QImage's own row step.
  const std::span<uint8_t> out(image_.bits(), static_cast<size_t>(image_.sizeInBytes()));
  // A result of 0 means failure. The image is dropped, so the paint falls back to the no-signal
  // picture rather than show a half-written one.
  if (converter_.Planar420ToRgb24(src, held_.planes, dst, out,
                                  CColorConverter::ChromaOrder::kUFirst) == 0) {
    image_ = QImage();
    return;
  }
  // Turns the bottom-up rows the right way round, in place.
  image_.mirror(false, true);
  ++pictures_converted_;
}

void CRemoteView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setClipRegion(event->region());
  for (const halv::SkinTile& tile : halv::SkinFrameTiles(rect(), sizes_)) {
    const QImage& image = frame_images_[static_cast<size_t>(tile.piece)];
    if (!image.isNull()) painter.drawImage(tile.at, image);
  }
  const QRect inner = InnerRect();
  // With no room inside the borders, the waiting picture is left in latest_ for a later paint.
  if (inner.isEmpty()) return;
  // Has to run before image_ is tested, since it can both set and null it.
  TakeNewestPicture();
  if (!image_.isNull()) {
    const QRect target = PictureRect();
    if (target != inner) painter.fillRect(inner, QColor(kLetterbox));
    // Thirty pictures a second: scaled without smoothing, which costs a fraction of a smooth
    // scale.
    painter.drawImage(target, image_);
  } else if (connected_ && !no_signal_image_.isNull()) {
    painter.fillRect(inner, QColor(kLetterbox));
    // The no-signal picture is a still one, so the cost of smooth scaling does not matter here.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(
        ToQRect(v::AspectFitRect(v::RemoteInnerRect(width(), height(), borders_),
                                 no_signal_image_.width(), no_signal_image_.height())),
        no_signal_image_);
  } else {
    painter.fillRect(inner, QColor(kInnerFill));
  }
}

void CRemoteView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutButtons(width(), height());
  update();
}

// The drag helper sees mouse events first; what it does not take goes on to QWidget's default
// handling.
void CRemoteView::mousePressEvent(QMouseEvent* event) {
  if (!drag_.Press(*this, *event)) QWidget::mousePressEvent(event);
}

void CRemoteView::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_.Move(*this, *event)) QWidget::mouseMoveEvent(event);
}

void CRemoteView::mouseReleaseEvent(QMouseEvent* event) {
  if (!drag_.Release(*this, *event)) QWidget::mouseReleaseEvent(event);
}
