/*
 * Checks the process log. A sink installed with setLogSink receives each logLine until the
 * previous sink is put back, the JSON conveniences write one failure line to it, and a failed
 * FL_CHECK prints its message and ends the process.
 */
#include "platform/core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/json.h"
#include "platform/core/assert.h"

using namespace flumora;

TEST(Log, SinkReceivesLinesAndRestores) {
  std::vector<std::string> lines;
  LogSink previous = setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  logLine("Like socialnet");
  // Putting the returned sink back keeps the second line out of lines. It also stops the log from
  // calling a lambda that refers to a vector that dies with this test.
  setLogSink(previous);
  logLine("to stderr");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Like socialnet");
}

// The JSON library is silent on its own; in Flumora its conveniences report
// their failures on this log.
TEST(Log, JsonConveniencesReportHere) {
  std::vector<std::string> lines;
  LogSink previous = setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_FALSE(encoding::JSONValue("[x"));
  setLogSink(previous);
  ASSERT_EQ(lines.size(), 1u);
  // rfind starting at position 0 can only match at the start, so this checks that the line begins
  // with the prefix.
  EXPECT_EQ(lines[0].rfind("-JSONValue failed. Error trace is: (", 0), 0u) << lines[0];
}

TEST(LogDeathTest, FailedCheckLogsAndAborts) {
  EXPECT_DEATH(FL_CHECK(1 + 1 == 3, "Overflowed buffer"), "Assertion failure: Overflowed buffer");
}
