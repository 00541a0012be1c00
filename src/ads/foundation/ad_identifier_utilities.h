#pragma once

// The facts about this device that ad requests carry, and the OS version
// questions the rest of the ad system asks. Facts are only reported; nothing
// is decided on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/device.h"
#include "platform/core/value.h"

namespace flumora {

class UserDefaults;

class AdIdentifierUtilities {
 public:
  // The file whose presence marks a device with a package-manager app.
  static constexpr std::string_view kPackageToolPath = "/Applications/PackageTool.app";

  // Where the facts come from; the shared instance uses the process's device,
  // standard user defaults and the fixed package-tool path.
  struct Sources {
    Device* device = nullptr;
    UserDefaults* defaults = nullptr;
    std::string packageToolPath = std::string(kPackageToolPath);
  };

  static AdIdentifierUtilities& sharedInstance();
  explicit AdIdentifierUtilities(Sources sources);
  AdIdentifierUtilities(const AdIdentifierUtilities&) = delete;
  AdIdentifierUtilities& operator=(const AdIdentifierUtilities&) = delete;

  // The device part of an ad request's parameters, new on each call.
  Dictionary parameters();

  std::string deviceModel() const;
  // The machine field of uname.
  const std::string& deviceSubmodel();
  // Read afresh each time.
  std::string osVersion() const;
  // 32 upper-case hex digits of the MD5 of this device's identifier for the
  // application; absent when the system has no identifier.
  std::optional<std::string> deviceIdentifier();
  // The most preferred language, lowercased; absent when none is listed.
  std::optional<std::string> locale();
  // The store metadata property list beside the documents folder; empty
  // when there is none. Read once.
  const Dictionary& storeMetadata();
  // 1 speaker or unknown, 2 headphones or headset, 3 no route name, 5 other.
  int audioRoute() const;
  bool isOrientationLandscape() const;
  double screenDensity() const;
  // The application's area, with the status bar's height when it is shown.
  ScreenSize screenSize() const;
  // Each URL text of the array to whether something can open it.
  Dictionary canOpenURLs(const Array& urls) const;

  bool isPhoneIdiom() const { return isPhoneIdiom_; }
  bool isJailbroken() const { return isJailbroken_; }

  // The OS version's dotted parts as integers; a missing part reads as 0.
  static void getOSMajor(int32_t* major, int32_t* minor, int32_t* bugFix);
  static bool isOSAtLeastMajor(int32_t major, int32_t minor, int32_t bug);
  static bool isJailbrokenDevice();
  // The dictionary in the property list at `path`, or an empty one.
  static Dictionary readStoreMetadataFileAt(std::string_view path);

  // The same reading of any version text (the class methods use the device's).
  static void splitOSVersion(std::string_view version, int32_t* major, int32_t* minor,
                             int32_t* bugFix);

 private:
  Device& device_;
  UserDefaults* defaults_;
  bool isPhoneIdiom_ = true;
  std::optional<Dictionary> storeMetadata_;
  bool isJailbroken_ = false;
  std::optional<std::string> deviceIdentifier_;
  std::optional<std::string> deviceSubmodel_;
  std::optional<std::string> locale_;
};

}  // namespace flumora
