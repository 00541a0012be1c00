// JSON parse and write throughput on real documents, ours against two
// established readers/writers, in one process. A third reader, built for
// speed alone (no ordered dictionaries, no exact decimals, no error trace),
// parses too: it has no writer, and its column is the ceiling the hardware
// allows rather than a target.
//
//   json_bench [DIR]   DIR holds canada.json, citm_catalog.json, twitter.json
//                      (default: $FLUMORA_JSON_CORPUS, else ../shared/data/json)
//
// Figures are MB/s of the document's size (the input text, for parse and for
// write alike), best of several rounds; the contenders take turns round by
// round.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Best throughput of each contender over rounds of at least minSeconds each,
// in MB/s. The contenders take turns round by round, so that a change in the
// machine's load falls on all of them alike.
std::vector<double> measure(size_t bytes, const std::vector<std::function<size_t()>>& contenders) {
  using clock = std::chrono::steady_clock;
  constexpr int kRounds = 5;
  constexpr double kMinSeconds = 0.25;
  std::vector<double> best(contenders.size(), 0.0);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t c = 0; c < contenders.size(); ++c) {
      size_t iterations = 0;
      auto start = clock::now();
      double elapsed = 0;
      do {
        gSink = gSink + contenders[c]();
        ++iterations;
        elapsed = std::chrono::duration<double>(clock::now() - start).count();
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
  if (argc > 1) dir = argv[1];

  std::printf("%-18s %-6s %10s %10s %10s %9s %9s %10s %9s\n", "corpus", "op", "ours MB/s",
              "rapidjson", "nlohmann", "x rapid", "x nlohm", "simdjson", "x simd");
  bool ok = true;
  for (const char* name : {"canada.json", "citm_catalog.json", "twitter.json"}) {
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
        measure(bytes, {[&] {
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
    std::vector<double> write =
        measure(bytes, {[&] {
                          std::optional<std::string> out = writer.stringWithObject(*value);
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
  return ok ? 0 : 1;
}
