#pragma once

// The built-in images as base64 PNG text, written by tools/adimages/adimagegen.

#include <string_view>

namespace flumora::ad_intrinsic_images_data {

extern const std::string_view kCloseButton;
extern const std::string_view kBrowserBackButton;
extern const std::string_view kBrowserForwardButton;

}  // namespace flumora::ad_intrinsic_images_data
