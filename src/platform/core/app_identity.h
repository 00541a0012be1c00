#pragma once

// The application id names the application's folders (configuration, caches,
// data) and keys its device identifier. One setting for the process.

#include <string>
#include <string_view>

namespace flumora {

inline constexpr std::string_view kDefaultApplicationId = "org.flumora.Flumora";

std::string applicationId();
void setApplicationId(std::string_view id);

}  // namespace flumora
