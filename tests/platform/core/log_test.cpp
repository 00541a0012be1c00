#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/assert.h"

using namespace flumora;

TEST(Log, SinkReceivesLinesAndRestores) {
  std::vector<std::string> lines;
  LogSink previous = setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  logLine("Like socialnet");
  setLogSink(previous);
  logLine("to stderr");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Like socialnet");
}

TEST(LogDeathTest, FailedCheckLogsAndAborts) {
  EXPECT_DEATH(FL_CHECK(1 + 1 == 3, "Overflowed buffer"), "Assertion failure: Overflowed buffer");
}
