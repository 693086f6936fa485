// How large the picture area of a dialog that shows the live picture becomes (the motion mask
// editor and the motion options dialog), free of any toolkit.
#pragma once

#include "station/dialogs/mask_painting.h"

namespace halv {

// The picture area of a dialog that shows the live picture. `area` and `dialog` are the sizes the
// dialog has with its placeholder area, `screen` the room the screen gives a window. A video at
// least 352 wide gets an area of its own size, shrunk (aspect kept, integer arithmetic) where the
// dialog would not fit the screen with a margin of kScreenMargin; a narrower one gets 352 x 288.
inline constexpr int kScreenMargin = 20;
inline constexpr PictureSize kSmallVideoArea{352, 288};
PictureSize FitPictureArea(PictureSize video, PictureSize area, PictureSize dialog,
                           PictureSize screen);

}  // namespace halv
