#pragma once

// The content-site stand-in as a child process of a test: every site on an
// ephemeral port, their origins read from its "listening NAME URL" lines,
// stopped with the object (and killed with the test program should that die).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/service_process.h"

namespace flumora::testing {

class ContentSites {
 public:
  // Null when the program does not say "ready" within `waitSeconds`.
  static std::unique_ptr<ContentSites> start(double waitSeconds = 20) {
    std::unique_ptr<ContentSites> s(new ContentSites());
    std::vector<std::string> argv{ServiceProcess::programPath("flumora-content-service")};
    for (const char* site : {"content", "microblog", "social", "filmdb", "radio"}) {
      argv.push_back("--site");
      argv.push_back(std::string(site) + "=0");
    }
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    s->pid_ = pid;
    s->out_ = out[0];
    if (!s->readUntilReady(waitSeconds)) return nullptr;
    return s;
  }

  ~ContentSites() { stop(); }

  // "http://127.0.0.1:PORT" of a site, without the trailing slash.
  std::string origin(const std::string& site) const {
    auto it = origins_.find(site);
    return it == origins_.end() ? std::string() : it->second;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
      if (i == 499) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    close(out_);
    out_ = -1;
  }

 private:
  ContentSites() = default;

  bool readUntilReady(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) <= 0) break;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "ready") return true;
      // listening NAME URL
      size_t a = line.find(' '), b = line.rfind(' ');
      if (line.rfind("listening ", 0) == 0 && a != b) {
        std::string url = line.substr(b + 1);
        while (!url.empty() && url.back() == '/') url.pop_back();
        origins_[line.substr(a + 1, b - a - 1)] = url;
      }
      line.clear();
    }
    stop();
    return false;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::map<std::string, std::string> origins_;
};

}  // namespace flumora::testing
