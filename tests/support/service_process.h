#pragma once

// Runs a stand-in service from services/ as a child process for a test: on
// an ephemeral port, with a temporary state folder, waiting for its
// "listening <origin>" line; it is stopped when the object goes away (and
// killed with the test program should that die first).
//
// Every service started by one test program shares one state folder, so
// their certificate authority is the same and trusting it once (before the
// first https connection) is enough.
//
// The test target needs FLUMORA_BINARY_DIR defined as the build's program
// folder (or the variable of that name in the environment).

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace flumora::testing {

// A program run as a child of the test. Its standard output is read line by
// line until `ready` says a line means it is ready; it is stopped when the
// object goes away (and killed with the test program should that die first).
class ChildProcess {
 public:
  using ReadyLine = std::function<bool(const std::string& line)>;

  // Null when the program does not start or does not say it is ready in time.
  // With `withInput`, the program's standard input is a pipe from input().
  static std::unique_ptr<ChildProcess> start(std::vector<std::string> argv, const ReadyLine& ready,
                                             double waitSeconds, bool withInput = false) {
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int out[2], in[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0) return nullptr;
    if (withInput && pipe2(in, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return nullptr;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) return nullptr;
    if (pid == 0) {
      // Only async-signal-safe calls until exec.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      dup2(out[1], STDOUT_FILENO);
      if (in[0] >= 0) dup2(in[0], STDIN_FILENO);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    if (in[0] >= 0) close(in[0]);
    std::unique_ptr<ChildProcess> p(new ChildProcess());
    p->pid_ = pid;
    p->out_ = out[0];
    p->in_ = in[1];
    if (!p->readUntilReady(ready, waitSeconds)) return nullptr;
    return p;
  }

  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The program's standard output, read up to its ready line; its standard
  // input (started `withInput`, else -1).
  int output() const { return out_; }
  int input() const { return in_; }

  // Terminates the program and waits for it (killing it after 5 seconds).
  void stop() {
    if (pid_ <= 0) return;
    if (in_ >= 0) close(in_);
    in_ = -1;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (i == 499) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

 private:
  ChildProcess() = default;

  bool readUntilReady(const ReadyLine& ready, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string line;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) <= 0) break;  // the program ended before it was ready
      if (c != '\n') {
        line += c;
        continue;
      }
      if (ready(line)) return true;
      line.clear();
    }
    stop();
    return false;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
};

class ServiceProcess {
 public:
  // The state folder every service of this test program shares; removed at exit.
  static const std::string& sharedStateDir() {
    struct Folder {
      std::string path;
      Folder() {
        char* d = g_dir_make_tmp("flumora-service-XXXXXX", nullptr);
        path = d;
        g_free(d);
      }
      ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    };
    static const Folder folder;
    return folder.path;
  }

  static std::string programPath(const std::string& name) {
#ifdef FLUMORA_BINARY_DIR
    std::string dir = FLUMORA_BINARY_DIR;
#else
    const char* env = std::getenv("FLUMORA_BINARY_DIR");
    std::string dir = env ? env : "";
#endif
    return dir + "/" + name;
  }

  // Null when the program does not start or does not say where it listens in time.
  static std::unique_ptr<ServiceProcess> start(const std::string& program,
                                               std::vector<std::string> args = {},
                                               double waitSeconds = 20) {
    std::unique_ptr<ServiceProcess> p(new ServiceProcess());
    p->stateDir_ = sharedStateDir();
    p->program_ = program;
    p->args_ = std::move(args);
    if (!p->run("0", waitSeconds)) return nullptr;
    return p;
  }

  // Starts the stopped service again on the port it had, as a server that
  // comes back after an outage; false when it does not come back.
  bool restart(double waitSeconds = 20) {
    std::string port = std::to_string(this->port());
    stop();
    return run(port, waitSeconds);
  }

  ~ServiceProcess() { stop(); }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // "https://127.0.0.1:PORT" (or http with --http).
  const std::string& origin() const { return origin_; }
  int port() const { return std::atoi(origin_.substr(origin_.rfind(':') + 1).c_str()); }
  const std::string& stateDir() const { return stateDir_; }
  std::string authorityPath() const { return stateDir_ + "/ca.pem"; }
  bool running() const { return child_ && child_->running(); }

  // Makes this process trust the service's authority (FLUMORA_EXTRA_CA);
  // it counts only before the first https connection.
  void trustInThisProcess() const { g_setenv("FLUMORA_EXTRA_CA", authorityPath().c_str(), TRUE); }

  // Terminates the service and waits for it (killing it after 5 seconds).
  void stop() { child_.reset(); }

 private:
  ServiceProcess() = default;

  bool run(const std::string& port, double waitSeconds) {
    std::vector<std::string> argv{programPath(program_), "--port", port, "--state-dir", stateDir_};
    argv.insert(argv.end(), args_.begin(), args_.end());
    const std::string prefix = "listening ";
    child_ = ChildProcess::start(
        std::move(argv),
        [&](const std::string& line) {
          if (line.compare(0, prefix.size(), prefix) != 0) return false;
          origin_ = line.substr(prefix.size());
          return true;
        },
        waitSeconds);
    return child_ != nullptr;
  }

  std::unique_ptr<ChildProcess> child_;
  std::string program_;
  std::vector<std::string> args_;
  std::string stateDir_;
  std::string origin_;
};

}  // namespace flumora::testing
