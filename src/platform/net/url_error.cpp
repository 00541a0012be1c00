/*
 * Builds URL-loading errors and translates GLib, resolver, TLS and libsoup errors into them.
 * makeUrlError puts a fixed English description for the code, the failing URL's absolute text and
 * an optional underlying error into an error of the URL-loading domain. urlErrorFromGError wraps
 * the GError's domain name, code and message as that underlying error and picks the URL code
 * through urlErrorCodeForGError.
 */
#include "platform/net/url_error.h"

#include <libsoup/soup.h>

#include "platform/net/gerror_mapping.h"

namespace flumora::net {
namespace {

// Codes without a case, kUrlErrorUnknown among them, get the generic text.
std::string_view describe(long code) {
  switch (code) {
    case kUrlErrorCancelled:
      return "The load was cancelled.";
    case kUrlErrorBadUrl:
      return "The URL is not valid.";
    case kUrlErrorTimedOut:
      return "The request timed out.";
    case kUrlErrorUnsupportedUrl:
      return "The URL's scheme is not supported.";
    case kUrlErrorCannotFindHost:
      return "The server's host name could not be found.";
    case kUrlErrorCannotConnectToHost:
      return "The server refused or did not take the connection.";
    case kUrlErrorNetworkConnectionLost:
      return "The connection was lost during the load.";
    case kUrlErrorHttpTooManyRedirects:
      return "The server redirected too many times.";
    case kUrlErrorResourceUnavailable:
      return "The resource is not in the cache.";
    case kUrlErrorNotConnectedToInternet:
      return "There is no network connection.";
    case kUrlErrorBadServerResponse:
      return "The server sent an answer that is not HTTP.";
    case kUrlErrorSecureConnectionFailed:
      return "A secure connection could not be made.";
    default:
      return "The load failed.";
  }
}

}  // namespace

ErrorPtr makeUrlError(long code, const std::optional<Url>& failingUrl, ErrorPtr underlying) {
  Dictionary details;
  details.set(Error::kDescriptionKey, Value(describe(code)));
  // The failing URL and underlying error are added only when present, so their keys may be absent
  // from the details.
  if (failingUrl) details.set(kUrlErrorFailingUrlStringKey, Value(failingUrl->absoluteString()));
  if (underlying) details.set(Error::kUnderlyingErrorKey, Value(ObjectPtr(std::move(underlying))));
  return Error::make(std::string(kUrlErrorDomain), code, std::move(details));
}

long urlErrorCodeForGError(const GError* e) {
  // A null GError maps to kUrlErrorUnknown, and urlErrorFromGError then attaches no underlying
  // error.
  if (!e) return kUrlErrorUnknown;
  // IO codes not listed become kUrlErrorUnknown, while every resolver error counts as host not
  // found and every TLS error as a failed secure connection.
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED:
        return kUrlErrorCancelled;
      case G_IO_ERROR_TIMED_OUT:
        return kUrlErrorTimedOut;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return kUrlErrorCannotConnectToHost;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return kUrlErrorNotConnectedToInternet;
      case G_IO_ERROR_HOST_NOT_FOUND:
        return kUrlErrorCannotFindHost;
      case G_IO_ERROR_CONNECTION_CLOSED:
      case G_IO_ERROR_PARTIAL_INPUT:
        return kUrlErrorNetworkConnectionLost;
      case G_IO_ERROR_INVALID_DATA:
        return kUrlErrorBadServerResponse;
      default:
        return kUrlErrorUnknown;
    }
  }
  if (e->domain == G_RESOLVER_ERROR) return kUrlErrorCannotFindHost;
  if (e->domain == G_TLS_ERROR) return kUrlErrorSecureConnectionFailed;
  if (e->domain == SOUP_SESSION_ERROR) {
    switch (e->code) {
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS:
        return kUrlErrorHttpTooManyRedirects;
      case SOUP_SESSION_ERROR_REDIRECT_BAD_URI:
        return kUrlErrorBadUrl;
      default:
        return kUrlErrorBadServerResponse;  // parsing, encoding, too large
    }
  }
  return kUrlErrorUnknown;
}

ErrorPtr urlErrorFromGError(const GError* e, const std::optional<Url>& failingUrl) {
  ErrorPtr underlying;
  // GLib's own domain string, code and message stay reachable under the underlying-error key.
  if (e) underlying = Error::make(g_quark_to_string(e->domain), e->code, e->message);
  return makeUrlError(urlErrorCodeForGError(e), failingUrl, std::move(underlying));
}

}  // namespace flumora::net
