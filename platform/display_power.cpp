/*
 * Turns each power request into one line of text for the caller's sink, and changes nothing in the
 * system's power state.
 */
#include "platform/display_power.h"

#include <utility>

namespace halv {

DisplayPower::DisplayPower(LogSink sink) : sink_(std::move(sink)) {}

void DisplayPower::KeepDisplayOn() {
  Log("Keep display on: no display inhibitor in use, nothing done.");
}

void DisplayPower::RefuseSuspend() {
  Log("Refuse suspend: no suspend inhibitor in use, nothing done.");
}

void DisplayPower::Log(std::string_view text) const {
  if (sink_) sink_(text);
}

}  // namespace halv
