/*
 * Tests how sound-server port names map to route names and how the device's route is followed on
 * the main run loop. Known port names map to fixed names, an unknown name passes through
 * unchanged, and an empty name has no route. When the sound server can't be reached, the device's
 * route becomes absent within the wait.
 */
#include "platform/core/audio_route.h"

#include <gtest/gtest.h>

#include "platform/core/device.h"
#include "platform/core/run_loop.h"

using namespace flumora;

namespace {

TEST(AudioRoute, PortsOfTheDefaultOutputNameTheRoute) {
  struct Case {
    const char* port;
    std::optional<std::string> route;
  };
  for (const Case& c : {
           Case{"analog-output-headphones", "Headphone"},
           Case{"headphone-output", "Headphone"},
           Case{"[Out] Headset", "Headset"},
           Case{"analog-output-speaker", "Speaker"},
           Case{"[Out] Speaker", "Speaker"},
           Case{"hdmi-output-0", "HDMI"},
           Case{"analog-output-lineout", "LineOut"},
           Case{"iec958-stereo-output", "iec958-stereo-output"},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(audioRouteForPort(c.port), c.route) << c.port;
  }
}

TEST(AudioRoute, WithoutASoundServerTheRouteIsAbsent) {
  // A socket path that doesn't exist, so the connection to the sound server fails.
  setenv("PULSE_SERVER", "unix:/nonexistent/flumora-no-sound-server", 1);
  Device::shared().setAudioRoute("Speaker");
  followAudioRoute();
  EXPECT_TRUE(RunLoop::main().runUntil([] { return !Device::shared().audioRoute(); }, 10));
}

}  // namespace
