#pragma once

// The HTML the ad network's stand-in serves: banner creatives (320x50), the
// action panel, the interstitial, the landing pages and the web-app page.
// Every ad page defines ADSDK_ReceiveMessage and reports what it receives to
// /report/received on the server it came from.

#include <string>

namespace ad_service::pages {

struct AdContext {
  std::string origin;  // "http://127.0.0.1:PORT" of the ad server
  std::string ticket;  // the click ticket, sent as "ai"
};

// The script every ad page carries: ADSDK_ReceiveMessage reports each
// message to /report/received, as does the orientation call.
std::string messageScript(const std::string& origin, const std::string& ticket);
// A whole page with a viewport of `width`.
std::string page(const std::string& title, const std::string& style, const std::string& body,
                 const std::string& width = "320");

// The rotating banner creatives.
int creativeCount();
std::string banner(const AdContext& c, int creative);
// A banner whose area is a grid of links, one for every action an ad page
// can send (ids "act-..."), so tests can press each.
std::string actionPanel(const AdContext& c);
// A full-screen ad with a close link.
std::string interstitial(const AdContext& c);

// Landing pages behind the click-through endpoint.
std::string landingLinks(const std::string& origin);
std::string landingPlain();
// The store link /landing/store redirects to.
std::string storeLink();

// The full-screen web-app page (close, settings, evalInOpener).
std::string webApp(const std::string& origin);

}  // namespace ad_service::pages
