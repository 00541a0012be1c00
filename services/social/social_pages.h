#pragma once

// The stand-in's HTML pages and the Like button's page script.

#include <map>
#include <string>

#include "platform/core/html.h"

namespace social_service::pages {

std::string home();
std::string message(const std::string& title, const std::string& text);
// The login dialog: e-mail, password, "Log In" and "Cancel"; with a signed-in
// user, "Continue as ..." instead of the fields. `carried` goes back as hidden fields.
std::string loginForm(const std::map<std::string, std::string>& carried,
                      const std::string& signedInName, const std::string& problem);
// Any other dialog action: its parameters and buttons that finish or cancel it.
std::string actionDialog(const std::string& action,
                         const std::map<std::string, std::string>& carried,
                         const std::string& userName);
// The login site's own page: a login form, or the signed-in user with "Log Out".
std::string loginSitePage(const std::string& userName, const std::string& next,
                          const std::string& problem);
const std::string& likeScript();

}  // namespace social_service::pages
