// The web-service library as CWebServer uses it: its entry points behind a port, so CWebServer's
// rules can be tested against a fake. TandrelLibrary is the real one.
#pragma once

#include <filesystem>
#include <mutex>
#include <string_view>

#include "tandrel/tandrel.h"

namespace halv {

class IWebLibrary {
 public:
  virtual ~IWebLibrary() = default;
  virtual int WebServerStart(std::mutex* picture_lock) = 0;
  virtual int WebServerIsRunning() = 0;
  virtual void WebServerStop() = 0;
  virtual int WebServerSetAccessPassword(std::string_view password) = 0;
  virtual int WebServerEnableService(int enable, const std::filesystem::path& folder,
                                     std::string_view index_page, int port, int reserved) = 0;
  virtual int WebServerSetNotifyWindow(tandrel::PictureNotify notify) = 0;
  virtual int WebServerSetCallBackFunction(tandrel::RemoteCommandCallback callback) = 0;
  virtual int WebServerGetConnectionStatus(tandrel::StatisticsTag& statistics) = 0;
};

// The library's process-wide service, or a service of the caller's (tests).
class TandrelLibrary : public IWebLibrary {
 public:
  TandrelLibrary() = default;
  explicit TandrelLibrary(tandrel::CWebService& service) : service_(&service) {}
  int WebServerStart(std::mutex* picture_lock) override;
  int WebServerIsRunning() override;
  void WebServerStop() override;
  int WebServerSetAccessPassword(std::string_view password) override;
  int WebServerEnableService(int enable, const std::filesystem::path& folder,
                             std::string_view index_page, int port, int reserved) override;
  int WebServerSetNotifyWindow(tandrel::PictureNotify notify) override;
  int WebServerSetCallBackFunction(tandrel::RemoteCommandCallback callback) override;
  int WebServerGetConnectionStatus(tandrel::StatisticsTag& statistics) override;

 private:
  tandrel::CWebService* service_ = nullptr;  // none: the process-wide one
};

}  // namespace halv
