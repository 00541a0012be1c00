// The real program started with a configuration file that is missing, that
// it cannot read, or that is full of wrong values: it runs all the same (on
// the defaults) and says on standard error what it ignored.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "platform/core/files.h"
#include "support/process_tree.h"
#include "support/service_process.h"

using namespace flumora;

namespace {

struct Outcome {
  bool ran = false;  // it put up its window and was still running a while later
  std::string err;
};

// Runs the program with `--config path` until it has been up for a few
// seconds (or has ended, or a time limit), then stops it.
// Its helpers (the engine's processes) outlive a killed program and still
// write to the standard error they inherited: what counts is what was written
// while it ran, each run writes to files of its own, and every helper has
// ended before the next run.
Outcome runWithConfig(const flumora::testing::TempDir& dir, const std::string& config) {
  static int runs = 0;
  const std::string n = std::to_string(++runs);
  const std::string out = dir / ("stdout-" + n + ".txt"), err = dir / ("stderr-" + n + ".txt");
  std::vector<std::string> args{flumora::testing::ServiceProcess::programPath("flumora"),
                                "--config", config, "--debug-counters", "1"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome outcome;
  if (pid < 0) return outcome;
  // Its counters start once the application has launched.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool up = false, ended = false;
  int status = 0;
  while (!up && !ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    up = readFile(out).value_or("").find("counters:") != std::string::npos;
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (up) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  outcome.ran = up && !ended;
  outcome.err = readFile(err).value_or("");
  std::vector<pid_t> helpers = flumora::testing::descendantsOf(pid);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  flumora::testing::waitForEnd(helpers);
  return outcome;
}

TEST(ConfigE2E, TheProgramRunsOnTheDefaultsAndNamesWhatItIgnored) {
  flumora::testing::TempDir dir;
  dir.useForXdg();
  const std::string garbage = dir / "garbage.conf";
  ASSERT_FALSE(writeFileAtomically(garbage, std::string("\x7f"
                                                        "ELF\x02\x01\x01\0\0\0 binary",
                                                        19)));
  const std::string folder = dir / "folder.conf";
  ASSERT_FALSE(createDirectories(folder));
  const std::string wrong = dir / "wrong.conf";
  ASSERT_FALSE(writeFileAtomically(wrong,
                                   "[sites]\n"
                                   "content = gopher://content.example.test\n"
                                   "contnet = http://content.example.test\n"
                                   "[ads]\n"
                                   "unit-id = XYZ\n"
                                   "script-host = http://static.ads.example.test/\n"
                                   "refresh-floor = -3\n"
                                   "backoff-cap = \xff\xfe\n"
                                   "[mail]\n"
                                   "server = ftp://mail.example.test\n"
                                   "[nonsense]\n"
                                   "answer = 42\n"));
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"missing", dir / "absent.conf", {"absent.conf: no such file; running on the defaults"}},
      {"not a key file", garbage, {"garbage.conf: ", "; running on the defaults"}},
      {"a folder", folder, {"folder.conf: ", "; running on the defaults"}},
      {"wrong values",
       wrong,
       {"[sites] content must be", "[sites] contnet is not a setting", "[ads] unit-id must be",
        "[ads] script-host must be", "[ads] refresh-floor must be",
        "[ads] backoff-cap: ", "[mail] server must be", "[nonsense] answer is not a setting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = runWithConfig(dir, c.config);
    EXPECT_TRUE(o.ran) << "standard error:\n" << o.err;
    for (const std::string& s : c.said)
      EXPECT_NE(o.err.find(s), std::string::npos) << "not said: " << s << "\nstandard error:\n"
                                                  << o.err;
    EXPECT_EQ(o.err.find("CRITICAL"), std::string::npos) << o.err;
  }
}

}  // namespace
