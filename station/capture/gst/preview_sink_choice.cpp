/*
 * Maps a renderer number to an X11 sink's element name and words the reasons why that sink is
 * passed over. OverlayRefusal judges only the conditions it is given and does not look in the
 * failure table, so an earlier failure counts only when the caller puts OverlayFailure's text in
 * failed_before. That table is the one piece of shared state, a single instance for the process
 * used under its mutex.
 */
#include "station/capture/gst/preview_sink_choice.h"

#include <array>
#include <map>
#include <mutex>
#include <utility>

namespace halv {

namespace {

// The position is the renderer number less one, so the order matters: 3 gives kSinks[2],
// "glimagesink".
constexpr std::array<std::string_view, 3> kSinks{"ximagesink", "xvimagesink", "glimagesink"};

// A reason read from a sink's error is kept short enough for one log line.
constexpr size_t kMaxReason = 240;

std::string Shorten(std::string_view text) {
  std::string out(text.substr(0, kMaxReason));
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

struct FailureTable {
  std::mutex mutex;
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> reasons;
};

FailureTable& Failures() {
  static FailureTable table;
  return table;
}

}  // namespace

std::optional<std::string_view> OverlaySinkFor(int renderer_type) {
  // Checked before the subtraction, as 0 would otherwise become a huge index.
  if (renderer_type < 1 || renderer_type > static_cast<int>(kSinks.size())) return std::nullopt;
  return kSinks[static_cast<size_t>(renderer_type - 1)];
}

std::string OverlayRefusal(std::string_view element, const OverlayConditions& conditions) {
  if (!conditions.have_window) return "no window to draw in";
  if (conditions.native_handle == 0) {
    return conditions.window_unavailable.empty() ? "no native window"
                                                 : Shorten(conditions.window_unavailable);
  }
  if (!conditions.element_installed) {
    return "the element " + std::string(element) + " is not installed";
  }
  if (!conditions.failed_before.empty()) {
    return "it failed earlier (" + Shorten(conditions.failed_before) + ")";
  }
  return {};
}

std::string OverlayStartRefusal(std::string_view error_text) {
  if (error_text.empty()) return "it does not start on this display";
  return "it does not start on this display (" + Shorten(error_text) + ")";
}

std::string OverlayFallbackText(std::string_view element, std::string_view reason) {
  return std::string(element) + " cannot run here: " + std::string(reason) +
         "; the picture is drawn by the station itself";
}

void RememberOverlayFailure(std::string_view element, std::string_view reason) {
  FailureTable& table = Failures();
  std::lock_guard lock(table.mutex);
  // An empty reason is stored as "an error", because an empty result from OverlayFailure means
  // that nothing failed.
  table.reasons.insert_or_assign(std::string(element),
                                 reason.empty() ? std::string("an error") : Shorten(reason));
}

std::string OverlayFailure(std::string_view element) {
  FailureTable& table = Failures();
  std::lock_guard lock(table.mutex);
  const auto found = table.reasons.find(element);
  // The copy is made under the lock, so it stays valid when another thread replaces or clears the
  // entry.
  return found != table.reasons.end() ? found->second : std::string();
}

void ForgetOverlayFailures() {
  FailureTable& table = Failures();
  std::lock_guard lock(table.mutex);
  table.reasons.clear();
}

}  // namespace halv
