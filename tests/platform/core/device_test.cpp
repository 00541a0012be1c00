/*
 * Tests Device: preferred languages built from LANGUAGE, LC_ALL and LANG, a device identifier
 * derived from the machine id and the application id, the values reported for the running system,
 * and scheme-handler lookup.
 */
#include "platform/core/device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/core/app_identity.h"
#include "platform/core/crypto.h"
#include "platform/core/files.h"
#include "temp_dir.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

TEST(Device, PreferredLanguagesFromTheEnvironment) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lang;
    Array expected;
  };
  // LANGUAGE entries come first and the language from LANG follows, with repeats dropped. Under
  // the C locale the result is just "en". The codeset and the @ suffix are removed from LC_ALL.
  const Case cases[] = {
      {"de_AT:fr", nullptr, "en_US.UTF-8", {"de-AT", "fr", "en-US"}},
      {"fr:en_US", nullptr, "en_US.UTF-8", {"fr", "en-US"}},  // no repeats
      {"de", nullptr, "C", {"en"}},  // LANGUAGE is ignored under the C locale
      {nullptr, "pt_BR.UTF-8@x", "en_US.UTF-8", {"pt-BR"}},
      {nullptr, nullptr, nullptr, {"en"}},
  };
  for (const Case& c : cases) {
    // A null value unsets the variable, so no case inherits another's setting. LC_MESSAGES is
    // unset in every case.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    set("LANGUAGE", c.language);
    set("LC_ALL", c.lcAll);
    set("LC_MESSAGES", nullptr);
    set("LANG", c.lang);
    EXPECT_EQ(Value(Device::preferredLanguagesFromEnvironment()), Value(c.expected))
        << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(Device, IdentifierIsKeyedByApplicationAndHidesTheMachineId) {
  TempDir tmp;
  std::string machineId = "0123456789abcdef0123456789abcdef";
  writeFileAtomically(tmp / "machine-id", machineId + "\n");
  Device d;
  d.setMachineIdPath(tmp / "machine-id");
  auto id = d.deviceIdentifier();
  ASSERT_TRUE(id);
  // The identifier is the HMAC-SHA256 hex with the application id as key and the machine id as
  // message. So it changes with the application id and never contains the machine id.
  EXPECT_EQ(*id, hmacSha256Hex("org.flumora.Flumora", machineId));
  EXPECT_EQ(id->find(machineId), std::string::npos);
  setApplicationId("org.example.Other");
  EXPECT_NE(d.deviceIdentifier(), id);
  // The application id is process-wide, so it is put back for later tests.
  setApplicationId(kDefaultApplicationId);
  d.setMachineIdPath(tmp / "missing");
  // Without a readable machine-id file there is no identifier.
  EXPECT_FALSE(d.deviceIdentifier());
}

TEST(Device, RealValuesAndDefaults) {
  Device d;
  EXPECT_TRUE(std::regex_match(d.osVersion(), std::regex("[0-9]+(\\.[0-9]+)*"))) << d.osVersion();
  EXPECT_FALSE(d.machine().empty());
  EXPECT_TRUE(d.model() == "Phone" || d.model() == "Tablet" || d.model() == "Desktop");
  EXPECT_EQ(d.screenSize().width, 320);
  EXPECT_EQ(d.screenSize().height, 480);
  EXPECT_EQ(d.bundleIdentifier(), "org.flumora.Flumora");
  EXPECT_TRUE(d.bundleVersion());

  // Scheme handlers: test answers first, then the desktop's registry.
  d.setCanOpenScheme("store-books", true);
  EXPECT_TRUE(d.canOpenURL("store-books://"));
  EXPECT_TRUE(d.canOpenURL("STORE-BOOKS://x"));
  EXPECT_FALSE(d.canOpenURL("flumora-no-such-scheme://home"));
  EXPECT_FALSE(d.canOpenURL("no scheme here"));
}

}  // namespace
