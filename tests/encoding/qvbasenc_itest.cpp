// Runs the built qvbasenc program (build/bin/qvbasenc, next to this test's
// build/tests directory) on standard input.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Runs the built qvbasenc program through the shell and checks its exit status, standard output
// and standard error. toolPath finds the program relative to the test executable. run writes the
// input to a per-process temporary directory, runs the tool with files redirected on all three
// streams, reads the results back with slurp and removes the directory before returning an
// Outcome. The tests cover each alphabet option, decoding that drops one trailing newline, exit
// statuses 1 and 2, a large round trip, and read and write errors reported with status 1.
struct Outcome {
  int status;
  std::string out, err;
};

// Resolves the running test binary through /proc/self/exe (Linux only) and climbs two directories,
// so build/tests/itest gives build/bin/qvbasenc.
fs::path toolPath() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "qvbasenc";
}

std::string slurp(const fs::path& p) {
  // Binary mode keeps NUL, CR and high bytes unchanged, which the decode checks rely on.
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Outcome run(const std::string& args, const std::string& input) {
  // The process id in the name keeps concurrently running test processes apart; each call creates
  // the directory and removes it again.
  fs::path dir = fs::temp_directory_path() / ("qvbasenc_itest_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The temporary stream is flushed and closed at the end of this statement, before the tool reads
  // the file.
  std::ofstream(dir / "in", std::ios::binary) << input;
  // Paths are single-quoted for the shell, but args is inserted unquoted so that it can carry
  // several options.
  std::string cmd = "'" + toolPath().string() + "' " + args + " < '" + (dir / "in").string() +
                    "' > '" + (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
  // std::system returns a wait status: a normal exit yields its exit code, and death by a signal
  // is recorded as -1.
  int raw = std::system(cmd.c_str());
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
  fs::remove_all(dir);
  return r;
}

// Every expected output ends in exactly one newline, even the empty input's.
TEST(Qvbasenc, EncodesWithEachAlphabet) {
  ASSERT_TRUE(fs::exists(toolPath())) << toolPath();
  struct Case {
    const char* args;
    std::string input, output;
  } cases[] = {
      {"", "foobar\n", "Zm9vYmFyCg==\n"},
      {"--base64", "\xfb\xff", "+/8=\n"},
      {"--base64url", "\xfb\xff", "-_8=\n"},
      {"--base64url --no-pad", "\xfb\xff", "-_8\n"},
      {"--base32", "foob", "MZXW6YQ=\n"},
      {"--base32 --no-pad", "foob", "MZXW6YQ\n"},
      {"--base32hex", "foob", "CPNMUOG=\n"},
      {"--crockford", "foobar", "CSQPYRK1E8\n"},
      {"--hex", std::string("\0\xab", 2), "00AB\n"},
      {"--binary", "A", "01000001\n"},
      {"", "", "\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args, c.input);
    // The tool's standard error is printed on failure to show why it exited non-zero.
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.output) << c.args;
  }
}

// Decoded output gets no newline added, and input decodes the same with or without one trailing
// newline.
TEST(Qvbasenc, DecodesDroppingOneTrailingNewline) {
  struct Case {
    const char* args;
    std::string input, output;
  } cases[] = {
      {"-d", "Zm9vYmFy\n", "foobar"},
      {"--decode", "Zm9vYmFy", "foobar"},
      {"-d --base64url", "-_8", "\xfb\xff"},
      {"-d --base32", "MZXW6YQ=\n", "foob"},
      {"-d --hex", "00ab\n", std::string("\0\xab", 2)},
      {"-d --crockford", "csqpyrkie8\n", "foobar"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args, c.input);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.output) << c.args;
  }
}

TEST(Qvbasenc, UndecodableInputFailsWithAMessage) {
  // Only one newline is dropped; QR leaves non-zero bits; a space is no base64.
  for (std::string input : {"Zm9v\n\n", "QR", "Zm9v YmFy", "QQ==QQ=="}) {
    Outcome r = run("-d", input);
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.out, "") << input;
    EXPECT_NE(r.err.find("qvbasenc: undecodable input"), std::string::npos) << r.err;
  }
  // An unknown option is a usage error with status 2, distinct from the status 1 for bad data.
  Outcome bad = run("--base65", "");
  EXPECT_EQ(bad.status, 2);
  Outcome help = run("--help", "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("trailing newline"), std::string::npos);
}

TEST(Qvbasenc, LargeInputRoundTrips) {
  std::string data;
  // Multiplying by 7919 and shifting spreads the byte values; the largest product, 299999 * 7919 =
  // 2375692081, still fits in uint32_t.
  for (uint32_t i = 0; i < 300000; ++i) data.push_back(char((i * 7919u) >> 3));
  Outcome enc = run("", data);
  ASSERT_EQ(enc.status, 0);
  // The encoder's output, including its trailing newline, is fed straight back to the decoder.
  Outcome dec = run("-d", enc.out);
  ASSERT_EQ(dec.status, 0);
  EXPECT_EQ(dec.out, data);
}

// A directory on standard input or a full device for output: the system's
// reason and status 1, never a silent success.
TEST(Qvbasenc, ReadAndWriteFailuresAreReportedAsSuch) {
  // This directory serves both as the unreadable standard input and as the home of the captured
  // error file.
  fs::path dir = fs::temp_directory_path() / ("qvbasenc_itest_io_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string tool = "'" + toolPath().string() + "'";
  struct Case {
    std::string command;
    std::string message;
  } cases[] = {
      {tool + " < '" + dir.string() + "' > /dev/null",
       "qvbasenc: cannot read standard input: Is a directory\n"},
      {"echo hi | " + tool + " > /dev/full",
       "qvbasenc: cannot write the output: No space left on device\n"},
      {"echo aGkK | " + tool + " -d > /dev/full",
       "qvbasenc: cannot write the output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Only standard error is redirected here; each command brings its own input and output, and
    // /dev/full makes every write fail.
    int raw = std::system((c.command + " 2> '" + (dir / "err").string() + "'").c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    // The whole message is compared, including the system's error text.
    EXPECT_EQ(slurp(dir / "err"), c.message);
  }
  fs::remove_all(dir);
}

}  // namespace
