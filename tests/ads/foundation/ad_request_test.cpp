/*
 * Tests how an ad request turns its settings into query parameters, together with the location
 * forms it sends and the JSON helpers. The fixture borrows AdStatsFixture's statistics and scratch
 * directory, captures log lines, fixes the device's machine id through a file, and puts the
 * process-wide settings and log sink back afterwards. Parameter order is part of what is checked:
 * identifier parameters, then js and net, then targeting keys, then statistics keys and preqs.
 * Privacy choices from the settings and the request decide which of these leave the device.
 */
#include "ads/foundation/ad_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>

#include "../../support/comma_locale.h"
#include "../ad_stats_fixture.h"
#include "ads/foundation/ad_identifier_utilities.h"
#include "ads/foundation/ad_macros.h"
#include "ads/foundation/ad_network_checker.h"
#include "ads/foundation/ad_settings.h"
#include "encoding/string_encoding.h"
#include "platform/core/device.h"
#include "platform/core/files.h"
#include "platform/core/log.h"

using namespace flumora;

namespace {

// Keeps the dictionary's iteration order, which the tests compare as the order the parameters are
// sent in.
std::vector<std::string> keysOf(const Dictionary& d) {
  std::vector<std::string> out;
  for (auto k : d.keys()) out.emplace_back(k);
  return out;
}

// A decoding failure yields a marker string instead of an empty optional, so a mismatched regex
// shows it in the failure message.
std::string websafeDecode(std::string_view text) {
  auto coder = encoding::QVStringEncoding::rfc4648Base64WebsafeStringEncoding();
  auto bytes = coder->decode(text);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<undecodable>";
}

struct AdRequestTest : ::testing::Test, flumora::testing::AdStatsFixture {
  std::vector<std::string> logged;
  // setLogSink returns the sink it replaces, kept here so the destructor can put it back; the
  // settings copied below are restored the same way.
  LogSink previousSink = setLogSink([this](std::string_view l) { logged.emplace_back(l); });
  AdSettings previousSettings = AdSettings::current();
  std::string machineId = dir / "machine-id";

  // The device identifier is read from this file, so every run of these tests sees the same
  // device.
  AdRequestTest() {
    writeFileAtomically(machineId, "00112233445566778899aabbccddeeff\n");
    Device::shared().setMachineIdPath(machineId);
  }
  ~AdRequestTest() override {
    setLogSink(previousSink);
    AdSettings::setCurrent(previousSettings);
  }

  // The keys every request starts with, then "js" and "net" when known.
  std::vector<std::string> leadingKeys() {
    std::vector<std::string> keys = keysOf(AdIdentifierUtilities::sharedInstance().parameters());
    keys.push_back("js");
    // Whether net appears depends on what the shared checker has seen of the real network, so the
    // expectation is computed here instead of fixed.
    if (AdNetworkChecker::sharedChecker().networkTypeString()) keys.push_back("net");
    return keys;
  }
};

TEST_F(AdRequestTest, NewRequestCarriesDeviceFactsVersionStatisticsAndCounter) {
  stats().setAdRequestCount(6);
  auto request = AdRequestPrivate::privateFor(AdRequest::request());
  ASSERT_TRUE(request);
  request->setCounter(7);
  Dictionary p = request->parameters();
  std::vector<std::string> expected = leadingKeys();
  for (const char* k : {"session_id", "preqs"}) expected.push_back(k);
  EXPECT_EQ(keysOf(p), expected);
  EXPECT_EQ(p.get("js"), Value("ads-sdk-i-v4.1.1"));
  EXPECT_EQ(p.get("preqs").intValue(), 7);  // the request's own number wins
  // A plain request writes nothing to the log; only the deprecated testing flag in the next test
  // does.
  EXPECT_TRUE(logged.empty());
}

TEST_F(AdRequestTest, FullRequestInItsOrder) {
  auto request = AdRequestPrivate::privateFor(AdRequest::request());
  request->setTesting(true);
  // Because the list includes this device's own identifier, adtest comes out as on.
  request->setTestDevices(std::vector<std::string>{"other", *Device::shared().deviceIdentifier()});
  request->setAdditionalParameters(Dictionary{{"color_bg", "FFFFFF"}});
  request->setGender(kAdGenderFemale);
  request->setBirthdayWithMonth(2, 29, 1980);
  request->addKeyword("radio");
  // The empty keyword is dropped, so kw ends up holding radio and news.
  request->addKeyword("");
  request->addKeyword("news");
  // The double quotes come back as single quotes in the uloc text checked below.
  request->setLocationWithDescription("Main \"Street\"");
  // A recorded click makes the statistics add pcl, pai, pcrl and pcc; pai carries the ai value
  // from the click URL.
  stats().urlForClick(*Url::fromString("http://c.test/c?ai=x"));

  Dictionary p = request->parameters();
  std::vector<std::string> expected = leadingKeys();
  for (const char* k : {"testing", "adtest", "extras", "cust_gender", "cust_age", "kw", "uloc",
                        "session_id", "pcl", "pai", "pcrl", "pcc", "preqs"}) {
    expected.push_back(k);
  }
  EXPECT_EQ(keysOf(p), expected);
  EXPECT_EQ(p.get("testing"), Value("1"));
  EXPECT_EQ(logged,
            std::vector<std::string>{
                "<Ads> \"testing\" property has been deprecated.  Use \"testDevices\" instead."});
  EXPECT_EQ(p.get("adtest"), Value("on"));
  EXPECT_EQ(p.get("extras"), Value(Dictionary{{"color_bg", "FFFFFF"}}));
  EXPECT_EQ(p.get("cust_gender"), Value("f"));
  EXPECT_EQ(p.get("cust_age"), Value("19800229"));
  EXPECT_EQ(p.get("kw"), Value(Array{"radio", "news"}));
  std::string uloc(p.get("uloc").str());
  // A described place goes out as a+ followed by the websafe base64 of a text record that carries
  // the description.
  ASSERT_EQ(uloc.rfind("a+", 0), 0u) << uloc;
  EXPECT_TRUE(std::regex_match(
      websafeDecode(uloc.substr(2)),
      std::regex("role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: "
                 "[0-9]+ loc: \"Main 'Street'\"")))
      << websafeDecode(uloc.substr(2));
  EXPECT_EQ(p.get("pai"), Value("x"));
  // The identifier of the device is compared, never sent.
  for (const Dictionary::Entry& e : p) {
    EXPECT_EQ(e.value.description().find(*Device::shared().deviceIdentifier()), std::string::npos)
        << e.key.str();
  }
}

TEST_F(AdRequestTest, TargetingValuesAndDescription) {
  auto request = AdRequestPrivate::privateFor(AdRequest::request());
  // None of 0, 3 or -1 is a gender the request accepts: each gives no string, no cust_gender and
  // no mention in the description.
  for (int gender : {0, 3, -1}) {
    request->setGender(gender);
    EXPECT_FALSE(request->genderString()) << gender;
    EXPECT_FALSE(request->parameters().contains("cust_gender"));
    EXPECT_EQ(request->description().find("gender"), std::string::npos);
  }
  request->setGender(kAdGenderMale);
  EXPECT_EQ(request->genderString(), "m");
  // February 30 is not a date, so the birthday stays unset; a valid one is written as year, month
  // and day in eight digits.
  request->setBirthdayWithMonth(2, 30, 1981);  // no such day
  EXPECT_FALSE(request->birthdayString());
  request->setBirthdayWithMonth(12, 31, 1999);
  EXPECT_EQ(request->birthdayString(), "19991231");
  request->addKeyword("k");
  EXPECT_TRUE(std::regex_match(
      request->description(),
      std::regex(
          R"(AdRequest<0x[0-9a-f]+>: \ngender:Male\nbirthday:[^\n]+\nkeywords:\([\s\S]*k[\s\S]*\))")))
      << request->description();

  // The signals module's request text becomes one key and value.
  Dictionary spam = request->spamSignals();
  // Spam signals come as a single key, sgs, whose value is 16 hex digits and two numbers joined by
  // dots.
  ASSERT_EQ(spam.size(), 1u);
  EXPECT_EQ(spam.begin()->key.str(), "sgs");
  EXPECT_TRUE(std::regex_match(std::string(spam.begin()->value.str()),
                               std::regex("[0-9a-f]{16}\\.[0-9]+\\.[0-9]+")));

  // Names map to request types case-sensitively; an unknown or differently cased name gives 0.
  EXPECT_EQ(AdRequestPrivate::requestTypeFromString("mobile"), 4);
  EXPECT_EQ(AdRequestPrivate::requestTypeFromString("exchange"), 5);
  EXPECT_EQ(AdRequestPrivate::requestTypeFromString("content"), 1);
  EXPECT_EQ(AdRequestPrivate::requestTypeFromString("Mobile"), 0);
}

TEST_F(AdRequestTest, CopySharesObjectsAndStartsItsCount) {
  auto source = AdRequestPrivate::privateFor(AdRequest::request());
  source->addKeyword("a");
  source->setCounter(9);
  source->setLocationWithLatitude(48.2f, 16.37f, 30);
  source->setInterstitialAd(true);
  auto copy = AdRequestPrivate::privateFor(source->copy());
  ASSERT_TRUE(copy);
  // The copy starts its own counter at 0 but shares the keyword list, so adding b to the copy also
  // grows the source's list to 2.
  EXPECT_EQ(copy->counter(), 0);
  EXPECT_EQ(copy->keywords(), source->keywords());
  copy->addKeyword("b");
  EXPECT_EQ(source->keywords()->size(), 2u);
  EXPECT_EQ(copy->location(), source->location());
  EXPECT_TRUE(copy->isInterstitialAd());
}

TEST_F(AdRequestTest, RefusedLocationsLeaveTheRequestWithoutOne) {
  auto request = AdRequestPrivate::privateFor(AdRequest::request());
  request->setLocationWithDescription("somewhere");
  struct Case {
    float lat, lng;
  } refused[] = {{0, 10}, {10, 0}, {91, 10}, {10, 181}, {1e-8f, 10}};
  // Each refused point clears the description set just before it: a zero latitude or longitude,
  // one as small as 1e-8, a latitude past 90 or a longitude past 180.
  for (const Case& c : refused) {
    request->setLocationWithDescription("somewhere");
    request->setLocationWithLatitude(c.lat, c.lng, 5);
    EXPECT_FALSE(request->location()) << c.lat << "," << c.lng;
  }
  request->setLocationWithDescription("x");
  // An empty description clears the location too, while -90 and 180 themselves are accepted.
  request->setLocationWithDescription("");
  EXPECT_FALSE(request->location());
  EXPECT_TRUE(AdLocation::initWithLatitude(-90, 180, 0));

  // A precise point goes out only under a configured key.
  request->setLocationWithLatitude(48.2f, 16.37f, 30);
  AdSettings settings = AdSettings::current();
  settings.locationKey.reset();
  AdSettings::setCurrent(settings);
  // With the key removed the precise point is not sent at all; with one set it goes out under the
  // e1+ prefix.
  EXPECT_FALSE(request->parameters().contains("uloc"));
  settings.locationKey = std::array<uint8_t, 16>{1, 2, 3};
  AdSettings::setCurrent(settings);
  EXPECT_EQ(std::string(request->parameters().get("uloc").str()).rfind("e1+", 0), 0u);
}

TEST(AdLocation, PaddingFillsToTheNextBlock) {
  struct Case {
    size_t length;
    size_t pad;
  } cases[] = {{130, 14}, {128, 16}, {0, 16}, {15, 1}};
  // In each case the padding bytes hold their own count: 130 bytes is 8 blocks plus 2, so 14 bytes
  // of value 14 bring it to 144, and a full 128 still gains a whole block of 16.
  for (const Case& c : cases) {
    std::string padded = AdLocation::pad(std::string(c.length, 'x'));
    ASSERT_EQ(padded.size(), c.length + c.pad);
    EXPECT_EQ(padded.substr(c.length), std::string(c.pad, char(c.pad))) << c.length;
  }
}

TEST(AdLocation, PreciseFormIsEncryptedUnderTheConfiguredKeyOnly) {
  auto location = AdLocation::initWithLatitude(48.25f, -16.5f, 12.5f);
  ASSERT_TRUE(location);
  location->setTimestamp(1700000000.5);
  EXPECT_FALSE(location->encodedRepresentation(std::nullopt));  // no key: no precise location

  // The clear text, written from the format the server reads.
  std::string expectedText =
      "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: "
      "1700000000500000 latlng <latitude_e7: 482500000 longitude_e7: -165000000> radius: 12500";
  // The timestamp 1700000000.5 seconds is written in microseconds as 1700000000500000, the
  // coordinates times 10^7 as 482500000 and -165000000, and the accuracy 12.5 times 1000 as 12500.
  EXPECT_EQ(location->preciseText(), expectedText);

  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
  std::optional<std::string> encoded = location->encodedRepresentation(key);
  ASSERT_TRUE(encoded);
  ASSERT_EQ(encoded->rfind("e1+", 0), 0u);
  EXPECT_EQ(encoded->find('='), std::string::npos);  // no base64 padding
  // After the e1+ prefix the decoded bytes are a 16-byte IV followed by the ciphertext.
  std::string bytes = websafeDecode(encoded->substr(3));
  ASSERT_GT(bytes.size(), 16u);
  // IV: t, 2t, 3t, 4t as little-endian 32-bit integers, held at 2^31 - 1.
  std::string iv = bytes.substr(0, 16);
  // 2t is 3400000000, past 2^31 - 1, so it and the two larger words are held at 2147483647.
  const uint32_t words[4] = {1700000000u, 2147483647u, 2147483647u, 2147483647u};
  for (int i = 0; i < 4; ++i) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= uint32_t(uint8_t(iv[4 * i + b])) << (8 * b);
    EXPECT_EQ(w, words[i]) << i;
  }
  // AES-128-CBC of the padded text under that key and IV, worked out apart
  // from this code base: a fixed answer, so that the key, the IV, the padding
  // and the mode are all checked.
  EXPECT_EQ(
      *encoded,
      "e1+APFTZf___3____9_____f5dBNeE59-nlTd8Yg2ewYUmwmae7Sg_RYkATbB-BodmfV7ZqHYk_ZC9yoVE2feIr9"
      "VXQhnEc3AqbIa9HtjXsCaRBrCslbGd_rJATArWzeNsDTEDH0fmOH8kM2T2ZMTUckNcnfeZlvW061aKqaJFHICOvo"
      "Wg_OJEZYyhpeitVhx2PzlJvq9VswFiexHUFvWlJSeInBYBdxUFEYjMkPiUTbKtDhoP2DI3P9T8y3uu-Tboi");
  EXPECT_EQ(location->copy()->timestamp(), 1700000000.5);
}

TEST(AdLocation, EqualOnlyToTheSameKindWithinTheTolerance) {
  auto point = [](float lat, float lng, float acc) {
    auto made = AdLocation::initWithLatitude(lat, lng, acc);
    EXPECT_TRUE(made) << lat << "," << lng;
    return made;
  };
  auto text = [](const char* t) { return AdLocation::initWithDescription(t); };
  const float above = std::nextafter(48.25f, 90.0f);  // the next float: 4e-6 away
  struct Case {
    const char* what;
    std::shared_ptr<AdLocation> a, b;
    bool equal;
  } cases[] = {
      {"same point", point(48.25f, 16.5f, 30), point(48.25f, 16.5f, 30), true},
      {"latitudes 5e-8 apart", point(2e-7f, 10, 30), point(2.5e-7f, 10, 30), true},
      {"longitudes 5e-8 apart", point(10, 2e-7f, 30), point(10, 2.5e-7f, 30), true},
      {"latitudes one float apart", point(48.25f, 16.5f, 30), point(above, 16.5f, 30), false},
      {"longitudes one float apart", point(16.5f, 48.25f, 30), point(16.5f, above, 30), false},
      {"accuracies apart", point(48.25f, 16.5f, 30), point(48.25f, 16.5f, 31), false},
      {"accuracies 5e-8 apart", point(1, 1, 2e-7f), point(1, 1, 2.5e-7f), true},
      {"same text", text("Vienna"), text("Vienna"), true},
      {"other text", text("Vienna"), text("vienna"), false},
      {"text beside a point", text("48.250000,16.500000"), point(48.25f, 16.5f, 30), false},
  };
  // The cases pin the tolerance between 5e-8, which still counts as equal, and one float step near
  // 48.25, which does not; accuracy follows the same rule, and a text never equals a point even
  // when it reads like one.
  for (const Case& c : cases) {
    ASSERT_TRUE(c.a && c.b) << c.what;
    EXPECT_EQ(c.a->isEqual(*c.b), c.equal) << c.what;
    // Each pair is also checked in reverse, since isEqual is called on one side only.
    EXPECT_EQ(c.b->isEqual(*c.a), c.equal) << c.what << ", the other way round";
  }
  // A copy is equal and keeps the time it was made.
  auto original = point(48.25f, 16.5f, 30);
  original->setTimestamp(1700000000.5);
  auto copied = original->copy();
  EXPECT_TRUE(copied->isEqual(*original));
  EXPECT_EQ(copied->timestamp(), 1700000000.5);
  EXPECT_TRUE(text("Vienna")->copy()->isEqual(*text("Vienna")));
}

TEST(AdLocation, PointDescriptionUsesAPointWhateverTheLanguage) {
  auto location = AdLocation::initWithLatitude(48.25f, -16.5f, 12.5f);
  ASSERT_TRUE(location);
  for (bool comma : {false, true}) {
    std::optional<flumora::testing::CommaLocale> language;
    if (comma) {
      language.emplace();
      ASSERT_TRUE(language->active()) << flumora::testing::kCommaLocale << " is not installed";
    }
    // Six decimals with a point, even while the comma language is active.
    EXPECT_EQ(location->description(), "48.250000,-16.500000") << (comma ? "comma" : "C");
  }
  EXPECT_EQ(AdLocation::initWithDescription("Main Street")->description(), "Main Street");
}

TEST(AdMacros, JsonInAndOut) {
  // Only a JSON object reads as a dictionary; no text, an array, cut-off text and an empty string
  // all give nothing.
  EXPECT_EQ(AdMacros::readJson("{\"a\":[1,true]}"), (Dictionary{{"a", Value(Array{1, true})}}));
  for (std::optional<std::string_view> text :
       {std::optional<std::string_view>(), std::optional<std::string_view>("[1]"),
        std::optional<std::string_view>("{\"a\":"), std::optional<std::string_view>("")}) {
    EXPECT_FALSE(AdMacros::readJson(text));
  }
  EXPECT_EQ(AdMacros::jsonify(Value(Dictionary{{"k", "v"}})), "{\"k\":\"v\"}");
  // An empty value has no JSON form.
  EXPECT_FALSE(AdMacros::jsonify(Value()));
}

}  // namespace

// The privacy choices, from the settings, the request or both: what is sent
// and what stays on the device.
TEST_F(AdRequestTest, PrivacyChoicesDecideWhatLeavesTheDevice) {
  struct Case {
    const char* name;
    AdPrivacy settings, request;
    bool tracking;  // identifier, location and statistics go out
    std::vector<std::pair<const char*, const char*>> sent;
  };
  // The cases show a child-directed request also limiting tracking, consent given on the request
  // winning over the settings' while gdpr stays on from the settings, and isu, uloc and session_id
  // staying behind whenever limit_ad_tracking goes out.
  const Case cases[] = {
      {"none", {}, {}, true, {}},
      {"limited by the settings",
       {false, "", false, true},
       {},
       false,
       {{"limit_ad_tracking", "1"}}},
      {"child-directed request",
       {},
       {false, "", true, false},
       false,
       {{"tag_for_child_directed_treatment", "1"}, {"limit_ad_tracking", "1"}}},
      {"gdpr from the settings, consent from the request",
       {true, "SETTINGS", false, false},
       {false, "REQUEST", false, false},
       true,
       {{"gdpr", "1"}, {"gdpr_consent", "REQUEST"}}},
  };
  for (const Case& c : cases) {
    // Each case starts from the saved settings, so one case's privacy does not leak into the next;
    // the destructor restores them at the end.
    AdSettings settings = previousSettings;
    settings.privacy = c.settings;
    AdSettings::setCurrent(settings);
    auto request = AdRequestPrivate::privateFor(AdRequest::request());
    request->setLocationWithDescription("Paris, France");
    request->setPrivacy(c.request);
    Dictionary p = request->parameters();
    EXPECT_EQ(p.contains("isu"), c.tracking) << c.name;
    EXPECT_EQ(p.contains("uloc"), c.tracking) << c.name;
    EXPECT_EQ(p.contains("session_id"), c.tracking) << c.name;
    // With tracking off the spam signals must be empty; with it on they may hold anything.
    EXPECT_EQ(request->spamSignals().empty() || c.tracking, true) << c.name;
    for (const char* key :
         {"gdpr", "gdpr_consent", "tag_for_child_directed_treatment", "limit_ad_tracking"}) {
      auto it = std::find_if(c.sent.begin(), c.sent.end(),
                             [&](const auto& kv) { return std::string_view(kv.first) == key; });
      if (it == c.sent.end()) {
        EXPECT_FALSE(p.contains(key)) << c.name << ": " << key;
      } else {
        EXPECT_EQ(p.get(key), Value(it->second)) << c.name << ": " << key;
      }
    }
    // A copy keeps the request's choices.
    auto copy = AdRequestPrivate::initWithRequest(*request);
    // A request built from this one keeps its privacy choices, checked through peekParameters.
    EXPECT_EQ(copy->peekParameters().contains("isu"), c.tracking) << c.name;
  }
}
