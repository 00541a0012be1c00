// Every factory's decoder on arbitrary text, plus two set-ups the factories
// do not cover (ignored characters, padding off). For each: all routes agree
// on decoding the text and on encoding the raw input, and whatever decodes
// re-encodes to text that decodes to the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "encoding/string_encoding.h"

using flumora::encoding::QVStringEncoding;
using flumora::encoding::QVStringEncodingPtr;
using Route = QVStringEncoding::Route;

namespace {

// Aborts at the first failed check so that the fuzzer keeps the input as a crash, with the name of
// the check on stderr.
void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
  }
}

// Built once on the first call as a function-local static and shared by every input, so the
// configured encodings are not set up again for each run.
const std::vector<QVStringEncodingPtr>& encodings() {
  static const std::vector<QVStringEncodingPtr> all = [] {
    std::vector<QVStringEncodingPtr> v = {
        QVStringEncoding::binaryStringEncoding(),
        QVStringEncoding::hexStringEncoding(),
        QVStringEncoding::rfc4648Base32StringEncoding(),
        QVStringEncoding::rfc4648Base32HexStringEncoding(),
        QVStringEncoding::crockfordBase32StringEncoding(),
        QVStringEncoding::rfc4648Base64StringEncoding(),
        QVStringEncoding::rfc4648Base64WebsafeStringEncoding(),
    };
    // Three set-ups beyond the factories: base64 that skips CR, LF, space and tab; websafe base64
    // without padding; and hex with '=' as padding that skips colons.
    auto lines = QVStringEncoding::rfc4648Base64StringEncoding();
    lines->ignoreCharacters("\r\n \t");
    v.push_back(lines);
    auto bare = QVStringEncoding::rfc4648Base64WebsafeStringEncoding();
    bare->setDoPad(false);
    v.push_back(bare);
    auto hexPadded = QVStringEncoding::hexStringEncoding();
    hexPadded->setPaddingChar('=');
    hexPadded->ignoreCharacters(":");
    v.push_back(hexPadded);
    return v;
  }();
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::span<const uint8_t> bytes(data, size);
  for (const auto& e : encodings()) {
    // The Plain route's result is the reference. Scalar and Best have to match it exactly, and
    // that includes failing on the same text.
    auto plain = e->decode(text, Route::Plain);
    for (Route r : {Route::Scalar, Route::Best}) {
      require(e->decode(text, r) == plain, "decode routes");
    }
    // Only text that decodes is re-encoded. The default encode has to equal the Plain encode, and
    // decoding that text has to give the same bytes again.
    if (plain) {
      std::string again = e->encode(*plain);
      require(e->encode(*plain, Route::Plain) == again, "re-encode routes");
      require(e->decode(again) == plain, "re-decode");
    }
    // The raw input is encoded by every route, which must give one text, and that text must decode
    // back to exactly the input bytes, empty input included.
    std::string encoded = e->encode(bytes, Route::Plain);
    for (Route r : {Route::Scalar, Route::Best}) {
      require(e->encode(bytes, r) == encoded, "encode routes");
    }
    auto back = e->decode(encoded);
    require(back && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()),
            "round trip");
  }
  return 0;
}
