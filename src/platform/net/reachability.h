#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;

namespace flumora::net {

struct ReachabilityFlags {
  bool reachable = false;
  // Reached over a metered link, as a cellular one is.
  bool isWwan = false;
  bool operator==(const ReachabilityFlags&) const = default;
};

// Watches whether a host can be reached, with the system's network monitor.
// Reports come on the main loop: once when first known after scheduling, then
// on each change.
class Reachability : public std::enable_shared_from_this<Reachability> {
 public:
  using Callback = std::function<void(const ReachabilityFlags&)>;

  static std::shared_ptr<Reachability> withHostName(std::string hostName);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  void schedule(Callback callback);
  void unschedule();
  bool scheduled() const { return signalHandler_ != 0; }
  // The last reported flags; none before the first report.
  const std::optional<ReachabilityFlags>& flags() const { return flags_; }
  const std::string& hostName() const { return host_; }

 private:
  explicit Reachability(std::string host) : host_(std::move(host)) {}
  void evaluate();
  void report(const ReachabilityFlags& flags);

  std::string host_;
  Callback callback_;
  unsigned long signalHandler_ = 0;
  GCancellable* pending_ = nullptr;
  std::optional<ReachabilityFlags> flags_;
};

}  // namespace flumora::net
