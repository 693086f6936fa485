/*
 * Lays out a small fixed-size dialog in absolute coordinates, then makes room above it for a
 * picture loaded from the program folder. The constructor creates and places every control and
 * fixes the size first, because the fitting step moves those controls and measures the current
 * width. The loaded picture is kept in the dialog, and painting draws it into the strip freed at
 * the top. Without a picture the plain layout stays as it is.
 */
#include "station/ui/about_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#include "common/dib.h"
#include "common/language.h"
#include "ui_common/dib_paint.h"

#ifndef HALV_VERSION_MAJOR
#define HALV_VERSION_MAJOR 0
#endif
#ifndef HALV_VERSION_MINOR
#define HALV_VERSION_MINOR 0
#endif

namespace halv {

// Pure arithmetic, apart from the widgets. A 400 x 200 picture over a 320 wide box gives
// extra_width 80, ok_shift 40 and down_shift 200. A 200 wide one leaves the width alone and only
// moves things down.
SplashFit FitToSplash(int client_width, int picture_width, int picture_height) {
  SplashFit fit;
  // An empty picture yields all zeros, so applying the result changes nothing.
  if (picture_width <= 0 || picture_height <= 0) return fit;
  if (client_width < picture_width) {
    fit.extra_width = picture_width - client_width;
    fit.ok_shift = fit.extra_width / 2;
  }
  fit.down_shift = picture_height;
  return fit;
}

QString VersionLine(const QString& word, int major, int minor) {
  return QStringLiteral("%1 %2.%3").arg(word).arg(major).arg(minor);
}

}  // namespace halv

namespace {

constexpr int kTitleText = 61342;
constexpr int kVersionWord = 61355;
constexpr int kMargin = 12;
constexpr int kLineHeight = 20;
constexpr int kBoxWidth = 320;

}  // namespace

CAboutDlg::CAboutDlg(const CLanguage& language, const std::filesystem::path& program_folder,
                     QWidget* parent)
    : QDialog(parent) {
  const QString title = QString::fromUtf8(language.LangTextById(kTitleText));
  setWindowTitle(title);

  // The box without the picture, laid out the way the resource placed its controls.
  icon_ = new QLabel(this);
  icon_->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  icon_->setGeometry(kMargin, kMargin, 32, 32);
  const int text_x = kMargin + 32 + kMargin;
  const int text_w = kBoxWidth - text_x - kMargin;
  title_ = new QLabel(title, this);
  title_->setGeometry(text_x, kMargin, text_w, kLineHeight);
  version_ = new QLabel(halv::VersionLine(QString::fromUtf8(language.LangTextById(kVersionWord)),
                                          HALV_VERSION_MAJOR, HALV_VERSION_MINOR),
                        this);
  version_->setGeometry(text_x, kMargin + kLineHeight, text_w, kLineHeight);
  const QString lines[3] = {
      QStringLiteral("Ostravane video surveillance station"),
      QStringLiteral("Live view, motion detection and recording"),
      QStringLiteral("Runs on Linux with Qt and GStreamer"),
  };
  // Running y: the lines start at 12 + 40 + 8 = 60 and the loop leaves y at 120, so OK sits at 128
  // and the box is 166 high.
  int y = kMargin + 2 * kLineHeight + 8;
  for (int i = 0; i < 3; ++i) {
    lines_[i] = new QLabel(lines[i], this);
    lines_[i]->setGeometry(kMargin, y, kBoxWidth - 2 * kMargin, kLineHeight);
    y += kLineHeight;
  }
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setDefault(true);
  ok_->setGeometry(kBoxWidth - kMargin - 80, y + 8, 80, 26);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  setFixedSize(kBoxWidth, y + 8 + 26 + kMargin);

  FitToSplash(program_folder);
}

// Shifts are added to the current positions, so a second call would move everything again; the
// constructor calls it once.
void CAboutDlg::FitToSplash(const std::filesystem::path& program_folder) {
  CDib dib;
  // On failure picture_ stays null, which paintEvent checks.
  if (!dib.Load(program_folder / "Splash.bmp")) return;
  picture_ = DibToImage(dib);
  // The halv:: prefix is needed: the member of the same name hides the free function here.
  const halv::SplashFit fit = halv::FitToSplash(width(), dib.Width(), dib.Height());
  QWidget* moved[] = {title_, version_, icon_, lines_[0], lines_[1], lines_[2], ok_};
  for (QWidget* widget : moved) widget->move(widget->x(), widget->y() + fit.down_shift);
  ok_->move(ok_->x() + fit.ok_shift, ok_->y());
  setFixedSize(width() + fit.extra_width, height() + fit.down_shift);
}

void CAboutDlg::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  if (picture_.isNull()) return;
  QPainter painter(this);
  // Centred: a 200 wide picture in the 320 wide box starts at x = 60.
  painter.drawImage((width() - picture_.width()) / 2, 0, picture_);
}
