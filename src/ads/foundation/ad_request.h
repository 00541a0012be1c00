#pragma once

// The ad an application asks for: targeting facts about the user (gender,
// birthday, location, keywords), test settings and free extra parameters.
// Every request is an AdRequestPrivate, which also carries the request's
// number and turns itself into the parameters the ad-building script reads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/foundation/ad_location.h"
#include "ads/foundation/ad_settings.h"
#include "platform/core/value.h"

namespace flumora {

class AdRequestPrivate;

enum AdGender : int32_t { kAdGenderUnknown = 0, kAdGenderMale = 1, kAdGenderFemale = 2 };

class AdRequest {
 public:
  virtual ~AdRequest() = default;
  AdRequest(const AdRequest&) = delete;
  AdRequest& operator=(const AdRequest&) = delete;

  // A new, empty request.
  static std::shared_ptr<AdRequest> request();
  // A new request made from this one (its counter starts at 0).
  std::shared_ptr<AdRequest> copy() const;
  // "ads-sdk-i-v4.1.1"
  static const std::string& sdkVersion();

  // Sent whole as "extras".
  const std::optional<Dictionary>& additionalParameters() const { return additionalParameters_; }
  void setAdditionalParameters(std::optional<Dictionary> p) {
    additionalParameters_ = std::move(p);
  }
  const std::optional<std::vector<std::string>>& testDevices() const { return testDevices_; }
  void setTestDevices(std::optional<std::vector<std::string>> d) { testDevices_ = std::move(d); }
  // Deprecated: use testDevices.
  bool isTesting() const { return testing_; }
  void setTesting(bool testing) { testing_ = testing; }
  // 0 unknown, 1 male, 2 female.
  int32_t gender() const { return gender_; }
  void setGender(int32_t gender) { gender_ = gender; }
  // Seconds since 2001 (a date).
  const std::optional<double>& birthday() const { return birthday_; }
  void setBirthday(std::optional<double> date) { birthday_ = date; }
  // This request's privacy choices, added to those of the settings.
  const AdPrivacy& privacy() const { return privacy_; }
  void setPrivacy(AdPrivacy privacy) { privacy_ = std::move(privacy); }
  // What holds for this request: the settings' choices and its own.
  AdPrivacy effectivePrivacy() const {
    return privacy_.combinedWith(AdSettings::current().privacy);
  }

  // Shared by a request and its copies.
  const std::shared_ptr<std::vector<std::string>>& keywords() const { return keywords_; }
  void setKeywords(std::shared_ptr<std::vector<std::string>> k) { keywords_ = std::move(k); }

  // Targeting; the request made by request() implements them.
  virtual void addKeyword(std::string_view keyword) { (void)keyword; }
  virtual void setBirthdayWithMonth(int month, int day, int year) {
    (void)month;
    (void)day;
    (void)year;
  }
  virtual void setLocationWithLatitude(float latitude, float longitude, float accuracy) {
    (void)latitude;
    (void)longitude;
    (void)accuracy;
  }
  virtual void setLocationWithDescription(std::string_view description) { (void)description; }

  // "AdRequest<0x...>:" then the gender, birthday, location, keywords and
  // additional parameters lines that have a value.
  virtual std::string description() const;

 protected:
  AdRequest() = default;

  std::optional<std::vector<std::string>> testDevices_;
  bool testing_ = false;
  std::optional<Dictionary> additionalParameters_;
  int32_t gender_ = kAdGenderUnknown;
  std::optional<double> birthday_;
  std::shared_ptr<std::vector<std::string>> keywords_;
  AdPrivacy privacy_;
};

class AdRequestPrivate : public AdRequest {
 public:
  AdRequestPrivate() = default;
  // Shares the other request's objects; the counter is not copied.
  static std::shared_ptr<AdRequestPrivate> initWithRequest(const AdRequest& other);
  // Every request is one of these; a caller-made subclass is not.
  static std::shared_ptr<AdRequestPrivate> privateFor(const std::shared_ptr<AdRequest>& request) {
    return std::dynamic_pointer_cast<AdRequestPrivate>(request);
  }

  void addKeyword(std::string_view keyword) override;
  void setBirthdayWithMonth(int month, int day, int year) override;
  void setLocationWithLatitude(float latitude, float longitude, float accuracy) override;
  void setLocationWithDescription(std::string_view description) override;
  std::string description() const override;

  const std::shared_ptr<AdLocation>& location() const { return location_; }
  bool isInterstitialAd() const { return interstitialAd_; }
  void setInterstitialAd(bool interstitial) { interstitialAd_ = interstitial; }
  // This request's number among all ad requests of the installation.
  int32_t counter() const { return counter_; }
  void setCounter(int32_t counter) { counter_ = counter; }

  // The parameter dictionary for the ad-building script. It takes (and so
  // clears) the shared statistics' report and saves the statistics store.
  Dictionary parameters();
  // What the last parameters() call returned; none before the first.
  const std::optional<Dictionary>& sentParameters() const { return sentParameters_; }
  // The dictionary parameters() would build now, clearing nothing.
  Dictionary peekParameters() const;

  // "m" for 1, "f" for 2, none otherwise.
  std::optional<std::string> genderString() const;
  // "yyyyMMdd" in the device's time zone; none without a birthday.
  std::optional<std::string> birthdayString() const;
  // At most one entry, from the signals module.
  Dictionary spamSignals() const;

  static bool deviceAtLeastMinimumOSMajorVersion(int32_t major, int32_t minor);
  // "mobile" 4, "exchange" 5, "content" 1, anything else 0.
  static int32_t requestTypeFromString(std::string_view type);

 private:
  Dictionary buildParameters(bool consumeStatistics) const;

  std::shared_ptr<AdLocation> location_;
  bool interstitialAd_ = false;
  int32_t counter_ = 0;
  std::optional<Dictionary> sentParameters_;
};

}  // namespace flumora
