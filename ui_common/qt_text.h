// Our texts are UTF-8 in std::string; Qt's widgets take QString.
#pragma once

#include <QString>

#include <string_view>

namespace halv {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace halv
