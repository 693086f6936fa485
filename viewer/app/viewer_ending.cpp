#include "viewer/app/viewer_ending.h"

#include <QApplication>
#include <QDialog>

#include "viewer/app/viewer_assembly.h"
#include "viewer/core/stream_client.h"
#include "viewer/ui/main_frame_wnd.h"

namespace halv::lindqvar {

bool EndViewerOnSignal(ViewerAssembly& assembly) {
  // Dialogs may be stacked (a box over the Connect dialog); each cancel uncovers the next one.
  // Bounded: a dialog that will not go must not hold the end up.
  constexpr int kMostDialogs = 16;
  for (int i = 0; i < kMostDialogs; ++i) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible()) break;
    dialog->reject();
  }
  assembly.Client().Disconnect();
  assembly.Window().close();
  return !assembly.Window().isVisible();
}

}  // namespace halv::lindqvar
