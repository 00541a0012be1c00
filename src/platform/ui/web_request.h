#pragma once

// A request as a web view loads it and as its delegate sees it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace flumora::ui {

struct WebRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The platform's cache policy numbers (0 the protocol's default, 1 reload
  // ignoring cached data) and the time-out in seconds.
  int cachePolicy = 0;
  double timeoutInterval = 60;

  static WebRequest withURL(std::string url) {
    WebRequest r;
    r.url = std::move(url);
    return r;
  }
  // Header names compare without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  void setHeader(std::string name, std::string value);
  // The scheme as written, without the colon; empty when there is none.
  std::string scheme() const;
  std::string host() const;
};

// The platform's navigation types.
enum class NavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

}  // namespace flumora::ui
