/*
 * Takes autoaudiosink to READY so that it chooses a device, then walks the sinks inside it, nested
 * bins included, and hands it back in NULL only if one isn't a fakesink.
 */
#include "media/sound_output.h"

#include <cstring>

namespace halv::gst {

namespace {

bool IsFakeSink(GstElement* element) {
  GstElementFactory* factory = gst_element_get_factory(element);
  return factory != nullptr &&
         std::strcmp(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)), "fakesink") == 0;
}

}  // namespace

bool OnlyFakeSinks(GstBin* bin) {
  bool only_fake = true;
  GstIterator* it = gst_bin_iterate_sinks(bin);
  GValue item = G_VALUE_INIT;
  bool done = false;
  while (!done) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        // The walk lists only direct children, so a nested bin is judged by recursion.
        if (GST_IS_BIN(element) ? !OnlyFakeSinks(GST_BIN(element)) : !IsFakeSink(element))
          only_fake = false;
        // Drops the element reference so the value can take the next item.
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        // The bin changed during the walk, which restarts, so the earlier verdict is void.
        only_fake = true;
        break;
      default:
        done = true;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return only_fake;
}

ElementPtr SystemSoundOutput(const char* name) {
  ElementPtr output = MakeElement("autoaudiosink", name);
  if (!output) return nullptr;
  // autoaudiosink picks its device when it opens, and falls back to a fake sink inside.
  const bool opens =
      gst_element_set_state(output.get(), GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
  const bool real = opens && !OnlyFakeSinks(GST_BIN(output.get()));
  // Also needed on failure, since an element must be in NULL before its last reference goes.
  gst_element_set_state(output.get(), GST_STATE_NULL);
  return real ? std::move(output) : nullptr;
}

}  // namespace halv::gst
