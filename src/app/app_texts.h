/*
 * User-visible strings and stored key names, kept as string views of literals so they last for the
 * whole program. The three functions rebuild their text on each call from the configuration they
 * are given, so a configuration set later shows up the next time they run. Nothing here reads the
 * configuration by itself; callers pass it in.
 */
#pragma once

// The application's own user-visible texts and the names it stores things
// under. Texts that name the maker's web site take it from the configuration.

#include <string>
#include <string_view>

#include "app/app_config.h"

namespace flumora::app::texts {

inline constexpr std::string_view kProductTitle = "Flumora";
inline constexpr std::string_view kOK = "OK";
inline constexpr std::string_view kDismiss = "Dismiss";

// A stored key name: changing it would leave a value saved under the old name unseen by the app.
inline constexpr std::string_view kOneTimeAlertKey = "didShowOneTimeAlert";
// The configured web-site name, first letter capitalised, is appended after a line feed padded by
// spaces.
inline std::string welcomeMessage(const AppConfig& c) {
  return "Thank you for downloading Flumora3.0 and welcome to a world of fascinating stream! don't "
         "forget to join "
         "us in the Social Networks. Happy Streaming! \n " +
         c.capitalizedWebSiteName();
}

inline constexpr std::string_view kNoInternetTitle = "OOOPS! :(";
inline constexpr std::string_view kNoInternetMessage =
    "Flumora didn't detect an internet connection. This app requires internet, please check your "
    "connection.";

inline constexpr std::string_view kActionMenuTitle =
    "Flumora Action's Menu: Priority is given to broken links/crash reports and will be handled "
    "ASAP.";
inline constexpr std::string_view kRequestButton = "Request";
inline constexpr std::string_view kReportButton = "Report";

inline constexpr std::string_view kRequestSubject = "Request Flumora3.0";
// The body ends on an open prompt so the user's own text follows it in the message.
inline constexpr std::string_view kRequestBody =
    "Please state your request and any additional important information regarding your request. \n"
    " \n"
    " Your message: ";
inline constexpr std::string_view kReportSubject = "Report Flumora3.0";
inline constexpr std::string_view kReportBody =
    "Please report the issue you encoutered or any broken video. \n"
    " \n"
    " \n"
    " Issue: \n"
    " \n"
    " Category: \n"
    " \n"
    " Title:";

inline constexpr std::string_view kMessageSentTitle = "Message Sent";
inline std::string messageSentText(const AppConfig& c) {
  return "Your e-mail has been sent! Thank you for your using Flumora by " +
         c.capitalizedWebSiteName();
}
inline constexpr std::string_view kSendingFailedTitle = "Sending Failed";
inline constexpr std::string_view kSendingFailedMessage =
    "The message failed to send. Please verify you are connected to internet and try again";

// Uses the web-site name exactly as configured, in lower case, unlike the two other texts here
// that capitalise it.
inline std::string aboutMessage(const AppConfig& c) {
  return "Proudly brought to you by " + c.webSiteName + ", IT development.";
}
inline constexpr std::string_view kStreamingHelpTitle = "Flumora-Streaming";
// The help text is a resource: its lines are separated by CR.
inline constexpr std::string_view kStreamingHelpResource = "streaming-help.txt";

// Four line feeds leave room for the picture the notice carries.
inline constexpr std::string_view kPracticeTitle = "Flumora\n\n\n\n";
inline constexpr std::string_view kPracticeMessage =
    "Now, perform the same tap in the Main Menu to access the Categories Section or keep "
    "practicing. Your "
    "choice!";
inline constexpr std::string_view kKeepPracticing = "Keep Practicing";
// Looked up by name as an image resource and placed in the room the practice title's line feeds
// leave.
inline constexpr std::string_view kPracticeImage = "Donkey.png";

inline constexpr std::string_view kLikeLogLine = "Like socialnet";
inline constexpr std::string_view kUnlikeLogLine = "Unlike socialnet";

// Family and point size for the screens' title labels.
inline constexpr std::string_view kTitleFontFamily = "clementine sketch";
inline constexpr double kTitleFontSize = 32.0;

}  // namespace flumora::app::texts
