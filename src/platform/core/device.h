#pragma once

// Facts about the device and the application that the ad requests and the
// screens ask for. The shared provider starts from the real Linux values;
// the UI layer fills in the screen and status bar as windows appear, and
// tests set whatever they need. Main thread only.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace flumora {

enum class InterfaceIdiom { Phone = 0, Tablet = 1 };

// Interface orientations with the platform's usual numbering.
enum class InterfaceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};
inline bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

struct ScreenSize {
  double width = 0;
  double height = 0;
};

class Device {
 public:
  static Device& shared();
  // The real values of this machine and environment.
  Device();

  // "Phone", "Tablet" or "Desktop", from the chassis the system reports.
  const std::string& model() const { return model_; }
  void setModel(std::string m) { model_ = std::move(m); }
  // Tablet on a tablet chassis; a phone-sized window everywhere else.
  InterfaceIdiom idiom() const { return idiom_; }
  void setIdiom(InterfaceIdiom i) { idiom_ = i; }
  // The machine field of uname (for example "x86_64", "aarch64").
  const std::string& machine() const { return machine_; }
  void setMachine(std::string m) { machine_ = std::move(m); }
  // The distribution's name (os-release NAME, else the kernel's name).
  const std::string& osName() const { return osName_; }
  void setOsName(std::string n) { osName_ = std::move(n); }
  // Dotted numbers: the numeric start of the kernel release ("6.1.0").
  const std::string& osVersion() const { return osVersion_; }
  void setOsVersion(std::string v) { osVersion_ = std::move(v); }

  // Language tags, most preferred first ("de-AT", "en"), from LANGUAGE,
  // LC_ALL, LC_MESSAGES and LANG; ["en"] when none is set.
  const Array& preferredLanguages() const { return languages_; }
  void setPreferredLanguages(Array l) { languages_ = std::move(l); }
  static Array preferredLanguagesFromEnvironment();

  double screenScale() const { return screenScale_; }
  void setScreenScale(double s) { screenScale_ = s; }
  // The application's window area, without the status bar.
  ScreenSize screenSize() const { return screenSize_; }
  void setScreenSize(ScreenSize s) { screenSize_ = s; }
  InterfaceOrientation statusBarOrientation() const { return orientation_; }
  void setStatusBarOrientation(InterfaceOrientation o) { orientation_ = o; }
  bool statusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool h) { statusBarHidden_ = h; }
  double statusBarHeight() const { return statusBarHeight_; }
  void setStatusBarHeight(double h) { statusBarHeight_ = h; }

  // The name of the current audio output route ("Speaker", "Headphone"...);
  // absent when the system does not tell.
  const std::optional<std::string>& audioRoute() const { return audioRoute_; }
  void setAudioRoute(std::optional<std::string> r) { audioRoute_ = std::move(r); }

  const std::optional<std::string>& bundleVersion() const { return bundleVersion_; }
  void setBundleVersion(std::optional<std::string> v) { bundleVersion_ = std::move(v); }
  // The application id unless set.
  std::string bundleIdentifier() const;
  void setBundleIdentifier(std::optional<std::string> id) { bundleIdentifier_ = std::move(id); }

  // Whether some application handles the URL's scheme ("mailto:...").
  bool canOpenURL(std::string_view url) const;
  // Answers for a scheme without asking the system (tests).
  void setCanOpenScheme(std::string scheme, bool canOpen) { schemeAnswers_[scheme] = canOpen; }

  // An identifier of this device for this application: HMAC-SHA256 of the
  // machine id keyed with the application id, in hex. The machine id itself
  // never leaves the process. Absent when the system has no machine id.
  std::optional<std::string> deviceIdentifier() const;
  void setMachineIdPath(std::string path) { machineIdPath_ = std::move(path); }

 private:
  std::string model_;
  InterfaceIdiom idiom_ = InterfaceIdiom::Phone;
  std::string machine_;
  std::string osName_;
  std::string osVersion_;
  Array languages_;
  double screenScale_ = 1.0;
  ScreenSize screenSize_{320, 480};
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool statusBarHidden_ = false;
  double statusBarHeight_ = 20;
  std::optional<std::string> audioRoute_;
  std::optional<std::string> bundleVersion_;
  std::optional<std::string> bundleIdentifier_;
  std::map<std::string, bool> schemeAnswers_;
  std::string machineIdPath_ = "/etc/machine-id";
};

}  // namespace flumora
