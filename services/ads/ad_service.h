#pragma once

// The ad network's stand-in: the ad-building script, the ad server, tracking
// and click-through endpoints, landing and web-app pages, failure switches
// and a log of every request, all in memory.

#include <libsoup/soup.h>

#include <deque>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace ad_service {

class AdService {
 public:
  AdService();
  ~AdService();
  AdService(const AdService&) = delete;
  AdService& operator=(const AdService&) = delete;

  // Serves every path of the server.
  void attach(SoupServer* server);
  // Where the script's ad URLs point ("http://127.0.0.1:PORT").
  void setAdServerOrigin(std::string origin) { adServerOrigin_ = std::move(origin); }
  void setScriptOrigin(std::string origin) { scriptOrigin_ = std::move(origin); }
  // The refresh interval ads name when the request asks for none.
  void setDefaultRefresh(std::string seconds) { defaultRefresh_ = std::move(seconds); }
  // Serves the hostile creatives and their pages (hostile_pages.h): for tests only.
  void setHostile(bool on) { hostile_ = on; }

  struct Request;
  struct SlowPing;

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  void dispatch(Request& r);

  void script(Request& r);
  void ad(Request& r);
  void control(Request& r, const std::string& what);
  void hostile(Request& r);
  // /hostile/slow: answers after a minute; counts what is open meanwhile.
  void slowPing(Request& r);
  // /hostile/stream: a chunked answer that never ends.
  void stream(Request& r);

  // A failure queued by /control/ad for the coming ad requests.
  struct Queued {
    std::string fail;
    std::string delay;
  };

  std::string adServerOrigin_;
  std::string scriptOrigin_;
  std::string scriptAnswer_ = "ok";
  std::string defaultRefresh_ = "30";
  GDateTime* scriptModified_ = nullptr;
  GDateTime* started_ = nullptr;
  std::deque<Queued> queued_;
  int nextCreative_ = 0;
  unsigned ticketCounter_ = 0;
  nlohmann::ordered_json log_ = nlohmann::ordered_json::array();
  nlohmann::ordered_json received_ = nlohmann::ordered_json::array();
  bool hostile_ = false;
  // The "-once" hostile creatives served so far: each is served once, and
  // ordinary ads after it.
  std::set<std::string> servedOnce_;
  // Requests to /hostile/slow: open now, most open at once, all.
  int slowOpen_ = 0;
  int slowMostOpen_ = 0;
  int slowTotal_ = 0;
};

}  // namespace ad_service
