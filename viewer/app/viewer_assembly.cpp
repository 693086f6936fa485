#include "viewer/app/viewer_assembly.h"

#include <QSocketNotifier>

#include "common/language.h"
#include "ui_common/qt_task_loop.h"
#include "viewer/core/stream_client.h"
#include "viewer/core/viewer_main_frame.h"
#include "viewer/ui/main_frame_wnd.h"

namespace lq = halv::lindqvar;

ViewerAssembly::ViewerAssembly(const CLanguage& language, const lq::ViewerFolders& folders,
                               halv::IPeers& peers, halv::IShell& shell) {
  window_ =
      std::make_unique<lq::CMainFrameWnd>(language, folders.program_folder, folders.settings_file);
  created_ = window_->Create() == 1 ? 1 : 0;

  lq::CMainFrameWnd& w = *window_;
  frame_ =
      std::make_unique<lq::CMainFrame>(lq::ViewerFramePorts{w, peers, shell, w, w, w}, folders);
  loop_ = std::make_unique<halv::QtTaskLoop>();
  client_ = std::make_unique<halv::viewer::CStreamClient>(*loop_, frame_->ClientPorts());
  adapter_ = std::make_unique<lq::StreamClientAdapter>(*client_);
  frame_->AttachClient(*adapter_);
  window_->Attach(frame_.get());

  // The client's sockets are watched by the GUI thread's event loop: its epoll descriptor turns
  // readable whenever Dispatch() has work.
  client_notifier_ = std::make_unique<QSocketNotifier>(client_->fd(), QSocketNotifier::Read);
  QObject::connect(client_notifier_.get(), &QSocketNotifier::activated, client_notifier_.get(),
                   [this] {
                     if (client_ != nullptr) client_->Dispatch();
                   });
}

ViewerAssembly::~ViewerAssembly() {
  // The window lets go of the logic first, so nothing it still delivers reaches a part that is
  // going; then the parts go in the reverse order of their making. The client goes before its
  // adapter, for while it ends it may still report to the frame, which may ask the client back.
  window_->Detach();
  client_notifier_.reset();
  client_.reset();
  adapter_.reset();
  loop_.reset();
  frame_.reset();
  window_.reset();
}

void ViewerAssembly::Start() {
  frame_->Start();
  window_->RestoreVideoSize(true);
  window_->show();
}
