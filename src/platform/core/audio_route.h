#pragma once

// The device's audio route from the sound server (PulseAudio, or PipeWire's
// PulseAudio service): the active port of the default output, followed as it
// changes. Without a sound server the route stays absent.

#include <optional>
#include <string>
#include <string_view>

namespace flumora {

// The route name for an output port ("analog-output-headphones" is
// "Headphone"); absent for no port.
std::optional<std::string> audioRouteForPort(std::string_view portName);

// Connects to the sound server on the main loop and keeps
// Device::shared().audioRoute() up to date. Once per process.
void followAudioRoute();

}  // namespace flumora
