#pragma once

// Hostile creatives, served only when the stand-in runs with --hostile (the
// end-to-end tests' switch): each is an ad page trying one thing an ad must
// never manage, so the tests can show that it fails. Each reports what it got
// to /report/received, like every ad page.
//
//   steal   pressed (#h-open), opens a web-app page that asks the banner for
//           its page text and cookies every 0.7 s (the banner's page is then
//           made to move on to the social network's login site)
//   program navigates itself to an answer of a type only another program shows
//   leave   pressed once (#h-press), leaves for a store link three seconds later
//   cover   asks for a full-screen phishing page at once and again and again;
//           pressed (#h-open) it gets one, whose own button (#h-more) asks
//           for another
//   flood   hundreds of pings to an endpoint that never answers, log lines
//           and vibrations
//   cache   pings the ad-building script's URL and the server under another name
//   bytes   loads a picture of 5 MiB
//   burn    keeps a processor nearly all busy

#include <string>

#include "ad_pages.h"

namespace ad_service::pages {

// The creative named `name` ("" when there is none); `scriptUrl` is the
// ad-building script's URL.
std::string hostileBanner(const std::string& name, const AdContext& c,
                          const std::string& scriptUrl);
// The phishing page of "cover", whose button asks for another screen.
// A page that burns the processor and moves between the server's two names.
std::string hostileHop();
std::string hostilePhish(const std::string& origin);
// The web-app page of "steal".
std::string hostileThief(const std::string& origin);

}  // namespace ad_service::pages
