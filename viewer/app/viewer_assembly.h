// ViewerAssembly: the viewer's parts joined together: the main window with its skinned live view,
// the main frame's logic, the task loop on the Qt event loop and the stream client, wired the way
// the program runs them. The application makes one after its start-up checks; tests make one to
// drive the real viewer in process.
#pragma once

#include <memory>

class CLanguage;
class QSocketNotifier;

namespace halv {
class IPeers;
class IShell;
class QtTaskLoop;
namespace viewer {
class CStreamClient;
}
namespace lindqvar {
class CMainFrame;
class CMainFrameWnd;
class StreamClientAdapter;
struct ViewerFolders;
}  // namespace lindqvar
}  // namespace halv

class ViewerAssembly {
 public:
  // Builds the window, the frame logic, the task loop and the stream client, wired as the
  // program runs them (window hidden). language, peers and shell outlive the assembly.
  ViewerAssembly(const CLanguage& language, const halv::lindqvar::ViewerFolders& folders,
                 halv::IPeers& peers, halv::IShell& shell);
  ~ViewerAssembly();
  ViewerAssembly(const ViewerAssembly&) = delete;
  ViewerAssembly& operator=(const ViewerAssembly&) = delete;

  // 1 when the skin was found; without it the viewer cannot run.
  int Created() const { return created_; }
  // Finishes clips a crash cut (CMainFrame::Start), sizes the window to 320x240 centred,
  // shows it.
  void Start();
  halv::lindqvar::CMainFrameWnd& Window() { return *window_; }
  halv::lindqvar::CMainFrame& Frame() { return *frame_; }
  halv::viewer::CStreamClient& Client() { return *client_; }

 private:
  int created_ = 0;
  // In the order they are made; they go in the reverse order.
  std::unique_ptr<halv::lindqvar::CMainFrameWnd> window_;
  std::unique_ptr<halv::lindqvar::CMainFrame> frame_;
  std::unique_ptr<halv::QtTaskLoop> loop_;
  std::unique_ptr<halv::viewer::CStreamClient> client_;
  std::unique_ptr<halv::lindqvar::StreamClientAdapter> adapter_;
  std::unique_ptr<QSocketNotifier> client_notifier_;
};
