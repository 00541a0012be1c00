/*
 * Tests AdIdentifierUtilities, which turns device facts and user defaults into ad request
 * parameters. The fixture builds a Device with known model, screen, status bar, audio route and
 * scheme answers, plus a machine-id file and a defaults plist in a temporary XDG tree. make()
 * passes these, with a package-tool path, into a new object. Tests change single facts and check
 * which keys appear and what they hold. They also check which values are read once and which
 * afresh, and the static OS-version helpers.
 */
#include "ads/foundation/ad_identifier_utilities.h"

#include <gtest/gtest.h>

#include <regex>

#include "../../platform/core/temp_dir.h"
#include "platform/core/crypto.h"
#include "platform/core/files.h"
#include "platform/core/property_list.h"
#include "platform/core/user_defaults.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

// A device with known facts and its own defaults, in a temporary XDG tree.
struct AdIdentifierUtilitiesTest : ::testing::Test {
  TempDir dir;
  Device device;
  std::shared_ptr<UserDefaults> defaults;

  AdIdentifierUtilitiesTest() {
    dir.useForXdg();
    device.setModel("Phone");
    device.setIdiom(InterfaceIdiom::Phone);
    device.setMachine("aarch64");
    device.setOsVersion("6.1.0");
    device.setBundleVersion("1.2");
    device.setBundleIdentifier("a.b");
    device.setScreenScale(2);
    device.setScreenSize({320, 460});
    device.setStatusBarHidden(false);
    device.setStatusBarHeight(20);
    device.setStatusBarOrientation(InterfaceOrientation::Portrait);
    device.setAudioRoute("Speaker");
    device.setCanOpenScheme("store-books", false);
    device.setCanOpenScheme("ereader", false);
    // Used as the device identifier source; pointing the device at a missing file removes the isu
    // key.
    writeFileAtomically(dir / "machine-id", "0123456789abcdef0123456789abcdef\n");
    device.setMachineIdPath(dir / "machine-id");
    defaults = UserDefaults::openAtPath(dir / "defaults.plist");
    defaults->setObject(Array{"de-AT", "en"}, "PreferredLanguages");
  }

  // The default path names no file, so the ios_jb key stays out unless a test passes one that
  // exists.
  AdIdentifierUtilities make(std::string packageToolPath = "/nonexistent/PackageTool.app") {
    return AdIdentifierUtilities({&device, defaults.get(), std::move(packageToolPath)});
  }
};

TEST_F(AdIdentifierUtilitiesTest, ParametersInOrderWithTheirValues) {
  auto ids = make();
  Dictionary p = ids.parameters();
  std::vector<std::string_view> keys = p.keys();
  EXPECT_EQ(keys, (std::vector<std::string_view>{"ios_metadata", "app_name", "isu", "platform",
                                                 "submodel", "hl", "u_audio", "u_so", "u_sd", "u_w",
                                                 "u_h"}));
  EXPECT_EQ(p.get("ios_metadata"), Value(Dictionary{}));
  // Bundle version, then idiom in lower case, then bundle identifier, joined with dots.
  EXPECT_EQ(p.get("app_name"), Value("1.2.phone.a.b"));
  EXPECT_EQ(p.get("platform"), Value("Phone"));
  EXPECT_EQ(p.get("submodel"), Value("aarch64"));
  // The first preferred language, lower-cased: "de-AT" becomes "de-at".
  EXPECT_EQ(p.get("hl"), Value("de-at"));
  EXPECT_EQ(p.get("u_audio"), Value("1"));
  EXPECT_EQ(p.get("u_so"), Value("p"));
  EXPECT_EQ(p.get("u_sd"), Value("2"));
  EXPECT_EQ(p.get("u_w"), Value("320"));
  EXPECT_EQ(p.get("u_h"), Value("480"));  // status bar shown: its height counts
  // The identifier is hashed again: never the platform's own value.
  std::string isu(p.get("isu").str());
  EXPECT_TRUE(std::regex_match(isu, std::regex("[0-9A-F]{32}"))) << isu;
  EXPECT_EQ(isu, md5Hex(*device.deviceIdentifier()));
}

// ios_tabc, ios_jb and cap_bs are absent in the default fixture; here each fact that adds one is
// turned on.
TEST_F(AdIdentifierUtilitiesTest, OptionalKeysFollowTheirFacts) {
  device.setModel("Tablet");
  device.setBundleVersion(std::nullopt);
  device.setStatusBarHidden(true);
  device.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
  device.setScreenScale(1.5);
  device.setCanOpenScheme("ereader", true);
  writeFileAtomically(dir / "PackageTool.app", "");
  auto ids = make(dir / "PackageTool.app");
  Dictionary p = ids.parameters();
  EXPECT_EQ(p.get("ios_tabc"), Value("1"));  // a phone app on a tablet
  // Without a bundle version the name drops that part and its dot.
  EXPECT_EQ(p.get("app_name"), Value("phone.a.b"));
  EXPECT_EQ(p.get("ios_jb"), Value("1"));
  EXPECT_EQ(p.get("u_so"), Value("l"));
  EXPECT_EQ(p.get("u_sd"), Value("1.5"));
  EXPECT_EQ(p.get("u_h"), Value("460"));
  // Only "ereader" opens, which gives 2. Adding "store-books" below gives 3, so that scheme adds
  // 1.
  EXPECT_EQ(p.get("cap_bs"), Value(2));
  device.setCanOpenScheme("store-books", true);
  // The same object answers a later parameters() call with the scheme change, so scheme answers
  // are read each time.
  EXPECT_EQ(ids.parameters().get("cap_bs"), Value(3));
  // p still holds the first call's result, where ios_tabc heads the key order.
  EXPECT_EQ(p.keys().front(), "ios_tabc");

  // A tablet-idiom app on a tablet is not reported.
  device.setIdiom(InterfaceIdiom::Tablet);
  EXPECT_FALSE(make().parameters().contains("ios_tabc"));
}

TEST_F(AdIdentifierUtilitiesTest, AbsentFactsLeaveTheirKeysOut) {
  device.setMachineIdPath(dir / "no-such-file");
  defaults->setObject(Array{}, "PreferredLanguages");
  auto ids = make();
  Dictionary p = ids.parameters();
  EXPECT_FALSE(p.contains("isu"));
  EXPECT_FALSE(p.contains("hl"));
  EXPECT_FALSE(p.contains("cap_bs"));
  // A cap_bs value of 0 is left out rather than sent.
  EXPECT_FALSE(p.contains("ios_jb"));
  // Once the system has an identifier it is used.
  device.setMachineIdPath(dir / "machine-id");
  // The identifier is looked up on each call, not fixed at construction.
  EXPECT_TRUE(ids.parameters().contains("isu"));
}

TEST_F(AdIdentifierUtilitiesTest, AudioRouteNumbers) {
  struct Case {
    std::optional<std::string> route;
    int number;
  } cases[] = {{std::nullopt, 1}, {"", 3},         {"Headphone", 2}, {"Headset", 2},
               {"Speaker", 1},    {"Receiver", 5}, {"headphone", 5}};
  auto ids = make();
  for (const Case& c : cases) {
    device.setAudioRoute(c.route);
    EXPECT_EQ(ids.audioRoute(), c.number) << c.route.value_or("(none)");
  }
}

// Locale and submodel keep their first values after the defaults and device change; the OS version
// does not.
TEST_F(AdIdentifierUtilitiesTest, WorkedOutOnceFactsDoNotFollowLaterChanges) {
  auto ids = make();
  EXPECT_EQ(ids.locale(), "de-at");
  EXPECT_EQ(ids.deviceSubmodel(), "aarch64");
  defaults->setObject(Array{"fr"}, "PreferredLanguages");
  device.setMachine("x86_64");
  device.setOsVersion("7.0");
  EXPECT_EQ(ids.locale(), "de-at");
  EXPECT_EQ(ids.deviceSubmodel(), "aarch64");
  EXPECT_EQ(ids.osVersion(), "7.0");  // read afresh
}

TEST_F(AdIdentifierUtilitiesTest, StoreMetadataBesideTheDocumentsFolderIsReadOnce) {
  // The metadata file is looked for in the parent folder of the documents folder.
  std::string appDir = *documentsDirectory() + "/..";
  ASSERT_FALSE(createDirectories(appDir));
  std::string path = standardizePath(appDir + "/StoreMetadata.plist");
  ASSERT_FALSE(writeFileAtomically(path, *propertyListXml(Dictionary{{"itemId", 42}})));
  auto ids = make();
  EXPECT_EQ(ids.storeMetadata(), (Dictionary{{"itemId", 42}}));
  ASSERT_FALSE(removeFile(path));
  // The dictionary read earlier is still returned after the file has been removed.
  EXPECT_EQ(ids.parameters().get("ios_metadata"), Value(Dictionary{{"itemId", 42}}));

  // Missing, not a property list, or not a dictionary: an empty dictionary.
  EXPECT_TRUE(AdIdentifierUtilities::readStoreMetadataFileAt(path).empty());
  writeFileAtomically(path, "garbage");
  EXPECT_TRUE(AdIdentifierUtilities::readStoreMetadataFileAt(path).empty());
  writeFileAtomically(path, *propertyListXml(Array{1, 2}));
  EXPECT_TRUE(AdIdentifierUtilities::readStoreMetadataFileAt(path).empty());
}

TEST_F(AdIdentifierUtilitiesTest, CanOpenURLsAnswersEachText) {
  device.setCanOpenScheme("mailto", true);
  // The entry 5 is not text and gets no key; "no scheme" has no scheme and answers false.
  Dictionary d = make().canOpenURLs(Array{"mailto:x@y", "ereader://home", "no scheme", 5});
  EXPECT_EQ(d, (Dictionary{{"mailto:x@y", true}, {"ereader://home", false}, {"no scheme", false}}));
}

TEST(AdIdentifierUtilitiesOS, VersionPartsAndComparison) {
  std::string saved = Device::shared().osVersion();
  struct Case {
    std::string_view version;
    // Missing or non-numeric parts read as 0, a trailing "-rc1" is ignored, and parts after the
    // third are dropped.
    int32_t major, minor, bug;
  } cases[] = {{"4.1", 4, 1, 0}, {"4.1.2", 4, 1, 2},       {"6", 6, 0, 0},
               {"", 0, 0, 0},    {"5.10.0-rc1", 5, 10, 0}, {"1..3", 1, 0, 3},
               {"x.2", 0, 2, 0}, {"1.2.3.4", 1, 2, 3}};
  for (const Case& c : cases) {
    Device::shared().setOsVersion(std::string(c.version));
    int32_t major = -1, minor = -1, bug = -1;
    // Each output is set to -1 first so a part the call failed to write would show.
    AdIdentifierUtilities::getOSMajor(&major, &minor, &bug);
    EXPECT_EQ((std::array{major, minor, bug}), (std::array{c.major, c.minor, c.bug})) << c.version;
  }
  AdIdentifierUtilities::getOSMajor(nullptr, nullptr, nullptr);  // outputs are optional

  Device::shared().setOsVersion("4.1");
  EXPECT_TRUE(AdIdentifierUtilities::isOSAtLeastMajor(4, 0, 0));
  EXPECT_TRUE(AdIdentifierUtilities::isOSAtLeastMajor(4, 1, 0));
  EXPECT_FALSE(AdIdentifierUtilities::isOSAtLeastMajor(4, 1, 1));
  // The comparison goes part by part from the left: 4 > 3 settles it before 9.9 is looked at.
  EXPECT_TRUE(AdIdentifierUtilities::isOSAtLeastMajor(3, 9, 9));  // left part decides
  EXPECT_FALSE(AdIdentifierUtilities::isOSAtLeastMajor(5, 0, 0));
  // Device::shared() is process-wide, so the saved version is put back.
  Device::shared().setOsVersion(saved);
}

}  // namespace
