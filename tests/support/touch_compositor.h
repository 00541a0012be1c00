#pragma once

// The phone tests' compositor (touch_compositor.c) as a child of the test:
// commands go to its standard input a line at a time, its answers come back
// while the main loop runs, so that an application in the test's own process
// goes on drawing and answering the compositor meanwhile. Pictures of its
// output come from grim, through the screencopy protocol.

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/real_time.h"

namespace flumora::testing {

class TouchCompositor {
 public:
  // Starts `program` making the socket `name` in $XDG_RUNTIME_DIR, its output
  // `width` x `height` pixels at `scale`; null when it is not ready in time.
  static std::unique_ptr<TouchCompositor> start(const std::string& program, const std::string& name,
                                                int width, int height, int scale) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return nullptr;
    std::vector<std::string> args{program, name, std::to_string(width), std::to_string(height),
                                  std::to_string(scale)};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::unique_ptr<TouchCompositor> c(new TouchCompositor());
    c->pid_ = pid;
    c->in_ = in[1];
    c->out_ = out[0];
    fcntl(c->out_, F_SETFL, O_NONBLOCK);
    if (!c->answer(10).empty()) return c->lastLine_ == "ready" ? std::move(c) : nullptr;
    return nullptr;
  }

  ~TouchCompositor() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Sends one command and waits for its answer; true on "ok".
  bool command(const std::string& line, double seconds = 20) {
    std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != ssize_t(text.size())) return false;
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
          while (read(out_, &c, 1) == 1) {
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
    lastLine_ = got;
    return got;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string line_, lastLine_, lastSize_;
};

}  // namespace flumora::testing
