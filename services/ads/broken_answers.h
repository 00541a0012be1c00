#pragma once

// Answers that break HTTP the way a failing server or network does: the
// connection is taken from the HTTP server and the bytes are written by
// hand, so they can stop, lie about their length or be reset mid-body.

#include <libsoup/soup.h>

#include <string>

namespace ad_service {

enum class Breakage {
  Reset,        // headers and half the body, then a TCP reset
  Truncated,    // a Content-Length the body never reaches, then a clean close
  Huge,         // a body of kHugeBytes, its length declared
  HugeChunked,  // the same, chunked, so only counting the bytes finds it
  Trickle,      // headers, then one byte a second for kTrickleSeconds
  Garbage,      // a whole ad whose ad-server headers hold garbage
};

// Bigger than any ad file a client should keep.
inline constexpr size_t kHugeBytes = size_t(9) << 20;
inline constexpr int kTrickleSeconds = 120;

// The failure switch's name for each breakage, or nullptr when `fail` names none.
const Breakage* breakageNamed(const std::string& fail);

// Pauses `msg` and answers it on its own connection, after the handler has
// returned (so the request is logged as usual). `headers` are the ad's own
// response headers; `body` is the ad.
void answerBroken(SoupServerMessage* msg, Breakage how, SoupMessageHeaders* headers,
                  std::string body);

}  // namespace ad_service
