/*
 * Ties the connection log window to the station's bus messages and keeps its list current. Being
 * shown, being activated and the station's request each rebuild the log's lines first and then
 * reload the list from them. Between those moments a timer on the caller's loop refreshes the
 * rates. The log and the loop are held by reference, so both must outlive the window.
 */
#include "server/ui/castrelle_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenuBar>

#include <algorithm>
#include <utility>

#include "common/language.h"
#include "common/server_link_messages.h"
#include "platform/bus_message.h"
#include "server/core/connection_log.h"
#include "server/ui/connection_log_ctrl.h"

namespace {

constexpr int kDefaultWidth = 560;
constexpr int kDefaultHeight = 220;

}  // namespace

CCastrelleFrame::CCastrelleFrame(const CLanguage& language, CConnectionLog& log,
                                 halv::ITaskLoop& loop, std::function<void()> on_end)
    : QMainWindow(nullptr, Qt::Tool), log_(log), loop_(loop), on_end_(std::move(on_end)) {
  setObjectName(QStringLiteral("TCastrelle"));
  setWindowTitle(QString::fromStdString(language.LangTextById(kTitleText)));
  // The menu bar's single item hides the window.
  close_action_ = menuBar()->addAction(QStringLiteral("&Close"));
  close_action_->setData(kCloseCommand);
  connect(close_action_, &QAction::triggered, this, [this] { HideWindow(); });
  ctrl_ = new CConnectionLogCtrl(language, log_, this);
  setCentralWidget(ctrl_);
  // Wide enough for every column whole, Data Rate included.
  resize(std::max(kDefaultWidth, ctrl_->PreferredWidth()), kDefaultHeight);
  // The callback captures this, so the timer must be stopped before the window is gone; with no
  // rows a tick does nothing.
  loop_.SetTimer(kRateTimerId, kRatePeriodMs, [this] {
    if (log_.CountRows() > 0) log_.RefreshRates();
  });
}

CCastrelleFrame::~CCastrelleFrame() { loop_.KillTimer(kRateTimerId); }

int CCastrelleFrame::OnBusMessage(uint32_t msg, uint64_t wParam, int64_t lParam) {
  (void)wParam;
  switch (msg) {
    case halv::kBusShowWindow:
      // Bit 0 alone decides: 1 or 3 raises the window, 2 only shows it.
      ShowFromStation((lParam & 1) != 0);
      return 1;
    case halv::serverlink::WM_CLOSE:
      EndProgram();
      return 1;
    default:
      return 0;
  }
}

void CCastrelleFrame::ShowFromStation(bool raise) {
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  if (raise) {
    this->raise();
    activateWindow();
  }
  // An already visible window gets no show event, so the lines are renewed here too.
  log_.Rebuild();
  ReloadLog();
}

void CCastrelleFrame::HideWindow() { hide(); }

void CCastrelleFrame::EndProgram() {
  if (ending_) return;
  // Set before the callback runs, so a nested call returns at once.
  ending_ = true;
  loop_.KillTimer(kRateTimerId);
  if (on_end_) on_end_();
}

void CCastrelleFrame::ReloadLog() { ctrl_->Reload(); }

void CCastrelleFrame::closeEvent(QCloseEvent* event) {
  // The title bar's close button only hides the window: the server goes on for the station.
  event->ignore();
  HideWindow();
}

void CCastrelleFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Losing activation sends this event too; only gaining it renews the lines.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    log_.Rebuild();
    ReloadLog();
  }
}

void CCastrelleFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  log_.Rebuild();
  ReloadLog();
}
