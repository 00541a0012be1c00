/*
 * Checks UserDefaults, a key-value store saved as a property list file. Typed values come back
 * after synchronize and a reopen. Registered defaults fill in for missing keys and are never
 * saved, and synchronize writes only when something changed. A store that fails to parse is
 * renamed with a .corrupt- suffix and logged, a writer killed during a save leaves a readable
 * file, and the standard store lives under XDG_CONFIG_HOME and saves on the terminate
 * notification. Each test works inside its own TempDir.
 */
#include "platform/core/user_defaults.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/core/property_list.h"
#include "temp_dir.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

// Returns the entry names of dir, or none when it cannot be opened; used to look for .corrupt-
// files left behind.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> out;
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* n = g_dir_read_name(d)) out.emplace_back(n);
    g_dir_close(d);
  }
  return out;
}

// Collects every log line for its lifetime and puts the previous sink back when destroyed, so a
// test can count what UserDefaults logs.
struct CapturedLog {
  CapturedLog() {
    previous = setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~CapturedLog() { setLogSink(previous); }
  std::vector<std::string> lines;
  LogSink previous;
};

TEST(UserDefaults, TypedValuesSurviveAReopen) {
  TempDir tmp;
  // The store folder does not exist yet; the first synchronize has to create it.
  std::string path = tmp / "store/defaults.plist";  // the folder is made on the first save
  {
    auto d = UserDefaults::openAtPath(path);
    d->setString("hello <&>", "s");
    d->setInteger(-42, "i");
    // 2^53 is where doubles stop representing every integer, so an exact read-back needs the value
    // kept as an integer.
    d->setInteger(int64_t(1) << 53, "big");
    d->setDouble(10.2505, "r");
    d->setBool(true, "didShowOneTimeAlert");
    d->setDate(123456789.0, "expireDate");
    d->setObject(Value::data(std::string_view("a\0b", 3)), "bytes");
    // A decimal literal with no fraction comes back as Integer kind; 1.5 comes back readable as a
    // double.
    d->setObject(Value(*Decimal::fromLiteral("5")), "decimalInt");
    d->setObject(Value(*Decimal::fromLiteral("1.5")), "decimalReal");
    d->setObject(Dictionary{{"z", 1}, {"a", Array{"x", 2.5, false}}}, "ads_timing_shared");
    EXPECT_TRUE(d->synchronize());
  }
  auto d = UserDefaults::openAtPath(path);
  EXPECT_EQ(d->stringForKey("s"), "hello <&>");
  EXPECT_EQ(d->integerForKey("i"), -42);
  EXPECT_EQ(d->integerForKey("big"), int64_t(1) << 53);
  EXPECT_EQ(d->doubleForKey("r"), 10.2505);
  EXPECT_TRUE(d->boolForKey("didShowOneTimeAlert"));
  EXPECT_EQ(d->dateForKey("expireDate"), 123456789.0);
  EXPECT_EQ(d->dataForKey("bytes"), std::string("a\0b", 3));
  EXPECT_EQ(d->objectForKey("decimalInt").kind(), Value::Kind::Integer);
  EXPECT_EQ(d->doubleForKey("decimalReal"), 1.5);
  auto dict = d->dictionaryForKey("ads_timing_shared");
  ASSERT_TRUE(dict);
  // The order z, a shows that the dictionary keeps insertion order through the file.
  EXPECT_EQ(dict->keys(), (std::vector<std::string_view>{"z", "a"}));  // order kept
  EXPECT_EQ(Value(*dict), Value(Dictionary{{"z", 1}, {"a", Array{"x", 2.5, false}}}));

  // Reads of the wrong kind or of missing keys.
  EXPECT_EQ(d->stringForKey("i"), "-42");
  EXPECT_EQ(d->integerForKey("s"), 0);
  EXPECT_FALSE(d->dictionaryForKey("s"));
  EXPECT_FALSE(d->arrayForKey("ads_timing_shared"));
  EXPECT_FALSE(d->stringForKey("missing"));
  EXPECT_FALSE(d->boolForKey("missing"));
  EXPECT_TRUE(d->objectForKey("missing").isNull());
}

TEST(UserDefaults, RemovalRefusalAndRegisteredDefaults) {
  TempDir tmp;
  std::string path = tmp / "defaults.plist";
  auto d = UserDefaults::openAtPath(path);
  EXPECT_TRUE(d->synchronize());
  // With no changes, synchronize still reports success but creates no file.
  EXPECT_FALSE(fileExists(path));  // nothing changed, nothing written

  CapturedLog log;
  // A null inside an array and an Error object cannot be stored. Each setObject returns false,
  // logs one line and leaves the key unset.
  EXPECT_FALSE(d->setObject(Array{1, Value()}, "withNull"));
  EXPECT_FALSE(d->setObject(Value(ObjectPtr(Error::make("d", 1, "e"))), "object"));
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(d->objectForKey("withNull").isNull());

  // Registered values sit beneath stored ones: k reads "stored" until it is removed, then falls
  // back to "registered".
  d->registerDefaults(Dictionary{{"PreferredLanguages", Array{"fr"}}, {"k", "registered"}});
  d->setString("stored", "k");
  d->setString("gone soon", "g");
  EXPECT_EQ(d->stringForKey("k"), "stored");
  d->removeObjectForKey("k");
  d->setObject(Value(), "g");  // null removes too
  EXPECT_EQ(d->stringForKey("k"), "registered");
  EXPECT_FALSE(d->stringForKey("g"));
  EXPECT_TRUE(d->synchronize());
  auto reopened = UserDefaults::openAtPath(path);
  // The file holds neither the removed keys nor the registered ones, so the reopened store is
  // empty.
  EXPECT_TRUE(reopened->dictionaryRepresentation().empty());  // registered values are not saved
}

TEST(UserDefaults, StoringWhatIsAlreadyThereWritesNothing) {
  TempDir tmp;
  std::string path = tmp / "defaults.plist";
  auto d = UserDefaults::openAtPath(path);
  Dictionary timings{{"prl", Dictionary{{"start", 12.5}}}, {"n", Array{1, "x"}}};
  d->setInteger(1, "count");
  d->setObject(timings, "ads_timing_shared");
  d->setString("fr", "lang");
  ASSERT_TRUE(d->synchronize());
  // With the file gone, a write would show as its return.
  ASSERT_EQ(g_remove(path.c_str()), 0);
  d->setInteger(1, "count");
  // A copy equal to what is stored, so equality decides whether this counts as a change.
  d->setObject(Dictionary(timings), "ads_timing_shared");
  d->setString("fr", "lang");
  d->removeObjectForKey("never stored");
  EXPECT_TRUE(d->synchronize());
  // synchronize succeeded, yet the deleted file did not reappear, so none of the repeated sets or
  // the removal of an absent key counted as a change.
  EXPECT_FALSE(fileExists(path));

  // An equal number of another kind is a change: it reads back as stored.
  d->setDouble(1.0, "count");
  EXPECT_TRUE(d->synchronize());
  ASSERT_TRUE(fileExists(path));
  EXPECT_EQ(UserDefaults::openAtPath(path)->objectForKey("count").kind(), Value::Kind::Real);
}

TEST(UserDefaults, CorruptStoreIsMovedAsideAndLogged) {
  // The wall clock fixed at 1700000000 makes the suffix of the moved-aside file predictable.
  ScopedVirtualClock clock(1000.0, 1700000000.0);
  for (std::string bad :
       {std::string("<plist><dict><key>a</key>"), std::string("<plist><array/></plist>"),
        std::string("\x00\x01garbage", 9)}) {
    TempDir tmp;
    std::string path = tmp / "defaults.plist";
    ASSERT_EQ(writeFileAtomically(path, bad), nullptr);
    CapturedLog log;
    auto d = UserDefaults::openAtPath(path);
    EXPECT_TRUE(d->dictionaryRepresentation().empty());
    ASSERT_EQ(log.lines.size(), 1u);
    // The log line names the file moved aside, which keeps the bad bytes, and the store path stays
    // free until the fresh store's synchronize writes it.
    EXPECT_NE(log.lines[0].find("defaults.plist.corrupt-1700000000"), std::string::npos);
    EXPECT_EQ(readFile(path + ".corrupt-1700000000"), bad);  // kept for inspection
    EXPECT_FALSE(fileExists(path));
    d->setInteger(1, "fresh");
    EXPECT_TRUE(d->synchronize());
    EXPECT_EQ(UserDefaults::openAtPath(path)->integerForKey("fresh"), 1);
  }
}

TEST(UserDefaults, AKilledWriterNeverLeavesABrokenStore) {
  TempDir tmp;
  std::string path = tmp / "defaults.plist";
  // The 1 MiB payload makes every save large, which widens the window for the kill to land during
  // a write.
  std::string payload(1 << 20, 'p');
  {
    auto d = UserDefaults::openAtPath(path);
    d->setInteger(0, "generation");
    d->setString(payload, "payload");
    ASSERT_TRUE(d->synchronize());
  }
  std::string started = tmp / "started";
  // The child saves in an endless loop, rewriting the whole payload each generation, and ends only
  // by SIGKILL.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto d = UserDefaults::openAtPath(path);
    for (int64_t g = 1;; ++g) {
      d->setInteger(g, "generation");
      d->setString(payload, "payload");
      d->synchronize();
      // The started file tells the parent that generation 1 is on disk.
      if (g == 1) writeFileAtomically(started, "1");
    }
  }
  // Waits up to 1000 times 10 ms for the child's first save, then 30 ms more so a later save is
  // under way, and kills it.
  for (int i = 0; i < 1000 && !fileExists(started); ++i) g_usleep(10000);
  g_usleep(30000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Confirms that the child ended by the signal rather than by exiting.
  ASSERT_TRUE(WIFSIGNALED(status));

  // A temporary file from an interrupted save may be left; it is ignored.
  writeFileAtomically(tmp / ".defaults.plist.tmp-leftover", "<plist><dict><key>x");
  CapturedLog log;
  auto d = UserDefaults::openAtPath(path);
  EXPECT_TRUE(log.lines.empty());
  // Whichever generation was last complete, the store parses, holds at least generation 1 and the
  // full payload, and nothing was moved aside as corrupt.
  EXPECT_GE(d->integerForKey("generation"), 1);
  EXPECT_EQ(d->stringForKey("payload"), payload);
  for (const std::string& name : listDir(tmp.path())) {
    EXPECT_EQ(name.find(".corrupt-"), std::string::npos) << name;
  }
}

TEST(UserDefaults, StandardStoreLivesInTheConfigFolderAndSavesAtTerminate) {
  TempDir tmp;
  tmp.useForXdg();
  // With LANGUAGE empty, the language comes from LC_ALL: de_AT.UTF-8 appears as de-AT in
  // PreferredLanguages.
  setenv("LANGUAGE", "", 1);
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  UserDefaults& d = UserDefaults::standardUserDefaults();
  std::string expected = tmp / "config/org.flumora.Flumora/defaults.plist";
  // The path is built under the XDG_CONFIG_HOME that useForXdg set above.
  EXPECT_EQ(d.path(), expected);
  EXPECT_EQ(d.arrayForKey("PreferredLanguages"), (Array{"de-AT"}));
  d.setBool(true, "didShowOneTimeAlert");
  // setBool alone writes nothing. The file appears only when the terminate notification is posted
  // on the default center.
  EXPECT_FALSE(fileExists(expected));
  NotificationCenter::defaultCenter().postNotificationName(UIApplicationWillTerminateNotification);
  EXPECT_TRUE(UserDefaults::openAtPath(expected)->boolForKey("didShowOneTimeAlert"));
}

TEST(PropertyList, DictionaryFilesForStoreMetadata) {
  TempDir tmp;
  // readPropertyListDictionary gives a Dictionary only for a file whose root is a dictionary, and
  // none for an array root or a missing file. propertyListXml gives no text for a null Value.
  writeFileAtomically(tmp / "meta.plist", *propertyListXml(Dictionary{{"itemId", 42}}));
  writeFileAtomically(tmp / "array.plist", *propertyListXml(Array{1}));
  EXPECT_EQ(readPropertyListDictionary(tmp / "meta.plist"), (Dictionary{{"itemId", 42}}));
  EXPECT_FALSE(readPropertyListDictionary(tmp / "array.plist"));
  EXPECT_FALSE(readPropertyListDictionary(tmp / "missing.plist"));
  EXPECT_FALSE(propertyListXml(Value()));
}

}  // namespace
