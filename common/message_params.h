// The parameters of the messages the suite's programs post to their own windows and to each other,
// as the message bus carries them.
#pragma once

#include <cstdint>

namespace halv {

using WParam = uint64_t;
using LParam = int64_t;
using LResult = int64_t;

}  // namespace halv
