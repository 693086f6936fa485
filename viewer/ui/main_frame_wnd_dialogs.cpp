// The main window's dialogs: Connect, Preferences, the program lock's login, the snapshot and the
// server's password box, which comes up without waiting.
#include <QString>

#include <cstring>

#include "common/bitmap_info.h"
#include "common/language.h"
#include "common/log_file.h"
#include "ui_common/login_dialog.h"
#include "ui_common/message_box.h"
#include "ui_common/qt_text.h"
#include "ui_common/snapshot_dialog.h"
#include "viewer/ui/connect_dialog.h"
#include "viewer/ui/main_frame_wnd.h"
#include "viewer/ui/remote_preferences_dialog.h"
#include "viewer/ui/remote_view.h"
#include "viewer/ui/viewer_field_message.h"

namespace halv::lindqvar {
namespace {

// The lock password's refusal when no language file names it.
constexpr char kPasswordIncorrect[] = "Password is incorrect!\n\n Please retry again.";

// The view's converted picture (top-down, B G R bytes) as a bottom-up RGB24 frame.
SnapshotFrame FrameFromImage(const QImage& picture, std::time_t time) {
  SnapshotFrame frame;
  const QImage image = picture.convertToFormat(QImage::Format_BGR888);
  const int w = image.width();
  const int h = image.height();
  const size_t stride = static_cast<size_t>(DibStride(w, 24));
  frame.header.biWidth = w;
  frame.header.biHeight = h;
  frame.header.biBitCount = 24;
  frame.header.biSizeImage = static_cast<uint32_t>(stride * static_cast<size_t>(h));
  frame.bits.assign(stride * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    std::memcpy(frame.bits.data() + stride * static_cast<size_t>(h - 1 - y), image.constScanLine(y),
                static_cast<size_t>(w) * 3);
  }
  frame.time = time;
  return frame;
}

}  // namespace

// ---- IViewerDialogs -------------------------------------------------------------------------

std::optional<ConnectAnswer> CMainFrameWnd::RunConnect(const CRemoteSettings& settings) {
  // The dialog works on a copy: the frame stores what OK gives and writes [Advance] and the
  // quick list itself.
  CRemoteSettings edited = settings;
  CConnectDlg dialog(edited, language_, MessageBoxFieldMessage(), this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  ConnectAnswer answer;
  answer.server.host = edited.sIP;
  answer.server.port = edited.nPort;
  answer.server.save_to_quick_list = dialog.SaveToQuickList();
  answer.advance = edited.advance;
  return answer;
}

std::optional<RemotePreferencesValues> CMainFrameWnd::RunPreferences(
    const RemotePreferencesValues& values) {
  RemotePreferencesValues edited = values;
  CRemotePreferencesDlg dialog(
      edited, language_, MessageBoxFieldMessage(), {}, {},
      [this](const std::filesystem::path& file) { return alarm_.Play(file); }, this);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return edited;
}

bool CMainFrameWnd::RunLogin(std::string_view lock_password) {
  // The dialog checks the typed text itself and stays open until it matches or the user cancels.
  CLoginDlg::Texts texts;
  const std::string incorrect = language_.LangText("IDS_MSG_PW_INCORRECT", 0);
  texts.incorrect = incorrect.find_first_not_of(' ') == std::string::npos
                        ? QString::fromLatin1(kPasswordIncorrect)
                        : FromUtf8(incorrect);
  const AppContext* context = CurrentAppContext();
  texts.box_caption =
      context != nullptr ? QString::fromStdString(context->Caption()) : windowTitle();
  CLoginDlg dialog(this, LoginMode::kVerifying, std::string(lock_password), std::move(texts));
  const bool ok = dialog.DoModal() == IDOK;
  UpdateActions();
  return ok;
}

void CMainFrameWnd::RunSnapshot() {
  const QImage& picture = view_->Picture();
  if (picture.isNull()) {
    CLogFile::Write("Snapshot: no picture yet");
    return;
  }
  CSnapshotDlg dialog(CSnapshotDlg::Program::kViewer,
                      FrameFromImage(picture, static_cast<std::time_t>(picture_time_.load())),
                      snap_, {}, &language_, this);
  dialog.exec();
}

void CMainFrameWnd::AskServerPassword(uint64_t ticket) {
  if (destroyed_) return;
  // A request the client replaced goes without an answer.
  if (password_box_) CloseServerPassword(password_ticket_);
  CLoginDlg::Texts texts;
  texts.box_caption = windowTitle();
  // Capturing: whatever is typed goes to the server, which checks it. Not modal: the stream
  // client and the window go on while the box is up.
  auto* box = new CLoginDlg(this, LoginMode::kCapturing, std::string(), std::move(texts));
  box->setModal(false);
  password_box_ = box;
  password_ticket_ = ticket;
  connect(box, &QDialog::finished, this, [this, box, ticket](int result) {
    if (password_box_ != box) return;  // closed without an answer
    password_box_ = nullptr;
    box->deleteLater();
    if (frame_ == nullptr || destroyed_) return;
    if (result == QDialog::Accepted)
      frame_->OnServerPasswordAnswer(ticket, box->Password());
    else
      frame_->OnServerPasswordAnswer(ticket, std::nullopt);
  });
  box->show();
  box->raise();
  box->activateWindow();
}

void CMainFrameWnd::CloseServerPassword(uint64_t ticket) {
  if (!password_box_ || ticket != password_ticket_) return;
  CLoginDlg* box = password_box_.data();
  password_box_ = nullptr;
  box->reject();
  box->deleteLater();
}

}  // namespace halv::lindqvar
