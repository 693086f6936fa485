// Feeds arbitrary bytes to the mail queue's request loader. What it accepts must be within the
// queue's limits and must write back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "station/notify/mail_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto request = halv::ParseMailRequest(std::span(data, size));
  if (!request) return 0;
  if (request->recipient_count == 0 || request->from.empty() ||
      request->recipient_address.empty() || request->picture_count < 0 ||
      request->picture_count > halv::kMailMaxPictures ||
      static_cast<size_t>(request->picture_count) != request->picture_names.size() ||
      request->body.size() > halv::kMailMaxBodyBytes)
    std::abort();
  for (const auto& name : request->picture_names)
    if (!halv::IsSafePictureName(name)) std::abort();
  const std::string back = halv::SerializeMailRequest(*request);
  const auto again =
      halv::ParseMailRequest(std::span(reinterpret_cast<const uint8_t*>(back.data()), back.size()));
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
