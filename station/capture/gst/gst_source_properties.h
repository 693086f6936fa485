// The settings of a running capture source read from its element's properties, for the property
// pages: every readable and writable property the element class itself (or, for a source made of
// several elements, its source elements) defines, of a kind a page can show: whole numbers with
// their bounds, fractions, switches, enumerations with their values' nicks, and text. Left out:
// what the framework's base classes define (names, buffer sizes, clocks), what fixes the device,
// the stream's timing or its negotiated form (the device node, the sound server, live mode, time
// offsets, cropping), and kinds a page cannot edit (flags, structures, objects, 64-bit counters).
// A camera read through V4L2 adds its driver's controls, read and set on its device node
// (v4l2_node.h), in place of the four picture controls the element repeats.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "media/gst_ptr.h"
#include "station/capture/device_properties.h"
#include "station/capture/gst/v4l2_node.h"

namespace halv {

class GstSourceProperties final : public IDeviceProperties {
 public:
  // Keeps a reference to `source`.
  explicit GstSourceProperties(GstElement* source);
  ~GstSourceProperties() override;

  std::vector<DeviceProperty> Describe() override;
  // `name` as Describe gives it: the property's name, or "<element>::<name>" for one of a
  // contained source element's.
  bool Set(std::string_view name, const PropertyValue& value) override;

 private:
  gst::ElementPtr source_;
  std::unique_ptr<V4l2Node> node_;  // a V4L2 camera's device node
};

}  // namespace halv
