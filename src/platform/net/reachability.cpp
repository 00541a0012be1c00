/*
 * Tracks whether the host can be reached by asking the default GNetworkMonitor, and asks again
 * each time the monitor emits network-changed. schedule stores the callback, connects that signal
 * once and starts a check. Each check (evaluate) cancels the one before it and runs an
 * asynchronous can-reach query on port 80. The query's completion passes the reachable and metered
 * result to report, which calls back only when the flags differ from the last stored ones. The
 * object must live in a shared_ptr, because the completion holds a weak_ptr to it.
 */
#include "platform/net/reachability.h"

#include <gio/gio.h>

namespace flumora::net {

std::shared_ptr<Reachability> Reachability::withHostName(std::string hostName) {
  // The constructor is private, so make_shared cannot call it; wrapping a plain new in a
  // shared_ptr still makes weak_from_this work in evaluate.
  return std::shared_ptr<Reachability>(new Reachability(std::move(hostName)));
}

// The signal handler holds a raw this, so it is disconnected here and cannot fire after
// destruction.
Reachability::~Reachability() { unschedule(); }

void Reachability::schedule(Callback callback) {
  callback_ = std::move(callback);
  // A second schedule only replaces the callback; it neither reconnects the signal nor starts
  // another check.
  if (signalHandler_) return;
  signalHandler_ = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                    G_CALLBACK(+[](GNetworkMonitor*, gboolean, gpointer self) {
                                      static_cast<Reachability*>(self)->evaluate();
                                    }),
                                    this);
  // The first check runs at once, so a report follows scheduling without waiting for a network
  // change.
  evaluate();
}

void Reachability::unschedule() {
  if (signalHandler_) g_signal_handler_disconnect(g_network_monitor_get_default(), signalHandler_);
  signalHandler_ = 0;
  if (pending_) {
    g_cancellable_cancel(pending_);
    g_clear_object(&pending_);
  }
}

void Reachability::evaluate() {
  // Only the newest query may report: cancelling the older one makes its completion see
  // G_IO_ERROR_CANCELLED and return.
  if (pending_) {
    g_cancellable_cancel(pending_);
    g_clear_object(&pending_);
  }
  pending_ = g_cancellable_new();
  GSocketConnectable* address = g_network_address_new(host_.c_str(), 80);
  g_network_monitor_can_reach_async(
      g_network_monitor_get_default(), address, pending_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes ownership of the heap weak_ptr passed below, so it is freed on every path,
        // cancelled or not.
        std::unique_ptr<std::weak_ptr<Reachability>> weak(
            static_cast<std::weak_ptr<Reachability>*>(data));
        GError* error = nullptr;
        GNetworkMonitor* monitor = G_NETWORK_MONITOR(source);
        bool reachable = g_network_monitor_can_reach_finish(monitor, result, &error);
        bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        auto self = weak->lock();
        // A destroyed object or a superseded query reports nothing; whoever cancelled the query
        // has already cleared or replaced pending_.
        if (!self || cancelled) return;
        g_clear_object(&self->pending_);
        // isWwan is set only when the host is reachable and the monitor reports the network as
        // metered.
        self->report({reachable, reachable && g_network_monitor_get_network_metered(monitor)});
      },
      new std::weak_ptr<Reachability>(weak_from_this()));
  g_object_unref(address);
}

void Reachability::report(const ReachabilityFlags& flags) {
  // Repeated flags are dropped; the first report always passes because flags_ starts empty.
  if (flags_ && *flags_ == flags) return;
  flags_ = flags;
  if (callback_) {
    // A strong reference and a copy of the callback let the callback unschedule, reschedule or
    // drop the last outside reference without destroying what is running.
    auto self = shared_from_this();
    Callback cb = callback_;
    cb(flags);
  }
}

}  // namespace flumora::net
