#pragma once

#include <string>

namespace flumora::net {

// The application id that names the application's data folder. It comes from
// FLUMORA_APP_ID (default "org.flumora.Flumora") until the settings provide it.
std::string applicationId();
// $XDG_DATA_HOME/<application id>, created when missing.
std::string applicationDataDirectory();

}  // namespace flumora::net
