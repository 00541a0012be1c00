// JSON parse and write throughput on real documents, ours against two
// established readers/writers, in one process. A third reader, built for
// speed alone (no ordered dictionaries, no exact decimals, no error trace),
// parses too: it has no writer, and its column is the ceiling the hardware
// allows rather than a target.
//
//   json_bench [--rounds N] [--corpus NAME] [DIR]
//     DIR holds canada.json, citm_catalog.json, twitter.json
//     (default: $FLUMORA_JSON_CORPUS, else ../shared/data/json);
//     --corpus runs one of them (its name with or without ".json");
//     --rounds sets how many turns each contender gets (default 5).
//
// Figures are MB/s of the document's size (the input text, for parse and for
// write alike), best of several rounds; the contenders take turns round by
// round. Time is the processor time of the benchmark's thread, so that other
// work on a shared machine taking the processor away does not count against
// whoever happened to be running.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "encoding/json_parser.h"
#include "encoding/json_writer.h"

using namespace flumora;
using namespace flumora::encoding;

namespace {

volatile size_t gSink;  // keeps results alive so no work is optimised away

// Seconds of processor time this thread has used.
double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best throughput of each contender over rounds of at least minSeconds each,
// in MB/s. The contenders take turns round by round, so that a change in the
// machine's load falls on all of them alike.
std::vector<double> measure(size_t bytes, int rounds,
                            const std::vector<std::function<size_t()>>& contenders) {
  constexpr double kMinSeconds = 0.25;
  std::vector<double> best(contenders.size(), 0.0);
  for (int round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < contenders.size(); ++c) {
      size_t iterations = 0;
      const double start = threadSeconds();
      double elapsed = 0;
      do {
        gSink = gSink + contenders[c]();
        ++iterations;
        elapsed = threadSeconds() - start;
      } while (elapsed < kMinSeconds);
      best[c] = std::max(best[c], double(bytes) * double(iterations) / elapsed / 1e6);
    }
  }
  return best;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "../shared/data/json";
  if (const char* env = std::getenv("FLUMORA_JSON_CORPUS")) dir = env;
  int rounds = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--corpus" && i + 1 < argc) {
      only = argv[++i];
      if (!only.ends_with(".json")) only += ".json";
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "usage: json_bench [--rounds N] [--corpus NAME] [DIR]\n");
      return 2;
    } else {
      dir = arg;
    }
  }

  std::printf("%-18s %-6s %10s %10s %10s %9s %9s %10s %9s\n", "corpus", "op", "ours MB/s",
              "rapidjson", "nlohmann", "x rapid", "x nlohm", "simdjson", "x simd");
  bool ok = true;
  int corpora = 0;
  for (const char* name : {"canada.json", "citm_catalog.json", "twitter.json"}) {
    if (!only.empty() && only != name) continue;
    ++corpora;
    const std::string text = readFile(dir + "/" + name);
    if (text.empty()) {
      std::fprintf(stderr, "json_bench: cannot read %s/%s\n", dir.c_str(), name);
      ok = false;
      continue;
    }
    const size_t bytes = text.size();

    QVJsonParser parser;
    QVJsonWriter writer;
    std::optional<Value> value = parser.objectWithString(text);
    if (!value) {
      std::fprintf(stderr, "json_bench: %s does not parse\n", name);
      ok = false;
      continue;
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
    nlohmann::json json = nlohmann::json::parse(text);
    // Its parser is reused from round to round, as it is meant to be, and
    // reads a copy of the text with the padding it requires.
    simdjson::dom::parser simd;
    const simdjson::padded_string padded(text);
    if (simd.parse(padded).error()) {
      std::fprintf(stderr, "json_bench: %s does not parse with simdjson\n", name);
      ok = false;
      continue;
    }

    std::vector<double> parse =
        measure(bytes, rounds,
                {[&] {
                   std::optional<Value> v = parser.objectWithString(text);
                   return v ? v->dict().size() + v->array().size() : 0;
                 },
                 [&] {
                   rapidjson::Document d;
                   d.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str());
                   return size_t(d.IsObject() ? d.MemberCount() : 0);
                 },
                 [&] { return nlohmann::json::parse(text).size(); },
                 [&] {
                   simdjson::dom::element root;
                   if (simd.parse(padded).get(root)) return size_t(0);
                   simdjson::dom::object object;
                   return root.get(object) ? size_t(0) : object.size();
                 }});
    std::vector<double> write = measure(bytes, rounds,
                                        {[&] {
                                           std::optional<std::string> out =
                                               writer.stringWithObject(*value);
                                           return out ? out->size() : 0;
                                         },
                                         [&] {
                                           rapidjson::StringBuffer buffer;
                                           rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
                                           document.Accept(w);
                                           return buffer.GetSize();
                                         },
                                         [&] { return json.dump().size(); }});
    const double oursParse = parse[0], rapidParse = parse[1], nlohmannParse = parse[2],
                 simdParse = parse[3];
    const double oursWrite = write[0], rapidWrite = write[1], nlohmannWrite = write[2];

    std::printf("%-18s %-6s %10.0f %10.0f %10.0f %8.2fx %8.2fx %10.0f %8.2fx\n", name, "parse",
                oursParse, rapidParse, nlohmannParse, oursParse / rapidParse,
                oursParse / nlohmannParse, simdParse, oursParse / simdParse);
    std::printf("%-18s %-6s %10.0f %10.0f %10.0f %8.2fx %8.2fx %10s %9s\n", name, "write",
                oursWrite, rapidWrite, nlohmannWrite, oursWrite / rapidWrite,
                oursWrite / nlohmannWrite, "-", "-");
  }
  if (corpora == 0) {
    std::fprintf(stderr, "json_bench: no corpus named %s\n", only.c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
