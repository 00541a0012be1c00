/*
 * Keeps registrations in a vector in registration order, each holding its handler in a shared
 * Slot. A post first collects the matching slots and only then calls them, so handlers may add or
 * remove observers mid-post. A removal marks the slot removed and the collected copy skips it,
 * while a new registration is not in the collected list. Shared senders are matched by ownership
 * through weak pointers.
 */
#include "platform/core/notification_center.h"

#include <algorithm>

namespace flumora {

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter();  // lives as long as the process
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, std::string name,
                                                          const void* sender, Handler handler) {
  // Tokens count up from 1 and are never reused, so removing by an old token cannot hit a newer
  // registration.
  Token token = nextToken_++;
  observers_.push_back(
      {token, observer, std::move(name), sender, std::make_shared<Slot>(Slot{std::move(handler)})});
  return token;
}

NotificationCenter::Token NotificationCenter::addSharedObserver(const void* observer,
                                                                std::string name,
                                                                std::shared_ptr<const void> sender,
                                                                Handler handler) {
  Token token = addObserver(observer, std::move(name), sender.get(), std::move(handler));
  if (sender) {
    // Relies on addObserver having just appended this registration at the back. An empty pointer
    // leaves sharedSender false, so the registration matches any sender.
    observers_.back().senderOwner = sender;
    observers_.back().sharedSender = true;
  }
  return token;
}

bool NotificationCenter::Registration::matches(const Notification& n) const {
  if (!name.empty() && name != n.name) return false;
  if (!sender) return true;
  if (sender != n.object) return false;
  if (!sharedSender) return true;
  // Same address is not enough: the same owner, still alive.
  const auto& a = senderOwner;
  const auto& b = n.sender;
  return !a.expired() && !a.owner_before(b) && !b.owner_before(a);
}

template <class Pred>
static void removeWhere(auto& observers, Pred pred) {
  // stable_partition keeps the surviving registrations in their original order and moves the
  // removed ones to the end.
  auto keep = std::stable_partition(observers.begin(), observers.end(),
                                    [&](const auto& r) { return !pred(r); });
  // Marking the slot lets a post that already holds it skip the handler.
  for (auto it = keep; it != observers.end(); ++it) it->slot->removed = true;
  observers.erase(keep, observers.end());
}

void NotificationCenter::removeObserver(Token token) {
  removeWhere(observers_, [&](const Registration& r) { return r.token == token; });
}

void NotificationCenter::removeObserver(const void* observer) {
  removeWhere(observers_, [&](const Registration& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, std::string_view name) {
  removeWhere(observers_,
              [&](const Registration& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::postNotification(const Notification& n) {
  std::vector<std::shared_ptr<Slot>> matching;
  for (const Registration& r : observers_) {
    if (r.matches(n)) {
      matching.push_back(r.slot);
    }
  }
  for (const auto& slot : matching) {
    if (!slot->removed) slot->handler(n);
  }
}

void NotificationCenter::postNotificationName(std::string_view name, const void* sender,
                                              Dictionary userInfo) {
  postNotification(Notification{std::string(name), sender, std::move(userInfo)});
}

}  // namespace flumora
