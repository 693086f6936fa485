// gst-inspect-1.0 run on one of the suite's plug-in modules, for the element tests: the module as
// installed must describe the element the tests register in process.
#pragma once

#include <glib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "media/gst_ptr.h"
#include "testing/temp_dir.h"

// GCC announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define HALV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HALV_UNDER_ASAN 1
#endif
#endif
#ifndef HALV_UNDER_ASAN
#define HALV_UNDER_ASAN 0
#endif

namespace halv::testing {

struct ModuleDescription {
  std::string skipped;  // why the module could not be described here; empty when it ran
  bool ran = false;
  int status = -1;
  std::string text;  // what gst-inspect-1.0 printed
};

// Describes `module` (a file in `plugin_dir`) with a registry of its own. The module is built with
// the sanitizers like the test; the tool is not, so it gets the sanitizer runtime preloaded.
inline ModuleDescription DescribePluginModule(const std::string& plugin_dir,
                                              const std::string& module) {
  ModuleDescription outcome;
  const gst::CharPtr tool(g_find_program_in_path("gst-inspect-1.0"));
  if (!tool) {
    outcome.skipped = "gst-inspect-1.0 is not installed";
    return outcome;
  }
  const std::string plugin = plugin_dir + "/" + module;
  if (!g_file_test(plugin.c_str(), G_FILE_TEST_EXISTS)) {
    outcome.skipped = "the plug-in module is not built";
    return outcome;
  }
  TempDir dir;
  struct StrvFree {
    void operator()(gchar** v) const { g_strfreev(v); }
  };
  std::unique_ptr<gchar*, StrvFree> env(g_get_environ());
  auto set = [&env](const char* name, const char* value) {
    env.reset(g_environ_setenv(env.release(), name, value, TRUE));
  };
  set("GST_PLUGIN_PATH", plugin_dir.c_str());
  set("GST_REGISTRY", (dir / "registry.bin").c_str());
  set("GST_REGISTRY_FORK", "no");
#if defined(HALV_ASAN_RUNTIME) && HALV_UNDER_ASAN
  set("LD_PRELOAD", HALV_ASAN_RUNTIME);
  set("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
#endif
  gchar* argv[] = {tool.get(), const_cast<gchar*>(plugin.c_str()), nullptr};
  gchar* out = nullptr;
  gint status = -1;
  outcome.ran = g_spawn_sync(nullptr, argv, env.get(), G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr,
                             &out, nullptr, &status, nullptr) != FALSE;
  const gst::CharPtr printed(out);
  outcome.status = status;
  outcome.text = printed ? printed.get() : "";
  return outcome;
}

// The test of a plug-in module: gst-inspect-1.0 describes `module` of `plugin_dir` without error,
// naming the element's factory and long-name. Skipped where the module cannot be described.
inline void ExpectModuleDescribesElement(const std::string& plugin_dir, const std::string& module,
                                         const char* factory, const char* long_name) {
  const ModuleDescription described = DescribePluginModule(plugin_dir, module);
  if (!described.skipped.empty()) GTEST_SKIP() << described.skipped;
  ASSERT_TRUE(described.ran);
  EXPECT_EQ(described.status, 0) << described.text;
  EXPECT_NE(described.text.find(factory), std::string::npos) << described.text;
  EXPECT_NE(described.text.find(long_name), std::string::npos) << described.text;
}

// The main of an element's tests. The in-process registry (`registry`) leaves the plug-in module
// out, so the tests exercise the element `register_static` registers; the module itself is
// checked through gst-inspect-1.0.
inline int ElementTestMain(int argc, char** argv, const char* registry,
                           gboolean (*register_static)()) {
  ::testing::InitGoogleTest(&argc, argv);
  g_unsetenv("GST_PLUGIN_PATH");
  g_setenv("GST_REGISTRY", registry, TRUE);
  gst_init(nullptr, nullptr);
  if (!register_static()) return 1;
  const int result = RUN_ALL_TESTS();
  gst_deinit();
  return result;
}

}  // namespace halv::testing
