#pragma once

// The phone tests' compositor (touch_compositor.c) as a child of the test:
// commands go to its standard input a line at a time, its answers come back
// while the main loop runs, so that an application in the test's own process
// goes on drawing and answering the compositor meanwhile. Pictures of its
// output come from grim, through the screencopy protocol.

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "support/real_time.h"
#include "support/service_process.h"

namespace flumora::testing {

class TouchCompositor {
 public:
  // Starts `program` making the socket `name` in $XDG_RUNTIME_DIR, its output
  // `width` x `height` pixels at `scale`; null when it is not ready in time.
  static std::unique_ptr<TouchCompositor> start(const std::string& program, const std::string& name,
                                                int width, int height, int scale) {
    auto child = ChildProcess::start(
        {program, name, std::to_string(width), std::to_string(height), std::to_string(scale)},
        [](const std::string& line) { return line == "ready"; }, 10, /*withInput=*/true);
    if (!child) return nullptr;
    fcntl(child->output(), F_SETFL, O_NONBLOCK);
    std::unique_ptr<TouchCompositor> c(new TouchCompositor());
    c->child_ = std::move(child);
    return c;
  }

  // Sends one command and waits for its answer; true on "ok".
  bool command(const std::string& line, double seconds = 20) {
    std::string text = line + "\n";
    if (write(child_->input(), text.data(), text.size()) != ssize_t(text.size())) return false;
    return answer(seconds) == "ok";
  }

  // A picture of the whole output (in pixels: logical size times the scale).
  bool picture(const std::string& pngPath) {
    const char* argv[] = {"grim", pngPath.c_str(), nullptr};
    int status = -1;
    GError* e = nullptr;
    bool ran = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                            nullptr, nullptr, nullptr, nullptr, &status, &e);
    if (e) g_error_free(e);
    return ran && g_spawn_check_wait_status(status, nullptr);
  }

  // The window size the toplevel last drew at, as the compositor saw it.
  const std::string& lastSize() const { return lastSize_; }

 private:
  TouchCompositor() = default;

  // The next answer line ("ok", "error ...", "ready"); size reports are
  // kept aside. Empty on a time-out.
  std::string answer(double seconds) {
    std::string got;
    // The loop wakes often enough to read the pipe.
    guint tick = g_timeout_add(
        10, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr);
    waitFor(
        [&] {
          char c;
          while (read(child_->output(), &c, 1) == 1) {
            if (c != '\n') {
              line_ += c;
              continue;
            }
            std::string l = std::move(line_);
            line_.clear();
            if (l.rfind("size ", 0) == 0) {
              lastSize_ = l.substr(5);
              continue;
            }
            got = l;
            return true;
          }
          return false;
        },
        seconds);
    g_source_remove(tick);
    return got;
  }

  std::unique_ptr<ChildProcess> child_;  // stopped with the object
  std::string line_, lastSize_;
};

}  // namespace flumora::testing
