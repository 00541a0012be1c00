#pragma once

// Conversion from the HTTP library's header lists, for the net code only.

#include <libsoup/soup.h>

#include "platform/net/http_headers.h"

namespace flumora::net {

// Every field in order, repeated names kept as separate fields.
HttpHeaders headersFromSoup(SoupMessageHeaders* headers);

}  // namespace flumora::net
