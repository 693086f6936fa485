#include "station/notify/ftp_address.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>

namespace halv {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
  const CurlString text(raw);
  return text ? std::string(text.get()) : std::string();
}

bool HasControl(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

std::optional<FtpAddress> ParseUrl(const std::string& text, bool ftp_only) {
  // libcurl takes "ftp:///cam" as the server "cam"; an empty server is no address.
  const size_t authority = text.find("://");
  if (authority == std::string::npos || text.compare(authority + 3, 1, "/") == 0)
    return std::nullopt;
  const std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK)
    return std::nullopt;
  if (ftp_only && Part(url.get(), CURLUPART_SCHEME) != "ftp") return std::nullopt;
  FtpAddress address;
  address.host = Part(url.get(), CURLUPART_HOST);
  if (address.host.empty()) return std::nullopt;
  // Only a port written in the address counts: "http://host/x" still goes to the FTP port.
  const std::string port = Part(url.get(), CURLUPART_PORT);
  if (!port.empty()) {
    int value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
      return std::nullopt;
    address.port = value;
  }
  // A path that does not decode (a %00) is no address; a control character would end the
  // folder command early and start another.
  char* path = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK)
    return std::nullopt;
  const CurlString decoded(path);
  if (!decoded) return std::nullopt;
  address.path = decoded.get();
  if (HasControl(address.path)) return std::nullopt;
  if (address.path == "/") address.path.clear();
  address.user = Part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
  address.password = Part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  if (HasControl(address.user) || HasControl(address.password)) return std::nullopt;
  return address;
}

}  // namespace

std::optional<FtpAddress> ParseFtpAddress(std::string_view address) {
  if (address.empty() || HasControl(address)) return std::nullopt;
  const std::string text(address);
  if (std::optional<FtpAddress> parsed = ParseUrl(text, false)) return parsed;
  // An address written as a URL is taken as one only ("ftp:///cam" is not the server "ftp").
  if (text.find("://") != std::string::npos) return std::nullopt;
  return ParseUrl("ftp://" + text, true);
}

std::string FtpTargetFolder(std::string_view path, std::string_view current) {
  if (current.empty()) return std::string(path);
  const size_t at = path.find(current);
  return std::string(at == std::string_view::npos ? path : path.substr(at));
}

}  // namespace halv
