#pragma once

// A bitmap image held as its PNG bytes, with its size in pixels and the
// display scale it was drawn for (its size in points is pixels / scale).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/ui/geometry.h"

namespace flumora::ui {

class Image;
using ImagePtr = std::shared_ptr<const Image>;

inline constexpr std::string_view kImageErrorDomain = "org.flumora.image";

class Image {
 public:
  // Null (and `error` set) unless the bytes are a PNG image.
  static ImagePtr fromPNGData(std::string_view png, double scale = 1.0, ErrorPtr* error = nullptr);
  // An application resource (resources.h), "@2x" variants taken at scale 2.
  static ImagePtr named(std::string_view name);

  const std::string& pngData() const { return png_; }
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  Size size() const { return {width_ / scale_, height_ / scale_}; }

 private:
  Image() = default;
  std::string png_;
  int width_ = 0;
  int height_ = 0;
  double scale_ = 1;
};

// The path of an application resource ("Donkey.png", or name and type), found
// in $FLUMORA_RESOURCES_DIR, else next to an installed program
// (<prefix>/share/<application id>/resources for <prefix>/bin/program), else,
// for the build tree's programs, in the source's resources folder; absent
// when missing.
std::optional<std::string> resourcePath(std::string_view name, std::string_view type = {});
// Installed resources are in <prefix>/share/<name>/resources; the name is
// the application id unless set (before the first resource is looked up).
void setResourcesName(std::string_view name);

}  // namespace flumora::ui
