/*
 * Converts the remote access values to form text and back, checking the numbers on the way back.
 * Edits gather in a copy that replaces the values once all three numbers are accepted.
 */
#include "station/dialogs/remote_access_form.h"

namespace halv {

// The width alone decides: 160 gives row 2, whatever height is stored with it.
int WebPictureRow(int width) {
  for (int row = 0; row < kWebPictureRows; ++row)
    if (kWebPictureSizes[row].width == width) return row;
  return -1;
}

RemoteAccessForm RemoteAccessFormFrom(const RemoteAccessValues& values) {
  RemoteAccessForm form;
  form.stream_enabled = values.fCastrelleEnable != 0;
  form.stream_port = std::to_string(values.nCastrellePort);
  form.connection_limit = std::to_string(values.nConnectionLimit);
  form.web_enabled = values.fWebEnable != 0;
  form.web_port = std::to_string(values.nWebPort);
  form.picture_row = WebPictureRow(values.nWebWidth);
  return form;
}

std::optional<RemoteAccessRefusal> TakeRemoteAccessForm(const RemoteAccessForm& form,
                                                        const DataExchangeTexts& texts,
                                                        const std::string& limit_message,
                                                        RemoteAccessValues& values) {
  RemoteAccessValues out = values;
  // Compared as a long long before the cast to unsigned, so "-1" is refused here and cannot wrap
  // to a huge limit.
  const std::optional<long long> limit = ParseInteger(form.connection_limit);
  if (!limit || *limit < kConnectionLimitLowest || *limit > kConnectionLimitHighest)
    return RemoteAccessRefusal{RemoteAccessField::kConnectionLimit, limit_message};
  out.nConnectionLimit = static_cast<unsigned>(*limit);

  // Both ports are checked even when their server is switched off, so a bad port blocks OK either
  // way.
  FieldCheck check =
      CheckInteger(form.stream_port, kPortLowest, kPortHighest, texts, out.nCastrellePort);
  if (!check.ok()) return RemoteAccessRefusal{RemoteAccessField::kStreamPort, check.message};
  check = CheckInteger(form.web_port, kPortLowest, kPortHighest, texts, out.nWebPort);
  if (!check.ok()) return RemoteAccessRefusal{RemoteAccessField::kWebPort, check.message};

  out.fCastrelleEnable = form.stream_enabled ? 1 : 0;
  out.fWebEnable = form.web_enabled ? 1 : 0;
  // Width and height change together; row -1 leaves both as stored.
  if (form.picture_row >= 0 && form.picture_row < kWebPictureRows) {
    out.nWebWidth = kWebPictureSizes[form.picture_row].width;
    out.nWebHeight = kWebPictureSizes[form.picture_row].height;
  }
  values = out;
  return std::nullopt;
}

}  // namespace halv
