#include "player/ui/play_control_bar.h"

#include <QPainter>

#include <string_view>

#include "player/core/strip_layout.h"
#include "ui_common/dib_paint.h"

namespace {

constexpr std::array<std::string_view, 3> kBackgroundFiles = {"bg/Cleft.bmp", "bg/CMid.bmp",
                                                              "bg/CRight.bmp"};

}  // namespace

CPlayControlBar::CPlayControlBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Navigator");
  setWindowTitle("Navigator");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CPlayControlBar::~CPlayControlBar() = default;

int CPlayControlBar::LoadSkin(const std::filesystem::path& skin_folder) {
  std::array<CDib, kBackgrounds> bg;
  std::array<QImage, kBackgrounds> images;
  for (size_t i = 0; i < bg.size(); ++i) {
    if (!bg[i].Load(skin_folder / kBackgroundFiles[i])) return 0;
    images[i] = DibToImage(bg[i]);
    if (images[i].isNull()) return 0;
  }
  skin_folder_ = skin_folder;
  bg_ = std::move(bg);
  bg_images_ = std::move(images);
  height_ = bg_[kMid].Height();
  setFixedHeight(height_);
  LayoutButtons();
  update();
  return 1;
}

int CPlayControlBar::CreateButtons(std::span<const std::string> hover_texts) {
  if (height_ == 0) return 0;
  std::vector<std::unique_ptr<CSkinButton>> buttons;
  int x = bg_[kLeft].Width();
  for (int id = 1; id <= halv::kControlButtons; ++id) {
    const std::string_view caption = halv::ControlButtonCaption(id);
    auto button = std::make_unique<CSkinButton>(
        QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())), id, this);
    if (!button->LoadStrip(skin_folder_ / halv::ControlButtonFile(id))) return 0;
    const size_t index = static_cast<size_t>(id - 1);
    button->SetKind(halv::kSkinPush);
    button->SetToolTips(index < hover_texts.size() ? hover_texts[index] : std::string(caption));
    button->SetStatusTextTarget(status_target_);
    button->setGeometry(x, (height_ - button->PictureHeight()) / 2, button->PictureWidth(),
                        button->PictureHeight());
    x += button->PictureWidth();
    connect(button.get(), &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    button->show();
    buttons.push_back(std::move(button));
  }
  buttons_ = std::move(buttons);
  buttons_made_ = true;
  LayoutButtons();
  return 1;
}

void CPlayControlBar::SetStatusTextTarget(halv::SkinStatusTextFn target) {
  status_target_ = std::move(target);
  for (const auto& button : buttons_) button->SetStatusTextTarget(status_target_);
}

bool CPlayControlBar::IsOwnButton(const QWidget* w) const {
  if (w == nullptr) return false;
  for (const auto& button : buttons_) {
    if (button.get() == w) return true;
  }
  return false;
}

CSkinButton* CPlayControlBar::Button(int id) const {
  if (id < 1 || static_cast<size_t>(id) > buttons_.size()) return nullptr;
  return buttons_[static_cast<size_t>(id - 1)].get();
}

void CPlayControlBar::OnCommand(int id) {
  const uint32_t message = halv::ControlButtonMessage(id);
  if (message != 0 && handler_) handler_(message);
}

void CPlayControlBar::LayoutButtons() {
  if (!buttons_made_) return;
  int total = 0;
  for (const auto& button : buttons_) total += button->width();
  int x = halv::ControlButtonsX0(width(), bg_[kLeft].Width(), bg_[kRight].Width(), total);
  for (const auto& button : buttons_) {
    button->move(x, (height_ - button->height()) / 2);
    x += button->width();
  }
  update();
}

void CPlayControlBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (bg_images_[kMid].isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  painter.drawImage(QPoint(0, 0), bg_images_[kLeft]);
  const int right_x = width() - bg_images_[kRight].width();
  for (const halv::TileRun& tile :
       halv::MiddleTiles(bg_images_[kLeft].width(), right_x, bg_images_[kMid].width())) {
    painter.drawImage(QRect(tile.x, 0, tile.width, height_), bg_images_[kMid]);
  }
  painter.drawImage(QPoint(right_x, 0), bg_images_[kRight]);
}

void CPlayControlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutButtons();
}
