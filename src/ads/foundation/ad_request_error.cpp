/*
 * Turns an ad request error code into its message and builds an Error in the configured error
 * domain, with that message as both description and failure reason. errorWithCode calls
 * localizedStringForErrorCode; for an invalid-parameter error that has a request, it also copies
 * that request's parameters into the details.
 */
#include "ads/foundation/ad_request_error.h"

#include <cstdio>

#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_request.h"
#include "ads/foundation/ad_settings.h"

namespace flumora {

std::string AdRequestError::localizedStringForErrorCode(long code) {
  std::string message;
  // Codes 1 to 5 have their own text, and 0 or any unknown code falls to the default. Every
  // message gets the "Request Error: " prefix when it is returned.
  switch (code) {
    case AdRequestErrorNoAd:
      message = "No ad to show.";
      break;
    case AdRequestErrorNetwork:
      message = "A network error occurred.";
      break;
    case AdRequestErrorServer:
      message = "Server error processing the request.";
      break;
    case AdRequestErrorOSTooOld: {
      int32_t major = 0, minor = 0, bugFix = 0;
      AdIdentifierUtilities::getOSMajor(&major, &minor, &bugFix);
      char text[128];
      std::snprintf(text, sizeof text,
                    "This device's OS is %i.%i.%i.  It is below the minimum of %i.%i.", major,
                    minor, bugFix, 3, 0);
      message = text;
      break;
    }
    case AdRequestErrorTimeout:
      message = "The ad request was unable to be fulfilled before a timeout occurred.";
      break;
    default:
      message = "Invalid ad request parameter(s).  Check the console for details.";
      break;
  }
  return "Request Error: " + message;
}

ErrorPtr AdRequestError::errorWithCode(long code, const AdRequestPrivate* request) {
  std::string message = localizedStringForErrorCode(code);
  Dictionary details;
  details.set(Error::kDescriptionKey, Value(message));
  details.set(kFailureReasonKey, Value(message));
  // With a null request or any other code, the details hold only the two message keys.
  if (code == AdRequestErrorInvalidParameters && request) {
    // What was sent; a request never sent is read without taking the
    // statistics' report away from the next request.
    Dictionary sent = request->sentParameters().value_or(request->peekParameters());
    for (const Dictionary::Entry& entry : sent) details.set(entry.key.str(), entry.value);
  }
  return Error::make(AdSettings::current().errorDomain, code, std::move(details));
}

}  // namespace flumora
