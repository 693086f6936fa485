// The About box: the product title, "Version" with the program's version, the application icon
// and a few lines about the station, under the "Splash.bmp" picture of the program folder.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include <filesystem>

class CLanguage;
class QLabel;
class QPushButton;

namespace halv {

// How the box grows around the picture: wider by what the picture exceeds the box, with OK moved
// right by half of that, and taller by the picture's height, every control moving down by it.
struct SplashFit {
  int extra_width = 0;
  int ok_shift = 0;
  int down_shift = 0;
};
SplashFit FitToSplash(int client_width, int picture_width, int picture_height);

// "Version 0.1": the looked-up word, a blank, major "." minor.
QString VersionLine(const QString& word, int major, int minor);

}  // namespace halv

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  // Texts come from `language`; the picture from program_folder/Splash.bmp.
  CAboutDlg(const CLanguage& language, const std::filesystem::path& program_folder,
            QWidget* parent = nullptr);

  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void FitToSplash(const std::filesystem::path& program_folder);

  QImage picture_;
  QLabel* title_ = nullptr;    // control 1190
  QLabel* version_ = nullptr;  // control 1191
  QLabel* icon_ = nullptr;     // control 1196
  QLabel* lines_[3] = {};      // controls 1197 to 1199
  QPushButton* ok_ = nullptr;
};
