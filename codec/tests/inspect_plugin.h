// gst-inspect-1.0 run on one of the suite's plug-in modules, for the element tests: the module as
// installed must describe the element the tests register in process.
#pragma once

#include <glib.h>

#include <optional>
#include <string>

#include "testing/temp_dir.h"

namespace halv::testing {

struct InspectOutcome {
  std::string skipped;  // why the module could not be inspected here; empty when it ran
  bool ran = false;
  int status = -1;
  std::string text;  // what gst-inspect-1.0 printed
};

// Inspects `module` (a file in `plugin_dir`) with a registry of its own. The module is built with
// the sanitizers like the test; the tool is not, so it gets the sanitizer runtime preloaded.
inline InspectOutcome InspectPluginModule(const std::string& plugin_dir,
                                          const std::string& module) {
  InspectOutcome outcome;
  gchar* inspect = g_find_program_in_path("gst-inspect-1.0");
  if (inspect == nullptr) {
    outcome.skipped = "gst-inspect-1.0 is not installed";
    return outcome;
  }
  const std::string plugin = plugin_dir + "/" + module;
  if (!g_file_test(plugin.c_str(), G_FILE_TEST_EXISTS)) {
    g_free(inspect);
    outcome.skipped = "the plug-in module is not built";
    return outcome;
  }
  TempDir dir;
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "GST_PLUGIN_PATH", plugin_dir.c_str(), TRUE);
  env = g_environ_setenv(env, "GST_REGISTRY", (dir / "registry.bin").c_str(), TRUE);
  env = g_environ_setenv(env, "GST_REGISTRY_FORK", "no", TRUE);
#if defined(__SANITIZE_ADDRESS__) && defined(HALV_ASAN_RUNTIME)
  env = g_environ_setenv(env, "LD_PRELOAD", HALV_ASAN_RUNTIME, TRUE);
  env = g_environ_setenv(env, "ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", TRUE);
#endif
  gchar* argv[] = {inspect, const_cast<gchar*>(plugin.c_str()), nullptr};
  gchar* out = nullptr;
  gint status = -1;
  outcome.ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                             nullptr, &status, nullptr) != FALSE;
  outcome.status = status;
  outcome.text = out != nullptr ? out : "";
  g_free(out);
  g_strfreev(env);
  g_free(inspect);
  return outcome;
}

}  // namespace halv::testing
