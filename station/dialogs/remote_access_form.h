// The Remote access dialog without its widgets: the streaming server's switch, port and
// connection limit, the web server's switch, port and picture size; the checks on OK and the
// values written back.
#pragma once

#include <optional>
#include <string>

#include "common/data_exchange.h"
#include "station/core/settings_runner.h"

namespace halv {

inline constexpr int kPortLowest = 1;
inline constexpr int kPortHighest = 65535;
inline constexpr int kConnectionLimitLowest = 1;
inline constexpr int kConnectionLimitHighest = 16;

// The web picture sizes in the order of the size rows; -1 x -1 is the frame's own size.
struct WebPictureSize {
  int width;
  int height;
};
inline constexpr WebPictureSize kWebPictureSizes[] = {{-1, -1}, {320, 240}, {160, 120}, {80, 60}};
inline constexpr int kWebPictureRows = 4;

// The row a stored width selects; -1 (no row) for a width the rows do not offer.
int WebPictureRow(int width);

struct RemoteAccessForm {
  bool stream_enabled = false;
  std::string stream_port;
  std::string connection_limit;
  bool web_enabled = false;
  std::string web_port;
  int picture_row = -1;
};

RemoteAccessForm RemoteAccessFormFrom(const RemoteAccessValues& values);

enum class RemoteAccessField { kStreamPort, kConnectionLimit, kWebPort };

struct RemoteAccessRefusal {
  RemoteAccessField field;
  std::string message;
};

// Checks the connection limit first (1 to 16, refused with `limit_message`, also for text that
// is no number), then both ports (1 to 65535, the range and integer messages of `texts`). Accepted:
// `values` takes the form over (no size row keeps the stored size) and the result is none.
// Refused: `values` is untouched.
std::optional<RemoteAccessRefusal> TakeRemoteAccessForm(const RemoteAccessForm& form,
                                                        const DataExchangeTexts& texts,
                                                        const std::string& limit_message,
                                                        RemoteAccessValues& values);

}  // namespace halv
