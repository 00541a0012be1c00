#pragma once

// The message URLs ad pages navigate to: "admsg://<any host>/<action>?<query>"
// and the older "adcmd://<command>?<query>". Schemes are compared exactly as
// written; parameter keys are lowercased.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/url.h"
#include "platform/core/value.h"

namespace flumora {

struct AdMessage {
  std::string name;
  // String values under lower-case keys; absent for "close".
  std::optional<Dictionary> parameters;
};

// Whether the scheme is exactly "admsg" or "adcmd".
bool isAdMessageURL(const Url& url);
// The message the URL carries; none when it is no message URL, its path
// names no action, or its "adcmd" command is unknown.
std::optional<AdMessage> adMessageFromURL(const Url& url);
// Items cut at runs of "&" and ";", each "key=value" percent-decoded, keys
// lowercased, later keys replacing earlier ones; other items are dropped.
Dictionary adMessageParameters(std::string_view query);

}  // namespace flumora
