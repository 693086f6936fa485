// Starting values for the built-in test devices' properties, from a line of text such as
// "motion-period=8,area=left" (the station takes it from HALV_TEST_PATTERN and HALV_TEST_TONE),
// so a user or a test can set the Test Pattern or the Test Tone up before the station starts.
// Only real cameras and microphones are never touched: the text applies to the test devices
// alone, and only to the properties named for each. Every part is checked strictly: a name not
// in the list, a value that is not the property's own (a boolean "true" or "false", an
// enumeration's short name, a whole or decimal number within the property's range, nothing
// after it) is left out and reported; the rest is set.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GObject GObject;

namespace halv {

// The names each test device takes.
inline constexpr std::string_view kTestPatternSettingNames[] = {"motion", "area", "motion-period"};
inline constexpr std::string_view kTestToneSettingNames[] = {"wave", "freq", "volume"};

// Sets on `object` each "name=value" of the comma-separated `text` whose name is in `names`
// and whose value fits; returns one line for each part left out, saying why.
std::vector<std::string> ApplyTestDeviceSettings(GObject* object, std::string_view text,
                                                 std::span<const std::string_view> names);

}  // namespace halv
