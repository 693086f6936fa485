// The entry points the station calls: each works on the one service of the process, made on
// first use and stopped at the latest when the process ends.
#include "tandrel/tandrel.h"

namespace tandrel {
namespace {

CWebService& ProcessService() {
  static CWebService service;
  return service;
}

}  // namespace

int WebServerStart(std::mutex* picture_lock) { return ProcessService().Start(picture_lock); }
int WebServerIsRunning() { return ProcessService().IsRunning(); }
void WebServerStop() { ProcessService().Stop(); }
int WebServerSetAccessPassword(std::string_view password) {
  return ProcessService().SetAccessPassword(password);
}
int WebServerEnableService(int enable, const std::filesystem::path& folder,
                           std::string_view index_page, int port, int reserved) {
  return ProcessService().EnableService(enable, folder, index_page, port, reserved);
}
int WebServerSetNotifyWindow(PictureNotify notify) {
  return ProcessService().SetNotifyWindow(std::move(notify));
}
int WebServerSetCallBackFunction(RemoteCommandCallback callback) {
  return ProcessService().SetCallBackFunction(std::move(callback));
}
int WebServerGetConnectionStatus(StatisticsTag& statistics) {
  return ProcessService().GetConnectionStatus(statistics);
}

}  // namespace tandrel
