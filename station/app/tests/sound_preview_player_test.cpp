// The station's sounds on the real sound player. The notification dialog's "&Play": a short WAV
// file plays to its end and puts the button up again without a word; a text file named like a
// sound is reported with the station's message. The alarm: loops until stopped, and a file that
// is no sound is written to the log. The sound goes out through a fake sink that keeps time, so
// this runs alike with and without a sound server.
#include "station/app/sound_preview_player.h"

#include "common/log_file.h"
#include "station/app/alarm_sound.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "common/language.h"
#include "common/string_table.h"
#include "media/gst_ptr.h"
#include "station/dialogs/event_notify_dialog.h"
#include "testing/qt_test_main.h"
#include "testing/temp_dir.h"

namespace halv {
namespace {

constexpr int kRate = 8000;
constexpr uint32_t kSoundBytes = kRate * 2 / 4;  // 0.25 s of 16-bit mono
constexpr int kPatienceMs = 20'000;              // a loaded machine under the sanitizers

void WriteWav(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  auto put = [&out](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out.write("RIFF", 4);
  put(36 + kSoundBytes, 4);
  out.write("WAVEfmt ", 8);
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  out.write("data", 4);
  put(kSoundBytes, 4);
  for (uint32_t i = 0; i < kSoundBytes / 2; ++i) put((i % 32) * 1000, 2);
}

// Runs the event loop until `done` holds or `ms` passed; whether it holds.
template <typename Done>
bool WaitFor(Done done, int ms) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}

TEST(SoundPreviewPlayerTest, PlayButtonPlaysARealFileToItsEndAndReportsANonSound) {
  testing::TempDir dir;
  WriteWav(dir / "bell.wav");
  std::ofstream(dir / "readme.wav") << "not a sound\n";

  const CLanguage language(OstravaneStringTable());
  NotificationValues values;
  std::vector<std::string> messages;
  CEventNotifyDlg dialog(
      values, language, [&](QWidget*, const std::string& text) { messages.push_back(text); }, {},
      [] {
        return std::make_unique<SoundPreviewPlayer>([] {
          gst::ElementPtr sink = gst::MakeElement("fakesink", nullptr);
          g_object_set(sink.get(), "sync", TRUE, nullptr);
          return sink;
        });
      });
  dialog.show();
  QPushButton* play = dialog.PlayButton();

  dialog.AlarmFileEdit()->setText(QString::fromStdString((dir / "bell.wav").string()));
  const auto start = std::chrono::steady_clock::now();
  play->click();
  EXPECT_TRUE(play->isChecked());
  // With HALV_DIALOG_SHOT set (a folder), the dialog while it plays is saved there to be looked at.
  if (const QByteArray folder = qgetenv("HALV_DIALOG_SHOT"); !folder.isEmpty()) {
    EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(folder) + "/event_notify_playing.png"));
  }
  EXPECT_TRUE(WaitFor([&] { return !play->isChecked(); }, kPatienceMs));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200))
      << "up again only once the sound has played";
  EXPECT_TRUE(messages.empty());

  dialog.AlarmFileEdit()->setText(QString::fromStdString((dir / "readme.wav").string()));
  play->click();
  EXPECT_TRUE(WaitFor([&] { return !messages.empty(); }, kPatienceMs));
  EXPECT_EQ(messages, std::vector<std::string>{"Cannot play the sound file!"});
  EXPECT_FALSE(play->isChecked());

  // Closed while a sound plays: the sound stops with the dialog.
  dialog.AlarmFileEdit()->setText(QString::fromStdString((dir / "bell.wav").string()));
  play->click();
  dialog.reject();
  EXPECT_FALSE(play->isChecked());
}

TEST(AlarmSoundTest, LoopsUntilStoppedAndLogsWhatIsNoSound) {
  testing::TempDir dir;
  WriteWav(dir / "bell.wav");
  std::ofstream(dir / "readme.wav") << "not a sound\n";
  CLogFile::Open(dir / "station.log");
  CLogFile::Enable(true);

  std::atomic<size_t> bytes{0};
  {
    AlarmSound alarm([&bytes] {
      gst::ElementPtr sink = gst::MakeElement("fakesink", nullptr);
      g_object_set(sink.get(), "sync", TRUE, "signal-handoffs", TRUE, nullptr);
      g_signal_connect(sink.get(), "handoff",
                       G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer counter) {
                         *static_cast<std::atomic<size_t>*>(counter) += gst_buffer_get_size(buffer);
                       }),
                       &bytes);
      return sink;
    });
    EXPECT_FALSE(alarm.Play(dir / "gone.wav", true));
    ASSERT_TRUE(alarm.Play(dir / "bell.wav", true));
    // More than two rounds came out and it still plays.
    EXPECT_TRUE(WaitFor([&] { return bytes.load() > 2 * kSoundBytes; }, kPatienceMs));
    EXPECT_TRUE(alarm.IsPlaying());
    alarm.Stop();
    EXPECT_FALSE(alarm.IsPlaying());

    ASSERT_TRUE(alarm.Play(dir / "readme.wav", false));
    EXPECT_TRUE(WaitFor([&] { return !alarm.IsPlaying(); }, kPatienceMs));
  }
  CLogFile::Close();
  EXPECT_NE(testing::ReadFileBytes(dir / "station.log").find("Cannot play the alarm sound: "),
            std::string::npos);
}

}  // namespace
}  // namespace halv

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  return halv::testing::QtTestMain<QApplication>(argc, argv);
}
