/*
 * Gathers device facts for ad requests from an injected Device and UserDefaults. The constructor
 * fixes idiom and jailbreak state once, the accessors fetch lazily and cache what they find in
 * optional fields, and parameters() assembles everything into a fresh dictionary on each call. The
 * static version helpers parse the shared device's version text through splitOSVersion and
 * leadingInteger without touching any instance.
 */
#include "ads/foundation/ad_identifier_utilities.h"

#include <glib.h>

#include <climits>
#include <cstdlib>

#include "ads/foundation/ad_macros.h"
#include "platform/core/crypto.h"
#include "platform/core/files.h"
#include "platform/core/property_list.h"
#include "platform/core/user_defaults.h"

namespace flumora {
namespace {

// Leading digits as an integer, like a lenient "intValue": "3beta" is 3, "x" is 0.
int32_t leadingInteger(std::string_view text) {
  // Spaces and tabs are skipped before an optional sign. Once the value passes INT32_MAX it is
  // pinned at INT32_MAX + 1, so "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN,
  // with no int64 overflow however many digits follow.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + (text[i] - '0');
    if (n > INT32_MAX) n = int64_t(INT32_MAX) + 1;  // saturates below
  }
  if (negative) n = -n;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return int32_t(n);
}

}  // namespace

AdIdentifierUtilities& AdIdentifierUtilities::sharedInstance() {
  // Created on the first call and never deleted.
  static AdIdentifierUtilities* shared =
      new AdIdentifierUtilities(Sources{&Device::shared(), &UserDefaults::standardUserDefaults()});
  return *shared;
}

// A null device falls back to the process's shared device; a null defaults pointer is kept, and it
// makes locale() absent. The jailbreak check reads sources.packageToolPath once here, while
// isJailbrokenDevice checks the fixed path on every call.
AdIdentifierUtilities::AdIdentifierUtilities(Sources sources)
    : device_(sources.device ? *sources.device : Device::shared()), defaults_(sources.defaults) {
  isPhoneIdiom_ = device_.idiom() == InterfaceIdiom::Phone;
  isJailbroken_ = fileExists(sources.packageToolPath);
}

Dictionary AdIdentifierUtilities::parameters() {
  Dictionary p;
  std::string model = deviceModel();
  if (model == "Tablet" && isPhoneIdiom()) p.set("ios_tabc", "1");
  p.set("ios_metadata", storeMetadata());
  std::string appName;
  // With version "2.1" and identifier "com.example.app" this gives "2.1.phone.com.example.app";
  // with no version it gives "phone.com.example.app".
  if (const auto& version = device_.bundleVersion()) appName = *version + ".";
  appName += "phone." + device_.bundleIdentifier();
  p.set("app_name", appName);
  if (isJailbroken()) p.set("ios_jb", "1");
  if (auto id = deviceIdentifier()) p.set("isu", *id);
  p.set("platform", model);
  p.set("submodel", deviceSubmodel());
  if (auto lang = locale()) p.set("hl", *lang);
  p.set("u_audio", std::to_string(audioRoute()));
  p.set("u_so", isOrientationLandscape() ? "l" : "p");
  p.set("u_sd", AdNumberUtilities::stringWithFloat(screenDensity()));
  ScreenSize size = screenSize();
  p.set("u_w", AdNumberUtilities::stringWithFloat(size.width));
  p.set("u_h", AdNumberUtilities::stringWithFloat(size.height));
  Dictionary canOpen = canOpenURLs(Array{"store-books://", "ereader://home"});
  // A bit mask: 1 for store-books and 2 for ereader, so both give 3. The key is left out when
  // neither can be opened.
  int books = (canOpen.get("store-books://").boolValue() ? 1 : 0) +
              (canOpen.get("ereader://home").boolValue() ? 2 : 0);
  if (books != 0) p.set("cap_bs", books);
  return p;
}

std::string AdIdentifierUtilities::deviceModel() const { return device_.model(); }

const std::string& AdIdentifierUtilities::deviceSubmodel() {
  if (!deviceSubmodel_) deviceSubmodel_ = device_.machine();
  return *deviceSubmodel_;
}

std::string AdIdentifierUtilities::osVersion() const { return device_.osVersion(); }

std::optional<std::string> AdIdentifierUtilities::deviceIdentifier() {
  // Kept once known; a system without an identifier is asked again next time.
  if (!deviceIdentifier_) {
    if (auto raw = device_.deviceIdentifier()) deviceIdentifier_ = md5Hex(*raw);
  }
  return deviceIdentifier_;
}

std::optional<std::string> AdIdentifierUtilities::locale() {
  if (!locale_) {
    std::optional<Array> languages;
    if (defaults_) languages = defaults_->arrayForKey("PreferredLanguages");
    // Nothing is cached on this path, so a language list that appears later is picked up on the
    // next call.
    if (!languages || languages->empty() || !(*languages)[0].isString()) return std::nullopt;
    std::string_view first = (*languages)[0].str();
    // g_utf8_strdown lowercases by Unicode rules, reading exactly first.size() bytes, and returns
    // a new allocation that g_free must release.
    gchar* lower = g_utf8_strdown(first.data(), gssize(first.size()));
    locale_ = std::string(lower);
    g_free(lower);
  }
  return locale_;
}

const Dictionary& AdIdentifierUtilities::storeMetadata() {
  if (!storeMetadata_) {
    std::optional<std::string> documents = documentsDirectory();
    // The result is cached even when empty, including when there is no documents folder, so the
    // file is read at most once per instance.
    storeMetadata_ =
        documents ? readStoreMetadataFileAt(standardizePath(*documents + "/../StoreMetadata.plist"))
                  : Dictionary{};
  }
  return *storeMetadata_;
}

int AdIdentifierUtilities::audioRoute() const {
  const std::optional<std::string>& route = device_.audioRoute();
  if (!route) return 1;
  if (route->empty()) return 3;
  if (*route == "Headphone" || *route == "Headset") return 2;
  if (*route == "Speaker") return 1;
  return 5;
}

bool AdIdentifierUtilities::isOrientationLandscape() const {
  return isLandscape(device_.statusBarOrientation());
}

double AdIdentifierUtilities::screenDensity() const {
  double scale = device_.screenScale();
  return scale > 0 ? scale : 1.0;
}

ScreenSize AdIdentifierUtilities::screenSize() const {
  ScreenSize size = device_.screenSize();
  if (!device_.statusBarHidden()) size.height += device_.statusBarHeight();
  return size;
}

Dictionary AdIdentifierUtilities::canOpenURLs(const Array& urls) const {
  Dictionary out;
  for (const Value& url : urls) {
    // Entries that are not strings are skipped, so the result may have fewer keys than the array
    // has entries.
    if (url.isString()) out.set(url.str(), device_.canOpenURL(url.str()));
  }
  return out;
}

void AdIdentifierUtilities::splitOSVersion(std::string_view version, int32_t* major, int32_t* minor,
                                           int32_t* bugFix) {
  int32_t parts[3] = {0, 0, 0};
  size_t start = 0;
  // Up to three dot-separated pieces are read and any beyond are ignored. "10.3" gives 10, 3, 0;
  // "7.0.1beta" gives 7, 0, 1; and the trailing dot of "5." reads an empty piece as 0.
  for (int i = 0; i < 3 && start <= version.size(); ++i) {
    size_t dot = version.find('.', start);
    std::string_view piece =
        version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    parts[i] = leadingInteger(piece);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (major) *major = parts[0];
  if (minor) *minor = parts[1];
  if (bugFix) *bugFix = parts[2];
}

void AdIdentifierUtilities::getOSMajor(int32_t* major, int32_t* minor, int32_t* bugFix) {
  splitOSVersion(Device::shared().osVersion(), major, minor, bugFix);
}

bool AdIdentifierUtilities::isOSAtLeastMajor(int32_t major, int32_t minor, int32_t bug) {
  int32_t have[3];
  getOSMajor(&have[0], &have[1], &have[2]);
  const int32_t want[3] = {major, minor, bug};
  // The first differing part decides: 10.3.0 against 10.2.5 is true at the minor part. Equal
  // versions count as at least.
  for (int i = 0; i < 3; ++i) {
    if (have[i] != want[i]) return have[i] > want[i];
  }
  return true;
}

bool AdIdentifierUtilities::isJailbrokenDevice() { return fileExists(kPackageToolPath); }

Dictionary AdIdentifierUtilities::readStoreMetadataFileAt(std::string_view path) {
  return readPropertyListDictionary(path).value_or(Dictionary{});
}

}  // namespace flumora
