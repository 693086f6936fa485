/*
 * Keeps a row of skin buttons centred on a background strip and turns each click into a message
 * number for a single handler. LoadSkin has to succeed before CreateButtons, which uses the
 * folder, height and left picture it stored. The button with id k sits in slot k - 1 of buttons_,
 * and LayoutButtons places the row again after a resize or a new skin.
 */
#include "player/ui/play_control_bar.h"

#include <QPainter>

#include <string_view>

#include "player/core/strip_layout.h"
#include "player/ui/skin_strip.h"
#include "ui_common/dib_paint.h"
#include "ui_common/qt_text.h"

namespace {

// The order must match the Background enum, which indexes the loaded pictures.
constexpr std::array<std::string_view, 3> kBackgroundFiles = {"bg/Cleft.bmp", "bg/CMid.bmp",
                                                              "bg/CRight.bmp"};

}  // namespace

CPlayControlBar::CPlayControlBar(QWidget* parent) : QWidget(parent) {
  setObjectName("Navigator");
  setWindowTitle("Navigator");
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The members go before the QWidget base, so buttons_ deletes the buttons and they leave their
// parent before Qt would delete its children.
CPlayControlBar::~CPlayControlBar() = default;

int CPlayControlBar::LoadSkin(const std::filesystem::path& skin_folder) {
  auto images = halv::LoadSkinPictures(skin_folder, kBackgroundFiles);
  if (!images) return 0;
  skin_folder_ = skin_folder;
  bg_images_ = std::move(*images);
  height_ = bg_images_[kMid].height();
  setFixedHeight(height_);
  LayoutButtons();
  update();
  return 1;
}

int CPlayControlBar::CreateButtons(std::span<const std::string> hover_texts) {
  // A height of 0 means that no skin has been loaded.
  if (height_ == 0) return 0;
  // The new buttons collect in a local list. If a strip fails to load, the return destroys those
  // made so far and buttons_ is not touched.
  std::vector<std::unique_ptr<CSkinButton>> buttons;
  // A provisional place from the left end; the LayoutButtons call below centres the row once the
  // total width is known.
  int x = bg_images_[kLeft].width();
  for (int id = 1; id <= halv::kControlButtons; ++id) {
    const std::string_view caption = halv::ControlButtonCaption(id);
    auto button = std::make_unique<CSkinButton>(halv::FromUtf8(caption), id, this);
    if (!button->LoadStrip(skin_folder_ / halv::ControlButtonFile(id))) return 0;
    const size_t index = static_cast<size_t>(id - 1);
    button->SetKind(halv::kSkinPush);
    // The list may be short: with three texts, ids 4 and up show their captions.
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
  // Must be set before LayoutButtons, which otherwise returns at once.
  buttons_made_ = true;
  LayoutButtons();
  return 1;
}

// The target is stored as well as handed out, so buttons made later receive it too.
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
  // A click is dropped when its id maps to message 0 or when no handler is set.
  const uint32_t message = halv::ControlButtonMessage(id);
  if (message != 0 && handler_) handler_(message);
}

void CPlayControlBar::LayoutButtons() {
  if (!buttons_made_) return;
  // The starting x depends on the width of the whole row, so the widths are summed before any
  // button moves.
  int total = 0;
  for (const auto& button : buttons_) total += button->width();
  int x =
      halv::ControlButtonsX0(width(), bg_images_[kLeft].width(), bg_images_[kRight].width(), total);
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
  halv::PaintStripBackground(painter, bg_images_[kLeft], bg_images_[kMid], bg_images_[kRight],
                             width());
}

void CPlayControlBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutButtons();
}
