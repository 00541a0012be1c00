/*
 * Builds ad locations either from a precise point or from free-form description text, and stamps
 * each with the current time. It turns them into request text: a description becomes a plain
 * base64 form, and a point becomes an AES-128-CBC ciphertext under the configured key. Both forms
 * start from prefixFor's timestamp line, and copy() replays the factories while keeping the
 * original timestamp.
 */
#include "ads/foundation/ad_location.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "ads/foundation/ad_settings.h"
#include "encoding/string_encoding.h"
#include "platform/core/clock.h"
#include "platform/core/crypto.h"
#include "platform/core/number_text.h"

namespace flumora {
namespace {

constexpr const char* kPrefix =
    "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: %.0f ";

// Truncated toward zero and held inside the signed 32-bit range: converting
// an out-of-range double to an integer is undefined.
int32_t clampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::string websafeBase64(std::string_view bytes) {
  encoding::QVStringEncodingPtr coder =
      encoding::QVStringEncoding::rfc4648Base64WebsafeStringEncoding();
  coder->setDoPad(false);
  return coder->encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string prefixFor(double timestamp) {
  char text[160];
  // Seconds are printed as whole microseconds: 12.5 becomes 12500000.
  std::snprintf(text, sizeof text, kPrefix, timestamp * 1000000.0);
  return text;
}

}  // namespace

bool AdLocation::isPrecise(float latitude, float longitude) {
  float lat = std::fabs(latitude);
  float lng = std::fabs(longitude);
  // Coordinates within kEpsilon of zero are rejected, so a point on the equator or the prime
  // meridian is not precise.
  return lat <= 90 && lng <= 180 && lat > kEpsilon && lng > kEpsilon;
}

std::shared_ptr<AdLocation> AdLocation::initWithLatitude(float latitude, float longitude,
                                                         float accuracy) {
  if (!isPrecise(latitude, longitude)) return nullptr;
  std::shared_ptr<AdLocation> location(new AdLocation);
  location->latitude_ = latitude;
  location->longitude_ = longitude;
  location->accuracy_ = accuracy;
  location->timestamp_ = currentClock().secondsSince1970();
  return location;
}

std::shared_ptr<AdLocation> AdLocation::initWithDescription(std::string_view description) {
  if (description.empty()) return nullptr;
  std::shared_ptr<AdLocation> location(new AdLocation);
  location->description_ = std::string(description);
  location->timestamp_ = currentClock().secondsSince1970();
  return location;
}

std::string AdLocation::description() const {
  if (description_) return *description_;
  if (!isPreciseLocation()) return {};
  return formatDouble("%f", double(latitude_)) + "," + formatDouble("%f", double(longitude_));
}

std::string AdLocation::preciseText() const {
  char text[160];
  // Degrees scale by 10^7 and accuracy by 1000: latitude 37.5 gives 375000000 and accuracy 10
  // gives 10000. Plus or minus 180 degrees still fits in int32.
  std::snprintf(text, sizeof text, "latlng <latitude_e7: %ld longitude_e7: %ld> radius: %ld",
                long(clampToInt32(double(latitude_) * 10000000.0)),
                long(clampToInt32(double(longitude_) * 10000000.0)),
                long(clampToInt32(double(accuracy_) * 1000.0)));
  return prefixFor(timestamp_) + text;
}

std::string AdLocation::pad(std::string text) {
  // Always appends 1 to 16 bytes, each holding the count: a 30-byte text gets two bytes of 2, and
  // a 32-byte text gets a full block of 16.
  size_t n = 16 - text.size() % 16;
  text.append(n, char(n));
  return text;
}

std::optional<std::string> AdLocation::encodedRepresentation() const {
  return encodedRepresentation(AdSettings::current().locationKey);
}

std::optional<std::string> AdLocation::encodedRepresentation(
    const std::optional<std::array<uint8_t, 16>>& key) const {
  if (description_) {
    std::string quoted = *description_;
    // Double quotes become single quotes so the text cannot end the quoted loc field early.
    for (char& c : quoted) {
      if (c == '"') c = '\'';
    }
    return "a+" + websafeBase64(prefixFor(timestamp_) + "loc: \"" + quoted + "\"");
  }
  // Without a configured key there is no precise form: the point is not sent.
  if (!key || !isPreciseLocation()) return std::nullopt;
  std::string iv;
  // The IV is four 32-bit words, the timestamp times 1 to 4, each written low byte first. A
  // timestamp of 1000 gives the words 1000, 2000, 3000 and 4000.
  for (int i = 1; i <= 4; ++i) {
    auto word = static_cast<uint32_t>(clampToInt32(timestamp_ * i));
    for (int b = 0; b < 4; ++b) iv += char((word >> (8 * b)) & 0xFF);
  }
  std::string keyBytes(reinterpret_cast<const char*>(key->data()), key->size());
  std::optional<std::string> cipher = aes128CbcEncrypt(keyBytes, iv, pad(preciseText()));
  if (!cipher) return std::nullopt;
  // The IV goes in front of the ciphertext, and the two are encoded together behind the "e1+"
  // marker.
  return "e1+" + websafeBase64(iv + *cipher);
}

bool AdLocation::isEqual(const AdLocation& other) const {
  // A description location equals only another with the same text. Points compare each field
  // within kEpsilon, and timestamps are ignored.
  if (description_ || other.description_) {
    return description_ && other.description_ && *description_ == *other.description_;
  }
  return std::fabs(latitude_ - other.latitude_) < kEpsilon &&
         std::fabs(longitude_ - other.longitude_) < kEpsilon &&
         std::fabs(accuracy_ - other.accuracy_) < kEpsilon;
}

std::shared_ptr<AdLocation> AdLocation::copy() const {
  std::shared_ptr<AdLocation> made = description_
                                         ? initWithDescription(*description_)
                                         : initWithLatitude(latitude_, longitude_, accuracy_);
  // The factory stamped the current time, so the original timestamp is put back.
  if (made) made->timestamp_ = timestamp_;
  return made;
}

}  // namespace flumora
