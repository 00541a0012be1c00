// qvjson: reads JSON and writes it back, compact or indented.
//
//   qvjson [--pretty] [--sort-keys] [--fragment] [--max-depth N] [--ad] [FILE]
//
// Reads FILE, or standard input when FILE is absent or "-". The text ends at
// its first NUL byte. On failure prints one error per line to standard error,
// "code N: message", innermost first, and exits with status 1; a file that
// cannot be read or an output that cannot be written is reported as such,
// also with status 1.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/ad_json.h"
#include "encoding/json.h"
#include "tool_io.h"

using namespace flumora;
using namespace flumora::encoding;

namespace {

constexpr const char* kUsage =
    "usage: qvjson [--pretty] [--sort-keys] [--fragment] [--max-depth N] [--ad] [FILE]\n"
    "\n"
    "Reads JSON from FILE (or standard input) and writes it to standard output.\n"
    "  --pretty       one element per line, indented by two spaces per level\n"
    "  --sort-keys    object members in ascending key order\n"
    "  --fragment     accept any JSON value at the top, not only an object or array\n"
    "  --max-depth N  nesting limit (default 512; 0 means none but the fixed ceiling of 2048)\n"
    "  --ad           use the ad system's reader and writer\n"
    "  --help         this text\n"
    "On failure the errors go to standard error, one per line, innermost first,\n"
    "and the exit status is 1, as it is when the input cannot be read or the\n"
    "output cannot be written.\n";

struct Options {
  bool pretty = false;
  bool sortKeys = false;
  bool fragment = false;
  bool ad = false;
  uint32_t maxDepth = 512;
  std::string file = "-";
};

void printError(const Error& e) {
  std::cerr << "code " << e.code() << ": " << e.localizedDescription() << "\n";
}

// An error and its underlying errors, innermost first.
void printChain(const ErrorPtr& outermost) {
  std::vector<ErrorPtr> chain;
  for (ErrorPtr e = outermost; e; e = e->underlyingError()) chain.push_back(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) printError(**it);
}

void printTrace(const JsonErrorTrace* trace) {
  if (!trace) return;
  for (const ErrorPtr& e : *trace) printError(*e);
}

// The result and a newline on standard output.
int writeResult(const std::string& out) {
  std::string why;
  if (tools::writeAll(out + "\n", why)) return 0;
  std::cerr << "qvjson: cannot write the output: " << why << "\n";
  return 1;
}

// Parses the arguments; returns an exit status to stop with, or nullopt to go on.
std::optional<int> parseArguments(int argc, char** argv, Options& o) {
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--pretty") {
      o.pretty = true;
    } else if (a == "--sort-keys") {
      o.sortKeys = true;
    } else if (a == "--fragment") {
      o.fragment = true;
    } else if (a == "--ad") {
      o.ad = true;
    } else if (a == "--max-depth") {
      if (i + 1 >= argc) {
        std::cerr << "qvjson: --max-depth needs a number\n" << kUsage;
        return 2;
      }
      std::string_view n = argv[++i];
      auto r = std::from_chars(n.data(), n.data() + n.size(), o.maxDepth);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size()) {
        std::cerr << "qvjson: --max-depth needs a number from 0 to 4294967295\n";
        return 2;
      }
    } else if ((a.size() > 1 && a[0] == '-') || haveFile) {
      std::cerr << "qvjson: unexpected argument " << a << "\n" << kUsage;
      return 2;
    } else {
      o.file = std::string(a);
      haveFile = true;
    }
  }
  return std::nullopt;
}

int runAd(const Options& o, std::string_view text) {
  Ad_QVJSON json;
  json.setMaxDepth(o.maxDepth);
  json.setHumanReadable(o.pretty);
  json.setSortKeys(o.sortKeys);
  ErrorPtr error;
  std::optional<Value> value = json.objectWithString(text, o.fragment, &error);
  std::optional<std::string> out;
  if (value) out = json.stringWithObject(*value, o.fragment, &error);
  if (!out) {
    printChain(error);
    return 1;
  }
  return writeResult(*out);
}

int runPlain(const Options& o, std::string_view text) {
  QVJSON json;
  json.setMaxDepth(o.maxDepth);
  json.setHumanReadable(o.pretty);
  json.setSortKeys(o.sortKeys);
  std::optional<Value> value = json.objectWithString(text, o.fragment, nullptr);
  std::optional<std::string> out;
  if (value) out = json.stringWithObject(*value, o.fragment, nullptr);
  if (!out) {
    printTrace(json.errorTrace());
    return 1;
  }
  return writeResult(*out);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (auto status = parseArguments(argc, argv, o)) return *status;
  std::string why;
  std::optional<std::string> text = tools::readAll(o.file, why);
  if (!text) {
    std::cerr << "qvjson: cannot read " << (o.file == "-" ? "standard input" : o.file) << ": "
              << why << "\n";
    return 1;
  }
  return o.ad ? runAd(o, *text) : runPlain(o, *text);
}
