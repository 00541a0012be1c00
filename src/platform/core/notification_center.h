#pragma once

// Process-wide notifications: observers register for a name (or every name)
// and a sender (or every sender); a post reaches the matching observers at
// once, in the order they registered. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace flumora {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender; compared, never dereferenced
  Dictionary userInfo;
  // The sender's ownership, when it was posted as a shared object.
  std::weak_ptr<const void> sender = {};
};

// Notifications the application layer posts about the application's state.
inline constexpr std::string_view UIApplicationDidFinishLaunchingNotification =
    "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification =
    "UIApplicationWillTerminateNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification =
    "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification =
    "UIApplicationDidBecomeActiveNotification";

class NotificationCenter {
 public:
  using Token = uint64_t;
  using Handler = std::function<void(const Notification&)>;

  NotificationCenter() = default;
  virtual ~NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process-wide centre.
  static NotificationCenter& defaultCenter();

  // Registers `handler` for `name` (empty: every name) from `sender`
  // (nullptr: any sender). `observer` identifies the registration for
  // removal; it is never dereferenced.
  Token addObserver(const void* observer, std::string name, const void* sender, Handler handler);
  // The same for a sender that is a shared object: it matches only posts from
  // that very object while it lives (compared by owner, never by address), so
  // a late post can never match a newer object at a reused address. An empty
  // pointer means any sender.
  template <class T>
  Token addObserver(const void* observer, std::string name, const std::shared_ptr<T>& sender,
                    Handler handler) {
    return addSharedObserver(observer, std::move(name), sender, std::move(handler));
  }
  void removeObserver(Token token);
  // Removes every registration of `observer`, or only those for `name`.
  void removeObserver(const void* observer);
  void removeObserver(const void* observer, std::string_view name);

  // Delivers synchronously. An observer removed during a post is not called
  // after its removal; one added during a post first hears the next post.
  void postNotification(const Notification& notification);
  void postNotificationName(std::string_view name, const void* sender = nullptr,
                            Dictionary userInfo = {});
  template <class T>
  void postNotificationName(std::string_view name, const std::shared_ptr<T>& sender,
                            Dictionary userInfo = {}) {
    postNotification(Notification{std::string(name), sender.get(), std::move(userInfo),
                                  std::shared_ptr<const void>(sender)});
  }

  size_t observerCount() const { return observers_.size(); }

 private:
  struct Slot {
    Handler handler;
    bool removed = false;  // a post already under way skips it
  };
  struct Registration {
    Token token;
    const void* observer;
    std::string name;
    const void* sender;
    std::shared_ptr<Slot> slot;
    std::weak_ptr<const void> senderOwner = {};
    bool sharedSender = false;
    bool matches(const Notification& n) const;
  };
  Token addSharedObserver(const void* observer, std::string name,
                          std::shared_ptr<const void> sender, Handler handler);
  std::vector<Registration> observers_;
  Token nextToken_ = 1;
};

}  // namespace flumora
