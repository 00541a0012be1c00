#pragma once

#include <glib.h>

#include "platform/net/url_error.h"

namespace flumora::net {

// The URL-loading code for a failure reported by GIO or the HTTP library.
long urlErrorCodeForGError(const GError* error);
// The same as an error whose underlying error carries the library's own domain, code and text.
ErrorPtr urlErrorFromGError(const GError* error, const std::optional<Url>& failingUrl);

}  // namespace flumora::net
