#pragma once

// The social network's stand-in: Graph and REST API answers, the web
// dialogs (the login dialog among them), the login site and the Like
// button's page script, with users, sessions, tokens and likes in memory.

#include <libsoup/soup.h>

#include <map>
#include <set>
#include <string>

namespace social_service {

struct Settings {
  std::string password = "demo";  // accepted for any e-mail address
  long expiresIn = 3600;          // lifetime of a token in seconds; 0: never expires
};

class SocialService {
 public:
  explicit SocialService(Settings settings) : settings_(std::move(settings)) {}
  // Serves every path of the server.
  void attach(SoupServer* server);

  struct User {
    std::string id;
    std::string name;
    std::string email;
  };
  struct Request;

 private:
  static void handle(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
  void dispatch(Request& r);

  void graph(Request& r);
  void rest(Request& r);
  void dialog(Request& r, const std::string& action);
  void loginDialog(Request& r);
  void otherDialog(Request& r, const std::string& action);
  void loginPage(Request& r);
  void likePlugin(Request& r, const std::string& name);

  // API checks; each answers the message itself when it fails.
  bool checkApiParams(Request& r, bool graphStyle);
  const User* requireToken(Request& r, bool graphStyle);

  const User& userFor(const std::string& email);
  std::string issueToken(const User& user);
  std::string startSession(const User& user);
  const User* sessionUser(const Request& r) const;
  std::string likeState(const Request& r, const std::string& href) const;

  Settings settings_;
  std::map<std::string, User> usersByEmail_;
  struct Token {
    std::string userId;
    gint64 expires;  // monotonic microseconds; 0 for never
  };
  std::map<std::string, Token> tokens_;
  std::map<std::string, std::string> sessions_;         // cookie value -> user id
  std::map<std::string, std::set<std::string>> likes_;  // href -> user ids
  long nextObjectId_ = 1;
};

}  // namespace social_service
