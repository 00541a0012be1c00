#pragma once

#include <libsoup/soup.h>

namespace flumora::net {

// The HTTP session every connection runs on: the shared cookie store, the TLS
// database of the system plus the configured extra authority, and no automatic
// redirects (connections follow them themselves).
SoupSession* sharedSession();
// The session of requests for content from outside: the same TLS database,
// a cookie jar of its own in memory.
SoupSession* outsideContentSession();
// Background requests of outside content (pings): the outside session's
// cookie jar, but connections of their own (a session allows only a couple
// per host, and a ping may be left hanging for a minute).
SoupSession* outsideBackgroundSession();

}  // namespace flumora::net
