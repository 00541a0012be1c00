/*
 * Builds the dictionary of parameters an ad request sends. It merges the device identifiers,
 * privacy flags, SDK version, network type, the app's targeting (test devices, extras, gender,
 * birthday, keywords, location), the shared statistics report and a counter. Requests and copies
 * made here are always AdRequestPrivate, which adds the location and the builders. parameters()
 * uses the statistics report up and remembers what it returned; peekParameters() builds the same
 * without either. The effective privacy decides which tracking items go out.
 */
#include "ads/foundation/ad_request.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_network_checker.h"
#include "ads/foundation/ad_statistics.h"
#include "ads/signals/ad_signals.h"
#include "platform/core/clock.h"
#include "platform/core/device.h"
#include "platform/core/log.h"

namespace flumora {
namespace {

std::string addressText(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

// The location comes apart from the request, since only the private type holds one; each item
// starts on its own line.
std::string describe(const AdRequest& request, const AdLocation* location) {
  std::string text = "AdRequest<" + addressText(&request) + ">: ";
  if (request.gender() == kAdGenderMale) text += "\ngender:Male";
  if (request.gender() == kAdGenderFemale) text += "\ngender:Female";
  if (request.birthday()) text += "\nbirthday:" + Value::date(*request.birthday()).description();
  if (location) text += "\nlocation:" + location->description();
  if (request.keywords()) {
    Array words;
    for (const std::string& word : *request.keywords()) words.push_back(Value(word));
    text += "\nkeywords:" + Value(std::move(words)).description();
  }
  if (request.additionalParameters()) {
    text += "\nadditionalParameters:" + Value(*request.additionalParameters()).description();
  }
  return text;
}

}  // namespace

// Always the private type, so every request made here can be read with its location and builders.
std::shared_ptr<AdRequest> AdRequest::request() { return std::make_shared<AdRequestPrivate>(); }

std::shared_ptr<AdRequest> AdRequest::copy() const {
  // The location and interstitial flag carry over only from a private source.
  return AdRequestPrivate::initWithRequest(*this);
}

const std::string& AdRequest::sdkVersion() {
  static const std::string* version = [] {
    char text[32];
    // The numbers are fixed, giving "ads-sdk-i-v4.1.1"; the text is built once and never freed.
    std::snprintf(text, sizeof text, "ads-sdk-i-v%d.%d.%d", 4, 1, 1);
    return new std::string(text);
  }();
  return *version;
}

std::string AdRequest::description() const { return describe(*this, nullptr); }

std::shared_ptr<AdRequestPrivate> AdRequestPrivate::initWithRequest(const AdRequest& other) {
  auto made = std::make_shared<AdRequestPrivate>();
  made->testDevices_ = other.testDevices();
  made->testing_ = other.isTesting();
  made->additionalParameters_ = other.additionalParameters();
  made->gender_ = other.gender();
  made->birthday_ = other.birthday();
  made->keywords_ = other.keywords();  // shared, as the source holds it
  made->privacy_ = other.privacy();
  if (auto* source = dynamic_cast<const AdRequestPrivate*>(&other)) {
    made->location_ = source->location_;
    made->interstitialAd_ = source->interstitialAd_;
  }
  return made;
}

void AdRequestPrivate::addKeyword(std::string_view keyword) {
  // Empty words are skipped and duplicates kept; the vector appears on the first word. Words go
  // into the vector in place, so a copy that shares it sees them too.
  if (keyword.empty()) return;
  if (!keywords_) keywords_ = std::make_shared<std::vector<std::string>>();
  keywords_->emplace_back(keyword);
}

void AdRequestPrivate::setBirthdayWithMonth(int month, int day, int year) {
  GTimeZone* zone = g_time_zone_new_local();
  // Local midnight of that day; GLib gives null for components such as month 13 or 30 February.
  GDateTime* date = g_date_time_new(zone, year, month, day, 0, 0, 0);
  g_time_zone_unref(zone);
  // Components that name no day leave the request without a birthday.
  if (!date) {
    birthday_.reset();
    return;
  }
  // Stored relative to 2001; birthdayString adds the same offset back.
  birthday_ = double(g_date_time_to_unix(date)) - kSeconds1970To2001;
  g_date_time_unref(date);
}

void AdRequestPrivate::setLocationWithLatitude(float latitude, float longitude, float accuracy) {
  location_ = AdLocation::initWithLatitude(latitude, longitude, accuracy);
}

void AdRequestPrivate::setLocationWithDescription(std::string_view description) {
  location_ = AdLocation::initWithDescription(description);
}

std::string AdRequestPrivate::description() const { return describe(*this, location_.get()); }

std::optional<std::string> AdRequestPrivate::genderString() const {
  if (gender_ == kAdGenderMale) return "m";
  if (gender_ == kAdGenderFemale) return "f";
  // Any other gender sends no "cust_gender".
  return std::nullopt;
}

std::optional<std::string> AdRequestPrivate::birthdayString() const {
  if (!birthday_) return std::nullopt;
  // Fractions of a second are dropped; 1 March 1990 formats as "19900301".
  GDateTime* date = g_date_time_new_from_unix_local(gint64(*birthday_ + kSeconds1970To2001));
  if (!date) return std::nullopt;
  gchar* text = g_date_time_format(date, "%Y%m%d");
  g_date_time_unref(date);
  std::optional<std::string> out;
  if (text) out = text;
  g_free(text);
  return out;
}

Dictionary AdRequestPrivate::spamSignals() const {
  Dictionary signals;
  // The signals carry the timings of the user's presses.
  if (effectivePrivacy().withholdsTracking()) return signals;
  std::string text;
  // A zero result sends nothing; otherwise the text is read as "key=value", with the value ending
  // at any further "=": "k=v=x" gives {k: "v"}, and an empty value gives nothing.
  if (ad_gmrs(text) == 0) return signals;
  size_t equals = text.find('=');
  if (equals == std::string::npos) return signals;
  std::string key = text.substr(0, equals);
  std::string rest = text.substr(equals + 1);
  std::string value = rest.substr(0, rest.find('='));
  if (!value.empty()) signals.set(key, Value(value));
  return signals;
}

bool AdRequestPrivate::deviceAtLeastMinimumOSMajorVersion(int32_t major, int32_t minor) {
  int32_t osMajor = 0, osMinor = 0, osBugFix = 0;
  AdIdentifierUtilities::getOSMajor(&osMajor, &osMinor, &osBugFix);
  // The bug-fix number is ignored: an OS of 10.3 passes (10, 2) and fails (11, 0).
  return osMajor > major || (osMajor == major && osMinor >= minor);
}

int32_t AdRequestPrivate::requestTypeFromString(std::string_view type) {
  if (type == "mobile") return 4;
  if (type == "exchange") return 5;
  if (type == "content") return 1;
  // Any other type gives 0.
  return 0;
}

Dictionary AdRequestPrivate::parameters() {
  Dictionary built = buildParameters(true);
  // Builds with the statistics used up, so a second call carries a later report; sentParameters_
  // keeps exactly what was returned.
  sentParameters_ = built;
  return built;
}

// Leaves both the statistics report and sentParameters_ as they were.
Dictionary AdRequestPrivate::peekParameters() const { return buildParameters(false); }

Dictionary AdRequestPrivate::buildParameters(bool consumeStatistics) const {
  Dictionary p;
  const AdPrivacy privacy = effectivePrivacy();
  const bool withhold = privacy.withholdsTracking();
  // Identifier items go in first, so any later item with the same key replaces them.
  for (const Dictionary::Entry& entry : AdIdentifierUtilities::sharedInstance().parameters()) {
    // The device identifier (hashed) stays on the device when tracking is withheld.
    if (withhold && entry.key.str() == "isu") continue;
    p.set(entry.key.str(), entry.value);
  }
  // These consent and child flags go out whether or not tracking is withheld.
  if (privacy.gdprApplies) p.set("gdpr", Value("1"));
  if (!privacy.consentString.empty()) p.set("gdpr_consent", Value(privacy.consentString));
  if (privacy.childDirected) p.set("tag_for_child_directed_treatment", Value("1"));
  if (withhold) p.set("limit_ad_tracking", Value("1"));
  p.set("js", Value(sdkVersion()));
  if (auto net = AdNetworkChecker::sharedChecker().networkTypeString()) p.set("net", Value(*net));
  if (testing_) {
    p.set("testing", Value("1"));
    // Logged on every build, peeks included.
    logLine("<Ads> \"testing\" property has been deprecated.  Use \"testDevices\" instead.");
  }
  if (testDevices_) {
    // Compared here only; the identifier itself is never sent.
    std::optional<std::string> device = Device::shared().deviceIdentifier();
    // With no device identifier no "adtest" is sent.
    if (device &&
        std::find(testDevices_->begin(), testDevices_->end(), *device) != testDevices_->end()) {
      p.set("adtest", Value("on"));
    }
  }
  if (additionalParameters_) p.set("extras", Value(*additionalParameters_));
  if (auto gender = genderString()) p.set("cust_gender", Value(*gender));
  if (auto age = birthdayString()) p.set("cust_age", Value(*age));
  if (keywords_) {
    Array words;
    for (const std::string& word : *keywords_) words.push_back(Value(word));
    p.set("kw", Value(std::move(words)));
  }
  if (location_ && !withhold) {
    // Withheld tracking sends no "uloc"; a precise point without a key has no encoded form and
    // sends none either.
    if (auto encoded = location_->encodedRepresentation()) p.set("uloc", Value(*encoded));
  }
  AdStatistics& statistics = AdStatistics::sharedStatistics();
  // Taken even when tracking is withheld, so a consuming build uses the report up without sending
  // it.
  Dictionary report = consumeStatistics ? statistics.parameters() : statistics.peekParameters();
  // The report holds the timings of the user's presses and what followed.
  if (!withhold) {
    // Report items come late and replace earlier ones of the same name; only "preqs" follows.
    for (const Dictionary::Entry& entry : report) p.set(entry.key.str(), entry.value);
  }
  // The counter is read, not advanced, here and goes out as an integer.
  p.set("preqs", Value((long long)counter_));
  return p;
}

}  // namespace flumora
