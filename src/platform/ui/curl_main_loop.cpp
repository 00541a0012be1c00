/*
 * Runs libcurl multi-interface transfers on the GLib main loop. A single Driver, made on first use
 * and never deleted, owns the multi handle. Curl calls onSocket to say which sockets to watch and
 * onTimer to say when to wake, and these install GLib fd watches and a timeout. Each wake-up goes
 * through act, which hands the event to curl_multi_socket_action and then collects finished
 * transfers. act removes each finished transfer from the multi handle and runs its done callback.
 */
#include "platform/ui/curl_main_loop.h"

#include <glib-unix.h>
#include <glib.h>

#include <map>

namespace flumora::ui {

namespace {

// watches maps each socket to its GLib source id, a timer of 0 means no timeout is pending, and
// transfers maps each easy handle to its callback.
struct Driver {
  CURLM* multi = curl_multi_init();
  std::map<curl_socket_t, guint> watches;
  guint timer = 0;
  std::map<CURL*, std::function<void(CURLcode)>> transfers;

  // Curl hands this pointer back to the callbacks, so the Driver must stay at one address.
  // driver() keeps it on the heap for that reason.
  Driver() {
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Driver::onSocket);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Driver::onTimer);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }

  void unwatch(curl_socket_t s) {
    auto it = watches.find(s);
    if (it == watches.end()) return;
    g_source_remove(it->second);
    watches.erase(it);
  }

  // Every call first drops any existing watch, so the one installed always matches curl's latest
  // request. CURL_POLL_REMOVE leaves no watch at all. Errors and hang-ups are watched in every
  // case.
  static int onSocket(CURL*, curl_socket_t s, int what, void* p, void*) {
    auto* self = static_cast<Driver*>(p);
    self->unwatch(s);
    if (what == CURL_POLL_REMOVE) return 0;
    GIOCondition cond = GIOCondition((what & CURL_POLL_IN ? G_IO_IN : 0) |
                                     (what & CURL_POLL_OUT ? G_IO_OUT : 0) | G_IO_ERR | G_IO_HUP);
    self->watches[s] = g_unix_fd_add(
        s, cond,
        [](int fd, GIOCondition c, gpointer p) -> gboolean {
          auto* d = static_cast<Driver*>(p);
          int flags = (c & G_IO_IN ? CURL_CSELECT_IN : 0) | (c & G_IO_OUT ? CURL_CSELECT_OUT : 0) |
                      (c & (G_IO_ERR | G_IO_HUP) ? CURL_CSELECT_ERR : 0);
          // Curl may drop this watch while acting; the loop forgets it then.
          auto it = d->watches.find(fd);
          // The id is recorded before act runs. This source keeps running only if the same id is
          // still mapped afterwards; curl may have removed the watch or replaced it with a new
          // one.
          guint id = it == d->watches.end() ? 0 : it->second;
          d->act(fd, flags);
          it = d->watches.find(fd);
          return it != d->watches.end() && it->second == id ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        self);
    return 0;
  }

  static int onTimer(CURLM*, long ms, void* p) {
    auto* self = static_cast<Driver*>(p);
    // A new timeout replaces the old one. A negative ms leaves none, and 0 fires on the loop's
    // next pass.
    if (self->timer) g_source_remove(self->timer);
    self->timer = 0;
    if (ms < 0) return 0;
    self->timer = g_timeout_add(
        guint(ms),
        [](gpointer p) -> gboolean {
          auto* d = static_cast<Driver*>(p);
          // Cleared before act, because act may call onTimer, which would otherwise remove a
          // source that is already ending.
          d->timer = 0;
          d->act(CURL_SOCKET_TIMEOUT, 0);
          return G_SOURCE_REMOVE;
        },
        self);
    return 0;
  }

  void act(curl_socket_t s, int flags) {
    int running = 0;
    curl_multi_socket_action(multi, s, flags, &running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      CURL* easy = m->easy_handle;
      CURLcode result = m->data.result;
      // Removed from the multi handle before the callback, so the callback may reuse or clean up
      // the easy handle. Finished handles without a callback are removed too.
      curl_multi_remove_handle(multi, easy);
      auto it = transfers.find(easy);
      if (it == transfers.end()) continue;
      // Moved out and erased before the call, so a callback that starts the same handle again
      // registers a fresh entry that is not then erased.
      auto done = std::move(it->second);
      transfers.erase(it);
      if (done) done(result);
    }
  }
};

Driver& driver() {
  // curl_global_init runs once, before the first multi handle is made.
  static Driver* d = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return new Driver();
  }();
  return *d;
}

}  // namespace

void performOnMainLoop(CURL* easy, std::function<void(CURLcode)> done) {
  Driver& d = driver();
  d.transfers[easy] = std::move(done);
  curl_multi_add_handle(d.multi, easy);  // the timer callback kicks it off
}

}  // namespace flumora::ui
