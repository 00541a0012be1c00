// Base64 throughput of QVStringEncoding against OpenSSL's block functions on
// a few MB of random bytes. Prints MB/s (10^6 bytes of input per second, best
// of several rounds) and our ratio to OpenSSL.

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encoding/string_encoding.h"

using flumora::encoding::QVStringEncoding;
using Clock = std::chrono::steady_clock;

namespace {

// Calls f reps times per round and divides that round's time by reps, then keeps the lowest
// average. With 7 rounds of 10, f runs 70 times and the fastest round's average is returned.
template <class F>
double bestSeconds(int rounds, int reps, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    double s = std::chrono::duration<double>(Clock::now() - t0).count() / reps;
    best = std::min(best, s);
  }
  return best;
}

// MB/s is bytes / seconds / 1e6, so 4e6 bytes in 0.002 s gives 2000 MB/s. A ratio above 1 means
// ours is faster.
void report(const char* what, size_t bytes, double ours, double theirs) {
  double oursMBs = bytes / ours / 1e6, theirsMBs = bytes / theirs / 1e6;
  std::printf("%-8s ours %8.0f MB/s   openssl %8.0f MB/s   ratio %.2fx\n", what, oursMBs, theirsMBs,
              oursMBs / theirsMBs);
}

}  // namespace

int main() {
  constexpr size_t kBytes = 4 * 1000 * 1000 - 1;  // not a multiple of 3: the tail is padded
  std::vector<uint8_t> data(kBytes);
  // A fixed seed gives the same bytes on every run.
  std::mt19937_64 rng(42);
  for (auto& b : data) b = uint8_t(rng());

  auto enc = QVStringEncoding::rfc4648Base64StringEncoding();
  std::string text = enc->encode(data);
  // One extra byte for the NUL that EVP_EncodeBlock writes after its output; the length it returns
  // leaves the NUL out.
  std::vector<unsigned char> sslText(text.size() + 1);
  int sslLen = EVP_EncodeBlock(sslText.data(), data.data(), int(data.size()));
  // Ours must match OpenSSL byte for byte before anything is timed, or the program exits with 1.
  if (size_t(sslLen) != text.size() || std::memcmp(sslText.data(), text.data(), text.size()) != 0) {
    std::fprintf(stderr, "encodings differ\n");
    return 1;
  }
  auto decoded = enc->decode(text);
  if (!decoded || *decoded != data) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }

  constexpr int kRounds = 7, kReps = 10;
  // Each result is added into a volatile, so the calls are not optimised away.
  volatile size_t sink = 0;
  double oursEnc = bestSeconds(kRounds, kReps, [&] { sink = sink + enc->encode(data).size(); });
  double sslEnc = bestSeconds(kRounds, kReps, [&] {
    sink = sink + size_t(EVP_EncodeBlock(sslText.data(), data.data(), int(data.size())));
  });
  // Large enough, since decoding turns every 4 characters into at most 3 bytes.
  std::vector<unsigned char> sslBytes(text.size());
  // Dereferences the decode result, which the round trip above has already checked.
  double oursDec = bestSeconds(kRounds, kReps, [&] { sink = sink + enc->decode(text)->size(); });
  double sslDec = bestSeconds(kRounds, kReps, [&] {
    sink = sink + size_t(EVP_DecodeBlock(sslBytes.data(),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         int(text.size())));
  });

  // The Plain and Scalar routes get fewer calls: 3 rounds of 2 or 4.
  auto plainEnc = bestSeconds(
      3, 2, [&] { sink = sink + enc->encode(data, QVStringEncoding::Route::Plain).size(); });
  auto plainDec = bestSeconds(
      3, 2, [&] { sink = sink + enc->decode(text, QVStringEncoding::Route::Plain)->size(); });
  auto scalarEnc = bestSeconds(
      3, 4, [&] { sink = sink + enc->encode(data, QVStringEncoding::Route::Scalar).size(); });
  auto scalarDec = bestSeconds(
      3, 4, [&] { sink = sink + enc->decode(text, QVStringEncoding::Route::Scalar)->size(); });

  std::printf("base64, %zu random bytes, %zu characters\n", data.size(), text.size());
  report("encode", data.size(), oursEnc, sslEnc);
  // The decode rate counts the characters read in, not the bytes written out.
  report("decode", text.size(), oursDec, sslDec);
  std::printf("without vector instructions: encode %.0f MB/s, decode %.0f MB/s\n",
              data.size() / scalarEnc / 1e6, text.size() / scalarDec / 1e6);
  std::printf("character by character:      encode %.0f MB/s, decode %.0f MB/s\n",
              data.size() / plainEnc / 1e6, text.size() / plainDec / 1e6);
  return 0;
}
