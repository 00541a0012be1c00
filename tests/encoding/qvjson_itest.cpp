// Runs the built qvjson program as a user would.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built qvjson program as a user would and checks its exit status, standard output and
// standard error. The QvjsonTool fixture locates the program and creates a per-process temporary
// directory in SetUp, removes it in TearDown, and its run method reuses fixed files there for the
// input, output and error streams of each call. The tests cover compact, pretty and sorted output,
// file arguments, failure traces with their codes and depth limits, usage errors, and read and
// write failures reported with status 1.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class QvjsonTool : public ::testing::Test {
 protected:
  // fs::canonical resolves every symlink, so the tool is found beside the real build directory.
  void SetUp() override {
    // Tests live in <build>/tests, the tools in <build>/bin.
    tool_ = fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "qvjson";
    // An ASSERT in SetUp stops the test before any run when the tool has not been built.
    ASSERT_TRUE(fs::exists(tool_)) << tool_;
    dir_ = fs::temp_directory_path() / ("qvjson_itest_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with args, input on standard input.
  Outcome run(const std::string& args, const std::string& input) {
    // Each run overwrites the same in, out and err files, so results never carry over from an
    // earlier call.
    std::ofstream(dir_ / "in", std::ios::binary) << input;
    std::string cmd = "'" + tool_.string() + "' " + args + " < '" + (dir_ / "in").string() +
                      "' > '" + (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }

  fs::path tool_;
  fs::path dir_;
};

TEST_F(QvjsonTool, WritesCompactPrettyAndSorted) {
  const std::string doc = "{ \"b\" : [1, 2.50, \"x\\u00e9\"], \"a\" : null }";
  Outcome r = run("", doc);
  EXPECT_EQ(r.status, 0);
  // Compact output keeps the input key order, writes 2.50 as 2.5 and writes the escape as raw
  // UTF-8 bytes.
  EXPECT_EQ(r.out, "{\"b\":[1,2.5,\"x\xc3\xa9\"],\"a\":null}\n");
  EXPECT_EQ(r.err, "");

  r = run("--pretty --sort-keys", doc);
  EXPECT_EQ(r.status, 0);
  // Pretty output indents by two spaces and puts " : " between a key and its value.
  EXPECT_EQ(r.out,
            "{\n  \"a\" : null,\n  \"b\" : [\n    1,\n    2.5,\n    \"x\xc3\xa9\"\n  ]\n}\n");

  r = run("--ad --sort-keys", doc);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"a\":null,\"b\":[1,2.5,\"x\xc3\xa9\"]}\n");

  // A file argument instead of standard input; the text ends at a NUL byte.
  std::ofstream(dir_ / "doc.json", std::ios::binary) << std::string("[true]\0tail", 11);
  r = run("'" + (dir_ / "doc.json").string() + "'", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[true]\n");

  // With --fragment a top-level scalar is accepted and the surrounding spaces are dropped.
  EXPECT_EQ(run("--fragment", " 12 ").out, "12\n");
}

TEST_F(QvjsonTool, FailuresPrintTheTraceInnermostFirst) {
  // Each error line reads "code N: message", the innermost failure first and the enclosing object
  // last.
  Outcome r = run("", "{\"k\":[x]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "code 3: Unrecognised leading character\n"
            "code 3: Expected value while parsing array\n"
            "code 3: Object value expected for key: k\n");

  // Under --ad a trailing comma is its own error, code 9, still wrapped by the key's context.
  r = run("--ad", "{\"k\":[1,]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "code 9: Trailing comma disallowed in array\n"
            "code 3: Object value expected for key: k\n");

  // Without --fragment a lone string is rejected with code 4.
  r = run("", "\"s\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "code 4: Valid fragment, but not JSON\n");

  // A depth of 1 allows the outer array, but the inner one fails with code 7.
  r = run("--max-depth 1", "[[1]]");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "code 7: Nested too deep\ncode 3: Expected value while parsing array\n");

  // Only the first 24 characters are compared, exactly the innermost line, because the rest of the
  // trace for a million brackets is not checked.
  r = run("--max-depth 0", std::string(1'000'000, '['));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, 24), "code 7: Nested too deep\n");

  // An unknown option gives status 2, while a missing input file gives 1.
  EXPECT_EQ(run("--bogus", "[]").status, 2);
  EXPECT_EQ(run("'" + (dir_ / "missing.json").string() + "'", "").status, 1);
  r = run("--help", "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: qvjson"), std::string::npos);
}

// A directory for input or a full device for output: the system's reason and
// status 1, never a JSON error or a silent success.
TEST_F(QvjsonTool, ReadAndWriteFailuresAreReportedAsSuch) {
  const std::string tool = "'" + tool_.string() + "'";
  const std::string err = (dir_ / "err").string();
  struct Case {
    std::string command;
    std::string message;
  } cases[] = {
      {tool + " '" + dir_.string() + "' > /dev/null",
       "qvjson: cannot read " + dir_.string() + ": Is a directory\n"},
      {tool + " < '" + dir_.string() + "' > /dev/null",
       "qvjson: cannot read standard input: Is a directory\n"},
      {"echo '[1]' | " + tool + " > /dev/full",
       "qvjson: cannot write the output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Only standard error is redirected; each command supplies its own input and output.
    int raw = std::system((c.command + " 2> '" + err + "'").c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(slurp(err), c.message);
  }
}

}  // namespace
