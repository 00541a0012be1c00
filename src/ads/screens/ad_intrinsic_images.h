#pragma once

// The ad screens' built-in images, kept in the program as base64 PNG text
// (drawn by tools/adimages/adimagegen) and decoded on first use. Each is made
// once and kept for the life of the process.

#include <string_view>

#include "platform/ui/image.h"

namespace flumora {

class AdIntrinsicImages {
 public:
  AdIntrinsicImages() = delete;

  // 50 x 50 pixels: white cross in a black disc with a white rim.
  static ui::ImagePtr closeButton();
  // 54 x 54 pixels: white triangles pointing left and right.
  static ui::ImagePtr browserBackButton();
  static ui::ImagePtr browserForwardButton();

  // The base64 text as an image for a display scale of 2; null when the text
  // or the PNG inside it is broken.
  static ui::ImagePtr createImageFromEncoding(std::string_view base64);
};

}  // namespace flumora
