/*
 * Follows the active port of the default output on the PulseAudio server, through GLib's main-loop
 * integration, and stores a route name in Device::shared(). Once connected, the state callback
 * subscribes to sink and server events and reads the route once. Each event reads it again, in
 * three steps: server info, then the default sink's name, then that sink's info. Finally onSink
 * maps the active port through audioRouteForPort. A failed or ended connection, or a server with
 * no default sink, leaves the route absent.
 */
#include "platform/core/audio_route.h"

#include <pulse/glib-mainloop.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>

#include "platform/core/device.h"

namespace flumora {

namespace {

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

void readDefaultSink(pa_context* context);

void onSink(pa_context*, const pa_sink_info* info, int eol, void*) {
  // A nonzero eol marks the end of the list or an error, so only the call that carries the sink's
  // info sets the route.
  if (eol != 0) return;
  // A sink with no active port gives "", which maps to an absent route.
  const char* port = info && info->active_port ? info->active_port->name : "";
  Device::shared().setAudioRoute(audioRouteForPort(port ? port : ""));
}

void onServer(pa_context* context, const pa_server_info* info, void*) {
  if (!info || !info->default_sink_name) {
    Device::shared().setAudioRoute(std::nullopt);
    return;
  }
  pa_operation* op =
      pa_context_get_sink_info_by_name(context, info->default_sink_name, onSink, nullptr);
  // Unref only drops this reference; the request still completes and calls back.
  if (op) pa_operation_unref(op);
}

void readDefaultSink(pa_context* context) {
  pa_operation* op = pa_context_get_server_info(context, onServer, nullptr);
  if (op) pa_operation_unref(op);
}

void onState(pa_context* context, void*) {
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      pa_context_set_subscribe_callback(
          context,
          [](pa_context* c, pa_subscription_event_type_t, uint32_t, void*) { readDefaultSink(c); },
          nullptr);
      pa_operation* op = pa_context_subscribe(
          context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
          nullptr, nullptr);
      if (op) pa_operation_unref(op);
      readDefaultSink(context);
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // No sound server (any more): the system does not tell.
      Device::shared().setAudioRoute(std::nullopt);
      break;
    default:
      break;
  }
}

}  // namespace

// "analog-output-headphones" is lower-cased, contains "headphone" and gives "Headphone". A name
// with both "headset" and "headphone" gives "Headset", since that test comes first.
std::optional<std::string> audioRouteForPort(std::string_view portName) {
  if (portName.empty()) return std::nullopt;
  std::string port(portName);
  std::transform(port.begin(), port.end(), port.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  if (contains(port, "headset")) return "Headset";
  if (contains(port, "headphone")) return "Headphone";
  if (contains(port, "speaker")) return "Speaker";
  if (contains(port, "hdmi")) return "HDMI";
  if (contains(port, "lineout") || contains(port, "line-out")) return "LineOut";
  // An unknown port is returned unchanged, in its original case.
  return std::string(portName);
}

void followAudioRoute() {
  static bool started = false;
  // Later calls return without opening a second connection.
  if (started) return;
  started = true;
  // A null context means GLib's default main context. The loop and the context are kept for the
  // life of the process.
  static pa_glib_mainloop* loop = pa_glib_mainloop_new(nullptr);
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.flumora.Flumora");
  pa_context* context =
      pa_context_new_with_proplist(pa_glib_mainloop_get_api(loop), "Flumora", properties);
  pa_proplist_free(properties);
  pa_context_set_state_callback(context, onState, nullptr);
  // Never starts a server of its own: a machine without one has no route.
  pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

}  // namespace flumora
