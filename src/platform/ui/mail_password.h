#pragma once

// The mail account's password, never kept in the configuration file: the
// output of a password command, or the desktop keyring's entry for the
// server and user. Asked asynchronously; the answer comes on the main loop.

#include <functional>
#include <optional>
#include <string>

#include "platform/core/error.h"

namespace flumora::ui {

struct PasswordSource {
  std::string serverUrl;
  std::string user;
  // A command line (split like a shell would, never run by one) whose first
  // line of output is the password; empty: ask the keyring.
  std::string command;
};

// The keyring entry's attributes: "server" (the server URL) and "user".
// Store one with: secret-tool store --label=Mail server URL user NAME
inline constexpr const char* kKeyringServerAttribute = "server";
inline constexpr const char* kKeyringUserAttribute = "user";

// `done` gets the password, or an error saying why there is none.
void lookUpPassword(const PasswordSource& source,
                    std::function<void(std::optional<std::string>, ErrorPtr)> done);

}  // namespace flumora::ui
