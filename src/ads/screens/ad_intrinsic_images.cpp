/*
 * Decodes the ad screens' built-in images from their base64 PNG text: base64 (RFC 4648 alphabet)
 * to bytes, then the bytes read as a PNG for display scale 2, with null when either step fails.
 */
#include "ads/screens/ad_intrinsic_images.h"

#include "ads/screens/ad_intrinsic_images_data.h"
#include "encoding/string_encoding.h"

namespace flumora {

namespace data = ad_intrinsic_images_data;

ui::ImagePtr AdIntrinsicImages::createImageFromEncoding(std::string_view base64) {
  auto bytes = encoding::QVStringEncoding::rfc4648Base64StringEncoding()->decode(base64);
  if (!bytes) return nullptr;
  return ui::Image::fromPNGData(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), 2.0);
}

ui::ImagePtr AdIntrinsicImages::closeButton() {
  // A function-local static is built on the first call only, so the decoding runs once; a null
  // result is kept as well and is never retried.
  static const ui::ImagePtr image = createImageFromEncoding(data::kCloseButton);
  return image;
}

ui::ImagePtr AdIntrinsicImages::browserBackButton() {
  static const ui::ImagePtr image = createImageFromEncoding(data::kBrowserBackButton);
  return image;
}

ui::ImagePtr AdIntrinsicImages::browserForwardButton() {
  static const ui::ImagePtr image = createImageFromEncoding(data::kBrowserForwardButton);
  return image;
}

}  // namespace flumora
