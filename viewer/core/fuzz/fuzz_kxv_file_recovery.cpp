// Hostile bytes as a viewer clip a crash left under its provisional name: the recovery must never
// read past the file, never count more pictures than the bytes hold, and whatever it finishes must
// be a whole clip in the viewer's form that the player's reader takes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "playback/clip_facts.h"
#include "viewer/core/kxv_file_recovery.h"

namespace {

std::string& Root() {
  static std::string root;
  return root;
}

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(Root(), ec);
}

// A dated day folder in a temporary storage folder, removed when the process ends.
const std::filesystem::path& DayFolder() {
  static const std::filesystem::path folder = [] {
    Root() = (std::filesystem::temp_directory_path() / "kxv_recovery_XXXXXX").string();
    if (::mkdtemp(Root().data()) == nullptr) std::abort();
    std::atexit(RemoveRoot);
    const auto day = std::filesystem::path(Root()) / "2026-03-14";
    std::filesystem::create_directories(day);
    return day;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path clip = DayFolder() / "kx1200001200001.avi";
  {
    std::ofstream out(clip, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const auto r = halv::FinishViewerClipAfterCrash(clip.string());
  if (r.pictures > size / 8) std::abort();
  if (r.result == halv::ViewerClipRecovery::kFinished) {
    halv::ClipFacts facts;
    if (halv::ReadClipFacts(r.path, facts) != 1 ||
        facts.trailer != halv::ClipTrailerForm::kViewer || facts.pictures != r.pictures ||
        std::filesystem::file_size(r.path) != r.size)
      std::abort();
  }
  std::error_code ec;
  std::filesystem::remove(r.path, ec);
  std::filesystem::remove(clip, ec);
  return 0;
}
