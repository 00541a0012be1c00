#pragma once

// What the social-network client sends to the service and relies on in its
// answers: paths, fixed parameters, the redirect of the web dialogs, the
// error domain. Hosts are not here: they come from SocialConfig.

#include <string_view>

namespace flumora::social {

// Errors of the client (error answers, failed dialogs).
inline constexpr std::string_view kSNErrorDomain = "socialnetErrDomain";
// The code of an error answer that brings no code of its own.
inline constexpr long kSNGeneralErrorCode = 10000;
// Sent with every API request.
inline constexpr std::string_view kSNUserAgent = "SocialnetConnect";

// Endpoint paths, appended to the configured hosts.
inline constexpr std::string_view kSNDialogPath = "/dialog/";
inline constexpr std::string_view kSNGraphPath = "/";
inline constexpr std::string_view kSNRestPath = "/method/";
inline constexpr std::string_view kSNLoginDialogAction = "oauth";
inline constexpr std::string_view kSNExpireSessionMethod = "auth.expireSession";
inline constexpr std::string_view kSNLoginPage = "login.php";

// Every Graph or REST call.
inline constexpr std::string_view kSNFormatKey = "format";
inline constexpr std::string_view kSNFormatValue = "json";
inline constexpr std::string_view kSNApiSdkKey = "sdk";
inline constexpr std::string_view kSNApiSdkValue = "ios";
inline constexpr std::string_view kSNApiSdkVersionKey = "sdk_version";
inline constexpr std::string_view kSNApiSdkVersionValue = "2";
inline constexpr std::string_view kSNAccessTokenKey = "access_token";
inline constexpr std::string_view kSNExpiresInKey = "expires_in";

// Every dialog and login request.
inline constexpr std::string_view kSNDisplayKey = "display";
inline constexpr std::string_view kSNDisplayValue = "touch";
inline constexpr std::string_view kSNDialogSdkKey = "sdk";
inline constexpr std::string_view kSNDialogSdkValue = "2";
inline constexpr std::string_view kSNRedirectUriKey = "redirect_uri";
inline constexpr std::string_view kSNTypeKey = "type";
inline constexpr std::string_view kSNTypeUserAgent = "user_agent";
inline constexpr std::string_view kSNAppIdKey = "app_id";
inline constexpr std::string_view kSNClientIdKey = "client_id";
inline constexpr std::string_view kSNScopeKey = "scope";
inline constexpr std::string_view kSNLocalClientIdKey = "local_client_id";

// Where a finished dialog goes. A cancelled one goes to a URL of the same
// scheme whose part after "snconnect:" begins with "//cancel".
inline constexpr std::string_view kSNRedirectUrl = "snconnect://success";
inline constexpr std::string_view kSNRedirectScheme = "snconnect";
inline constexpr std::string_view kSNCancelPrefix = "//cancel";

// Single sign-on through the service's own application, and the answer's way back.
inline constexpr std::string_view kSNAppAuthScheme = "snauth";
inline constexpr std::string_view kSNAppAuthHost = "authorize";
inline constexpr std::string_view kSNOwnUrlPrefix = "sn";
inline constexpr std::string_view kSNOwnUrlSuffix = "://authorize";

// Keys of the answers that describe a failure.
inline constexpr std::string_view kSNErrorKey = "error";
inline constexpr std::string_view kSNErrorCodeKey = "error_code";
inline constexpr std::string_view kSNErrorMsgKey = "error_msg";
inline constexpr std::string_view kSNErrorReasonKey = "error_reason";

}  // namespace flumora::social
