#pragma once

#include <optional>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/url.h"

namespace flumora::net {

// Every error that URL loading reports is in the one URL-loading domain.
using flumora::kUrlErrorDomain;
// Details key holding the absolute text of the URL that failed.
inline constexpr std::string_view kUrlErrorFailingUrlStringKey = "FailingURLString";

enum UrlErrorCode : long {
  kUrlErrorUnknown = -1,
  kUrlErrorCancelled = -999,
  kUrlErrorBadUrl = -1000,
  kUrlErrorTimedOut = -1001,
  kUrlErrorUnsupportedUrl = -1002,
  kUrlErrorCannotFindHost = -1003,
  kUrlErrorCannotConnectToHost = -1004,
  kUrlErrorNetworkConnectionLost = -1005,
  kUrlErrorHttpTooManyRedirects = -1007,
  kUrlErrorResourceUnavailable = -1008,
  kUrlErrorNotConnectedToInternet = -1009,
  kUrlErrorBadServerResponse = -1011,
  kUrlErrorSecureConnectionFailed = -1200,
};

// An error of the URL-loading domain with its usual description, the failing
// URL and, when given, the underlying error.
ErrorPtr makeUrlError(long code, const std::optional<Url>& failingUrl,
                      ErrorPtr underlying = nullptr);

}  // namespace flumora::net
