// The user defaults and the ad statistics kept in them, written over and
// over by a child process that is killed (SIGKILL) at random moments: every
// start after a kill reads a whole store, the one before the last write or
// the one after it, and what was saved earlier (the welcome notice's mark,
// the counted ad requests) is still there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../platform/core/temp_dir.h"
#include "ads/foundation/ad_statistics.h"
#include "app/app_texts.h"
#include "platform/core/user_defaults.h"

using namespace flumora;

namespace {

constexpr std::string_view kGeneration = "soakGeneration";
constexpr std::string_view kPayload = "soakPayload";

// Text whose length and content follow the generation, so that a store
// mixing two writes cannot pass for either.
std::string payloadFor(int64_t generation) {
  std::string s;
  size_t length = 100 + size_t(generation * 7919 % 20000);
  while (s.size() < length) s += std::to_string(generation) + ";";
  return s;
}

// What the application does on every start and then again and again: the
// welcome mark once, then the statistics with another value of its own. A
// byte on `written` after each finished save.
[[noreturn]] void writeUntilKilled(const std::string& path, int written) {
  fcntl(written, F_SETFL, O_NONBLOCK);  // a full pipe must not hold the writer up
  auto defaults = UserDefaults::openAtPath(path);
  if (!defaults->boolForKey(app::texts::kOneTimeAlertKey)) {
    defaults->setBool(true, app::texts::kOneTimeAlertKey);
    defaults->synchronize();
  }
  AdStatistics statistics(defaults);
  for (;;) {
    int64_t next = defaults->integerForKey(kGeneration) + 1;
    defaults->setInteger(next, kGeneration);
    defaults->setString(payloadFor(next), kPayload);
    statistics.incrementAdRequestCount();
    statistics.synchronize();  // writes the whole store
    (void)!write(written, "w", 1);
  }
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

TEST(StoreKilledMidWrite, EveryStartReadsAWholeStoreAndKeepsWhatWasSaved) {
  flumora::testing::TempDir dir;
  const std::string path = dir / "defaults.plist";
  unsigned seed = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> waitMicroseconds(0, 30000);

  constexpr int kKills = 150;
  int64_t last = 0;
  for (int i = 0; i < kKills && !HasFailure(); ++i) {
    int written[2];
    ASSERT_EQ(pipe(written), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(written[0]);
      writeUntilKilled(path, written[1]);
    }
    close(written[1]);
    // After a first finished save, at a random moment of the ones that follow.
    pollfd saved{written[0], POLLIN, 0};
    bool wrote = poll(&saved, 1, 20000) == 1;
    std::this_thread::sleep_for(std::chrono::microseconds(waitMicroseconds(random)));
    kill(child, SIGKILL);
    close(written[0]);
    ASSERT_TRUE(wrote) << "the writer finished no save in time";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own: status " << status;

    // The next start. A store it cannot read would be moved aside: only the
    // store itself may be in the folder (no torn store, no half-written copy).
    auto defaults = UserDefaults::openAtPath(path);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"defaults.plist"})
        << "after kill " << i;
    int64_t generation = defaults->integerForKey(kGeneration);
    EXPECT_GT(generation, last) << "a finished save was lost after kill " << i;
    EXPECT_TRUE(defaults->boolForKey(app::texts::kOneTimeAlertKey)) << "after kill " << i;
    EXPECT_EQ(defaults->stringForKey(kPayload), payloadFor(generation)) << "after kill " << i;
    AdStatistics statistics(defaults);
    EXPECT_EQ(statistics.adRequestCount(), generation) << "after kill " << i;
    last = generation;
  }
}

}  // namespace
