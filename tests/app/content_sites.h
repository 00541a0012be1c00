#pragma once

// The content-site stand-in as a child process of a test: every site on an
// ephemeral port, their origins read from its "listening NAME URL" lines,
// stopped with the object (and killed with the test program should that die).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "support/service_process.h"

namespace flumora::testing {

class ContentSites {
 public:
  // Null when the program does not say "ready" within `waitSeconds`.
  static std::unique_ptr<ContentSites> start(double waitSeconds = 20) {
    std::unique_ptr<ContentSites> s(new ContentSites());
    if (!s->run(waitSeconds)) return nullptr;
    return s;
  }

  // "http://127.0.0.1:PORT" of a site, without the trailing slash.
  std::string origin(const std::string& site) const {
    auto it = origins_.find(site);
    return it == origins_.end() ? std::string() : it->second;
  }

  // Points the application's sites at these.
  void configure(app::AppConfig& c) const {
    c.contentSiteUrl = origin("content");
    c.microblogSiteUrl = origin("microblog");
    c.socialWebUrl = origin("social");
    c.filmDatabaseUrl = origin("filmdb");
    c.radioDirectoryUrl = origin("radio");
  }

  void stop() { child_.reset(); }

  // Starts the stopped sites again on the ports they had, as sites that come
  // back after an outage; false when they do not come back.
  bool restart(double waitSeconds = 20) {
    stop();
    return run(waitSeconds);
  }

 private:
  ContentSites() = default;

  // Every site on the port it had, or on a new one the first time.
  bool run(double waitSeconds) {
    std::vector<std::string> argv{ServiceProcess::programPath("flumora-content-service")};
    for (const char* site : {"content", "microblog", "social", "filmdb", "radio"}) {
      std::string origin = this->origin(site);
      argv.push_back("--site");
      argv.push_back(std::string(site) + "=" +
                     (origin.empty() ? "0" : origin.substr(origin.rfind(':') + 1)));
    }
    child_ = ChildProcess::start(
        std::move(argv),
        [&](const std::string& line) {
          if (line == "ready") return true;
          // listening NAME URL
          size_t a = line.find(' '), b = line.rfind(' ');
          if (line.rfind("listening ", 0) == 0 && a != b) {
            std::string url = line.substr(b + 1);
            while (!url.empty() && url.back() == '/') url.pop_back();
            origins_[line.substr(a + 1, b - a - 1)] = url;
          }
          return false;
        },
        waitSeconds);
    return child_ != nullptr;
  }

  std::unique_ptr<ChildProcess> child_;
  std::map<std::string, std::string> origins_;
};

}  // namespace flumora::testing
