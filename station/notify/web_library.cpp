// TandrelLibrary: the web-service library's entry points, on the process-wide service or on a
// service of the caller's.
#include "station/notify/web_library.h"

namespace halv {

// Each method tests service_ anew and forwards to that object when it is set, otherwise to the
// tandrel function of the same purpose. Arguments and results pass through unchanged, so a 0 from
// here reaches CWebServer as the library's refusal to start.
int TandrelLibrary::WebServerStart(std::mutex* picture_lock) {
  return service_ ? service_->Start(picture_lock) : tandrel::WebServerStart(picture_lock);
}

int TandrelLibrary::WebServerIsRunning() {
  return service_ ? service_->IsRunning() : tandrel::WebServerIsRunning();
}

// service_ stays set after the stop, so a later WebServerStart goes to the same service.
void TandrelLibrary::WebServerStop() {
  if (service_) {
    service_->Stop();
  } else {
    tandrel::WebServerStop();
  }
}

int TandrelLibrary::WebServerSetAccessPassword(std::string_view password) {
  return service_ ? service_->SetAccessPassword(password)
                  : tandrel::WebServerSetAccessPassword(password);
}

// An enable of 0 switches the service off without stopping the library; that takes WebServerStop.
int TandrelLibrary::WebServerEnableService(int enable, const std::filesystem::path& folder,
                                           std::string_view index_page, int port, int reserved) {
  return service_ ? service_->EnableService(enable, folder, index_page, port, reserved)
                  : tandrel::WebServerEnableService(enable, folder, index_page, port, reserved);
}

int TandrelLibrary::WebServerSetNotifyWindow(tandrel::PictureNotify notify) {
  // Only the chosen branch is evaluated, so notify is moved from once.
  return service_ ? service_->SetNotifyWindow(std::move(notify))
                  : tandrel::WebServerSetNotifyWindow(std::move(notify));
}

int TandrelLibrary::WebServerSetCallBackFunction(tandrel::RemoteCommandCallback callback) {
  return service_ ? service_->SetCallBackFunction(std::move(callback))
                  : tandrel::WebServerSetCallBackFunction(std::move(callback));
}

// The callee fills the caller's statistics directly. On a result of 0 CWebServer's idle check
// stops the picture writer, even if clients is 1.
int TandrelLibrary::WebServerGetConnectionStatus(tandrel::StatisticsTag& statistics) {
  return service_ ? service_->GetConnectionStatus(statistics)
                  : tandrel::WebServerGetConnectionStatus(statistics);
}

}  // namespace halv
