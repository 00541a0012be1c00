#pragma once

// The user's location as an ad request sends it ("uloc"): either a precise
// point (sent encrypted, and only when a location key is configured) or a
// free text (sent encoded, needs no key).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace flumora {

class AdLocation {
 public:
  // Coordinates closer than this to 0 count as not set.
  static constexpr float kEpsilon = 1.1920929e-7f;

  // None unless the point is precise (|lat| <= 90, |lng| <= 180, both away
  // from 0).
  static std::shared_ptr<AdLocation> initWithLatitude(float latitude, float longitude,
                                                      float accuracy);
  // None for an empty text.
  static std::shared_ptr<AdLocation> initWithDescription(std::string_view description);
  static bool isPrecise(float latitude, float longitude);

  float latitude() const { return latitude_; }
  float longitude() const { return longitude_; }
  float accuracy() const { return accuracy_; }
  // The text; without one "%f,%f" of a precise point, else "".
  std::string description() const;
  bool isPreciseLocation() const { return isPrecise(latitude_, longitude_) && !description_; }
  // Seconds since 1970, taken when the location was made.
  double timestamp() const { return timestamp_; }
  void setTimestamp(double seconds) { timestamp_ = seconds; }

  // "e1+<web-safe base64 of IV and ciphertext>" for a precise point under
  // the configured key (none without a key or when encryption fails);
  // "a+<web-safe base64 of the text form>" for a text.
  std::optional<std::string> encodedRepresentation() const;
  // The same with an explicit key (none: no precise form).
  std::optional<std::string> encodedRepresentation(
      const std::optional<std::array<uint8_t, 16>>& key) const;
  // The clear text that the precise form encrypts, before padding.
  std::string preciseText() const;
  // Appends n bytes of value n, n = 16 - (length mod 16).
  static std::string pad(std::string text);

  bool isEqual(const AdLocation& other) const;
  std::shared_ptr<AdLocation> copy() const;

 private:
  AdLocation() = default;

  float latitude_ = 0;
  float longitude_ = 0;
  float accuracy_ = 0;
  std::optional<std::string> description_;
  double timestamp_ = 0;
};

}  // namespace flumora
