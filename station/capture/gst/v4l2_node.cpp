/*
 * Turns a V4L2 device node's controls and inputs into DeviceProperty lists and input names, and
 * writes chosen values back. The class methods issue the ioctls and gather the kernel's
 * structures, which the free functions convert without touching the device. ControlKey and
 * ControlOfKey are inverses, so a property's name leads back to the id SetControl takes. The
 * descriptor is tested before the methods use it, so a node that did not open gives empty lists,
 * no value or false.
 */
#include "station/capture/gst/v4l2_node.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace halv {

namespace {

constexpr std::string_view kControlPrefix = "v4l2:";
// Bounds on what a driver's answers may make us ask: controls, menu entries, inputs.
constexpr int kMaxControls = 256;
constexpr uint32_t kMaxMenuEntries = 64;
constexpr uint32_t kMaxInputs = 32;

}  // namespace

int V4l2Ioctl(int fd, unsigned long request, void* arg) {
  int r = 0;
  do {
    r = ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

std::string ControlKey(uint32_t id) { return std::string(kControlPrefix) + std::to_string(id); }

// The whole rest of the key must be one decimal number that fits 32 bits: "v4l2:12" gives 12,
// while "v4l2:", "v4l2:-1", "v4l2:12x" and anything above 4294967295 give none.
std::optional<uint32_t> ControlOfKey(std::string_view key) {
  if (key.substr(0, kControlPrefix.size()) != kControlPrefix) return std::nullopt;
  const std::string_view digits = key.substr(kControlPrefix.size());
  uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first non-digit without reporting an error, so trailing text shows
  // only in `end` falling short of the end of the digits.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return id;
}

std::string DriverName(std::span<const uint8_t> name) {
  const auto* text = reinterpret_cast<const char*>(name.data());
  // strnlen stops at the first zero or at the end of the array, so a name that fills its array is
  // taken whole and never read beyond it.
  return std::string(text, strnlen(text, name.size()));
}

std::optional<DeviceProperty> ControlProperty(const v4l2_queryctrl& c, int32_t value,
                                              std::span<const v4l2_querymenu> menu) {
  constexpr uint32_t kUnsettable =
      V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED;
  // A grabbed control is only held for the moment, so the same control can be missing from one
  // listing and present in a later one.
  if ((c.flags & kUnsettable) != 0) return std::nullopt;
  DeviceProperty p;
  p.name = ControlKey(c.id);
  p.label = DriverName(c.name);
  p.value = int64_t{value};
  switch (c.type) {
    case V4L2_CTRL_TYPE_INTEGER:
      if (c.minimum > c.maximum) return std::nullopt;
      p.kind = DeviceProperty::Kind::kInteger;
      p.minimum = c.minimum;
      p.maximum = c.maximum;
      // The step is at least 1, even for a driver that reports 0 or a negative one.
      p.step = c.step > 0 ? c.step : 1;
      return p;
    case V4L2_CTRL_TYPE_BOOLEAN:
      p.kind = DeviceProperty::Kind::kBoolean;
      // Replaces the integer set above; any nonzero answer counts as true.
      p.value = value != 0;
      return p;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU:
      p.kind = DeviceProperty::Kind::kChoice;
      for (const v4l2_querymenu& m : menu) {
        // The index is unsigned and the limits are signed, so both are compared as 64-bit: as
        // 32-bit unsigned a minimum of -1 would turn into 4294967295 and drop every entry.
        if (m.id != c.id || static_cast<int64_t>(m.index) < c.minimum ||
            static_cast<int64_t>(m.index) > c.maximum) {
          continue;
        }
        // Name and value share storage in v4l2_querymenu, and the control's type tells which one
        // the driver filled: text for a menu, a 64-bit number for an integer menu.
        const std::string label = c.type == V4L2_CTRL_TYPE_MENU
                                      ? DriverName(m.name)
                                      : std::to_string(static_cast<long long>(m.value));
        p.choices.push_back({static_cast<int64_t>(m.index), label});
      }
      if (p.choices.empty()) return std::nullopt;
      return p;
    default:
      return std::nullopt;
  }
}

std::vector<std::string> InputNames(std::span<const v4l2_input> inputs) {
  std::vector<std::string> names;
  for (const v4l2_input& i : inputs) names.push_back(DriverName(i.name));
  return names;
}

std::optional<uint32_t> AudioInputFor(const v4l2_input& input) {
  // countr_zero of 0 would give 32, which is no sound input. For a set of 0b0110 the result is 1,
  // its lowest set bit.
  if (input.audioset == 0) return std::nullopt;
  return static_cast<uint32_t>(std::countr_zero(input.audioset));
}

V4l2Node::V4l2Node(const std::string& path) {
  if (!path.empty()) fd_.reset(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
}

std::vector<DeviceProperty> V4l2Node::Controls() const {
  std::vector<DeviceProperty> out;
  if (!fd_.valid()) return out;
  v4l2_queryctrl c{};
  // With this flag the driver answers with the first control whose id is above the one given, here
  // the lowest it has, and writes that control's real id into c.id.
  c.id = V4L2_CTRL_FLAG_NEXT_CTRL;
  for (int n = 0; n < kMaxControls && V4l2Ioctl(fd_.get(), VIDIOC_QUERYCTRL, &c) == 0; ++n) {
    std::vector<v4l2_querymenu> menu;
    if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
      // The counter is 64-bit so that it can pass a maximum of 2147483647 and end the loop; it
      // starts no lower than 0 because the index sent to the driver is unsigned.
      for (int64_t i = std::max<int64_t>(c.minimum, 0);
           i <= c.maximum && menu.size() < kMaxMenuEntries; ++i) {
        v4l2_querymenu m{};
        m.id = c.id;
        m.index = static_cast<uint32_t>(i);
        // A refused index is a gap in the menu, not its end, so the loop goes on.
        if (V4l2Ioctl(fd_.get(), VIDIOC_QUERYMENU, &m) == 0) menu.push_back(m);
      }
    }
    v4l2_control value{};
    value.id = c.id;
    // A control whose current value cannot be read is left out, since the property needs a value
    // to show.
    if (V4l2Ioctl(fd_.get(), VIDIOC_G_CTRL, &value) == 0) {
      if (auto p = ControlProperty(c, value.value, menu)) out.push_back(std::move(*p));
    }
    // The answer overwrote c.id without the flag; setting it again moves the query on from this
    // control instead of asking for the same one.
    c.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
  }
  return out;
}

bool V4l2Node::SetControl(uint32_t id, int32_t value) const {
  if (!fd_.valid()) return false;
  v4l2_control c{};
  c.id = id;
  c.value = value;
  return V4l2Ioctl(fd_.get(), VIDIOC_S_CTRL, &c) == 0;
}

std::vector<std::string> V4l2Node::Inputs() const {
  std::vector<v4l2_input> inputs;
  if (!fd_.valid()) return {};
  for (uint32_t i = 0; i < kMaxInputs; ++i) {
    v4l2_input input{};
    input.index = i;
    // The driver numbers its inputs from 0 without gaps, so the first refusal ends the list and a
    // name's position is the index SelectInput takes.
    if (V4l2Ioctl(fd_.get(), VIDIOC_ENUMINPUT, &input) != 0) break;
    inputs.push_back(input);
  }
  return InputNames(inputs);
}

std::optional<size_t> V4l2Node::CurrentInput() const {
  int index = 0;
  if (!fd_.valid() || V4l2Ioctl(fd_.get(), VIDIOC_G_INPUT, &index) != 0 || index < 0)
    return std::nullopt;
  return static_cast<size_t>(index);
}

bool V4l2Node::SelectInput(size_t index) const {
  // The bound is tested on the size_t, before the cast to int below could cut a large value down
  // to a valid-looking index.
  if (!fd_.valid() || index >= kMaxInputs) return false;
  int value = static_cast<int>(index);
  if (V4l2Ioctl(fd_.get(), VIDIOC_S_INPUT, &value) != 0) return false;
  // The sound follows the picture: the input's own sound input, when it names one (a card
  // without sound inputs refuses this, which changes nothing).
  v4l2_input input{};
  input.index = static_cast<uint32_t>(index);
  if (V4l2Ioctl(fd_.get(), VIDIOC_ENUMINPUT, &input) == 0) {
    if (const auto audio = AudioInputFor(input)) {
      v4l2_audio a{};
      a.index = *audio;
      // The result is ignored on purpose: the picture has already switched, so the call still
      // counts as a success.
      V4l2Ioctl(fd_.get(), VIDIOC_S_AUDIO, &a);
    }
  }
  return true;
}

}  // namespace halv
