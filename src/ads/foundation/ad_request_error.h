#pragma once

// The errors of ad requests: the ad system's error domain (configuration),
// a code from the table below, and the code's message, prefixed with
// "Request Error: ", as description and failure reason.

#include <string>

#include "platform/core/error.h"

namespace flumora {

class AdRequestPrivate;

enum AdRequestErrorCode : long {
  AdRequestErrorInvalidParameters = 0,
  AdRequestErrorNoAd = 1,
  AdRequestErrorNetwork = 2,
  AdRequestErrorServer = 3,
  AdRequestErrorOSTooOld = 4,
  AdRequestErrorTimeout = 5,
};

class AdRequestError {
 public:
  // The details key of the failure reason (the description has Error's own).
  static constexpr std::string_view kFailureReasonKey = "LocalizedFailureReason";

  // A code outside 1 to 5 reads like code 0; only code 0 adds the request's
  // parameters (those last sent, or read without clearing anything).
  static ErrorPtr errorWithCode(long code, const AdRequestPrivate* request);
  static std::string localizedStringForErrorCode(long code);
};

}  // namespace flumora
