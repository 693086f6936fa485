// What the viewer's end-to-end tests check in a clip the viewer recorded: its headers read back at
// their fixed places (main header, stream header, stream format) and its index, the values the
// headers must hold for the clip's picture count and server times, and the clip read by outside
// tools: ffprobe, and a GStreamer pipeline ending in the suite's own decoder element.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playback/clip_facts.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::viewer_e2e {

namespace fs = std::filesystem;

// The factory name of the suite's "QV Video Decoder" element.
inline constexpr const char* kDecoderElement = "qvvideodec";

inline uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

struct IndexEntry {
  uint32_t flags = 0;
  uint32_t size = 0;
};

// The fields of a viewer clip the tests compare, read at the places the viewer writes them.
struct ViewerClipHeaders {
  uint32_t micro_sec_per_frame = 0, max_bytes_per_sec = 0, avih_flags = 0, total_frames = 0;
  uint32_t avih_buffer = 0, width = 0, height = 0;
  std::string strh_type, strh_handler;
  uint32_t scale = 0, rate = 0, length = 0, strh_buffer = 0;
  std::string compression;
  uint32_t bit_count = 0;
  std::vector<IndexEntry> index;  // idx1, in file order
};

// Reads the headers and the idx1 index of the viewer clip at `path`; none when the bytes are not
// laid out as the viewer writes its clips (every size checked against the file first).
inline std::optional<ViewerClipHeaders> ReadViewerClipHeaders(const fs::path& path) {
  const std::string b = halv::testing::ReadFileBytes(path);
  auto tag = [&b](size_t at, std::string_view want) {
    return at + 4 <= b.size() && std::string_view(b).substr(at, 4) == want;
  };
  if (b.size() < 224 || !tag(0, "RIFF") || !tag(8, "AVI ") || !tag(24, "avih") ||
      !tag(100, "strh") || !tag(164, "strf"))
    return std::nullopt;
  ViewerClipHeaders h;
  h.micro_sec_per_frame = Le32(b, 32);
  h.max_bytes_per_sec = Le32(b, 36);
  h.avih_flags = Le32(b, 44);
  h.total_frames = Le32(b, 48);
  h.avih_buffer = Le32(b, 60);
  h.width = Le32(b, 64);
  h.height = Le32(b, 68);
  h.strh_type = b.substr(108, 4);
  h.strh_handler = b.substr(112, 4);
  h.scale = Le32(b, 128);
  h.rate = Le32(b, 132);
  h.length = Le32(b, 140);
  h.strh_buffer = Le32(b, 144);
  h.bit_count = static_cast<uint32_t>(static_cast<uint8_t>(b[186])) |
                static_cast<uint32_t>(static_cast<uint8_t>(b[187])) << 8;
  h.compression = b.substr(188, 4);
  // The top-level chunks of the AVI form after the headers: LIST 'movi', then 'idx1'.
  for (size_t at = 212; at + 8 <= b.size();) {
    const uint64_t size = Le32(b, at + 4);
    if (at + 8 + size > b.size()) return std::nullopt;
    if (tag(at, "idx1")) {
      if (size % 16 != 0) return std::nullopt;
      for (size_t e = at + 8; e < at + 8 + size; e += 16)
        h.index.push_back({Le32(b, e + 4), Le32(b, e + 12)});
    }
    at += 8 + size + (size & 1);
  }
  return h;
}

// The headers' values for `pictures` pictures over the server times start..end, the largest
// picture `largest` bytes, at width x height, as the viewer writes them when it finishes a clip.
inline void ExpectHeadersMatchTheClip(const ViewerClipHeaders& h, uint64_t pictures, uint32_t start,
                                      uint32_t end) {
  ASSERT_GT(pictures, 0u);
  uint64_t largest = 0;
  for (const IndexEntry& e : h.index) largest = std::max<uint64_t>(largest, e.size);
  const uint64_t d = end > start ? end - start : 1;
  const uint64_t rate = pictures * 100 / d;
  EXPECT_EQ(h.micro_sec_per_frame, std::min<uint64_t>(d * 1000000 / pictures, UINT32_MAX));
  EXPECT_EQ(h.max_bytes_per_sec, std::min<uint64_t>(pictures * largest / d, UINT32_MAX));
  EXPECT_EQ(h.avih_flags, 0x10u);
  EXPECT_EQ(h.total_frames, pictures);
  EXPECT_EQ(h.avih_buffer, largest);
  EXPECT_EQ(h.strh_type, "vids");
  EXPECT_EQ(h.strh_handler, "IYUV");
  EXPECT_EQ(h.scale, 100u);
  EXPECT_EQ(h.rate, rate);
  EXPECT_EQ(h.length, d * rate / 100);
  EXPECT_EQ(h.strh_buffer, ((12 * h.width / 8 + 3) & ~3u) * h.height);
  EXPECT_EQ(h.compression, "QV01");
  EXPECT_EQ(h.bit_count, 12u);
}

// The AddressSanitizer runtime this test process runs with, when it is a shared library: a tool
// that loads the suite's sanitized plug-ins needs it preloaded. Empty when none is mapped.
inline std::string SanitizerRuntime() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash);
    const std::string name = fs::path(file).filename().string();
    if (name.rfind("libasan.so", 0) == 0 || name.rfind("libclang_rt.asan", 0) == 0) return file;
  }
  return {};
}

// GCC announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAsan = true;
#else
inline constexpr bool kUnderAsan = false;
#endif
#else
inline constexpr bool kUnderAsan = false;
#endif

// How many pictures the suite's decoder element gives for the clip, through
// filesrc ! avidemux ! qvvideodec ! fakesink in gst-launch-1.0 with the build's plug-ins; none
// (with the reason in `skipped`) where the tool cannot run the sanitized element here.
inline std::optional<int> GstDecodedPictures(const fs::path& clip, std::string& skipped) {
  if (!halv::testing::OnPath("gst-launch-1.0")) {
    skipped = "gst-launch-1.0 is not installed";
    return std::nullopt;
  }
  const std::string runtime = SanitizerRuntime();
  if (kUnderAsan && runtime.empty()) {
    skipped = "the sanitizer runtime is linked statically: gst-launch-1.0 cannot load the element";
    return std::nullopt;
  }
  halv::testing::TempDir registry;
  halv::testing::ScopedEnv plugins("GST_PLUGIN_PATH",
                                   (fs::path(HALV_BIN_DIR) / "gstreamer-1.0").string());
  halv::testing::ScopedEnv registry_file("GST_REGISTRY", (registry / "registry.bin").string());
  halv::testing::ScopedEnv no_fork("GST_REGISTRY_FORK", "no");
  std::optional<halv::testing::ScopedEnv> preload, asan;
  if (!runtime.empty()) {
    preload.emplace("LD_PRELOAD", runtime);
    asan.emplace("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
  }
  const halv::testing::ProgramResult run = halv::testing::RunProgram(
      {"gst-launch-1.0", "-v", "filesrc", "location=" + clip.string(), "!", "avidemux", "!",
       kDecoderElement, "!", "fakesink", "silent=false"});
  if (run.status != 0) {
    ADD_FAILURE() << "gst-launch-1.0 on " << clip << ": " << run.output.substr(0, 3000);
    return std::nullopt;
  }
  int buffers = 0;
  for (size_t at = run.output.find("chain   ******"); at != std::string::npos;
       at = run.output.find("chain   ******", at + 1))
    ++buffers;
  return buffers;
}

// A finished viewer clip checked whole: it starts on a key picture, its headers hold the values
// for its real picture count and the server times of its trailer, ffprobe (when installed) reads
// every picture and the duration, and the suite's decoder element decodes every picture.
inline void ExpectPlayableViewerClip(const fs::path& clip) {
  SCOPED_TRACE(clip.filename().string());
  ClipFacts facts;
  ASSERT_EQ(ReadClipFacts(clip.string(), facts), 1);
  ASSERT_EQ(facts.trailer, ClipTrailerForm::kViewer);
  ASSERT_EQ(facts.width, 352);
  ASSERT_EQ(facts.height, 288);
  const std::optional<ViewerClipHeaders> h = ReadViewerClipHeaders(clip);
  ASSERT_TRUE(h.has_value()) << "not laid out as the viewer's clips";
  ASSERT_FALSE(h->index.empty());
  EXPECT_EQ(h->index.front().flags & 0x10, 0x10u) << "the clip does not start on a key picture";
  EXPECT_EQ(facts.pictures, h->index.size());
  EXPECT_GE(facts.trailer_end, facts.trailer_start);
  ExpectHeadersMatchTheClip(*h, h->index.size(), facts.trailer_start, facts.trailer_end);
  const int pictures = static_cast<int>(h->index.size());

  if (halv::testing::OnPath("ffprobe")) {
    const halv::testing::ProgramResult probe = halv::testing::RunProgram(
        {"ffprobe", "-v", "error", "-count_packets", "-show_entries",
         "stream=codec_tag_string,nb_read_packets,duration", "-of", "default=nw=1", clip.string()});
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_tag_string=QV01"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("nb_read_packets=" + std::to_string(pictures) + "\n"),
              std::string::npos)
        << probe.output;
    const size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    const double duration = std::atof(probe.output.c_str() + at + 9);
    // The pictures at the rate the header gives (two decimals of pictures a second).
    const double expected = static_cast<double>(pictures) * h->scale / std::max(h->rate, 1u);
    EXPECT_NEAR(duration, expected, 0.05 + expected * 0.01) << probe.output;
  } else {
    std::fprintf(stderr, "ffprobe is not installed: the clip is not read by it\n");
  }

  std::string skipped;
  const std::optional<int> decoded = GstDecodedPictures(clip, skipped);
  if (!skipped.empty()) {
    std::fprintf(stderr, "%s: the GStreamer decode is skipped\n", skipped.c_str());
  } else if (decoded) {
    EXPECT_EQ(*decoded, pictures) << "the decoder element did not give every picture";
    std::fprintf(stderr, "%s: %d pictures over %u s; %s decoded %d\n", clip.filename().c_str(),
                 pictures, facts.trailer_end - facts.trailer_start, kDecoderElement, *decoded);
  }
}

}  // namespace halv::viewer_e2e
