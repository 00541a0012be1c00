/*
 * Checks how AdCachedFile maps a source URL to a file under the caches folder, and how it reads
 * that file back. HttpDateFormatter is tested on both directions of its zone-less date text.
 * folderNameForHost turns any host into one safe folder name, and hashURLText names the file
 * inside that folder. The last test writes the cache file by hand under a temporary XDG tree, then
 * drives hasContent, content, fileModificationDate, description and invalidate against it.
 */
#include "ads/foundation/ad_cached_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "../../platform/core/temp_dir.h"
#include "platform/core/files.h"

using namespace flumora;
using flumora::testing::TempDir;

namespace {

TEST(HttpDateFormatter, WritesWithoutZoneAndReadsBack) {
  HttpDateFormatter f = AdCachedFile::formatterForHTTPDate();
  EXPECT_EQ(f.stringFromDate(784887151), "Tue, 15 Nov 1994 08:12:31");
  // The fractional part is dropped, not rounded: 784887151.9 formats the same as 784887151.
  EXPECT_EQ(f.stringFromDate(784887151.9), "Tue, 15 Nov 1994 08:12:31");  // whole seconds
  EXPECT_EQ(f.stringFromDate(0), "Thu, 01 Jan 1970 00:00:00");
  EXPECT_EQ(f.stringFromDate(951782400), "Tue, 29 Feb 2000 00:00:00");

  struct Case {
    std::string_view text;
    std::optional<double> date;
  } cases[] = {
      {"Tue, 15 Nov 1994 08:12:31", 784887151},
      {"Tue, 15 Nov 1994 08:12:31 ", 784887151},  // a Last-Modified value cut before "GMT"
      {"tue, 15 nov 1994 08:12:31", 784887151},
      {"Tue, 5 Nov 1994 8:2:1", 784022521},
      {"Tue, 29 Feb 2000 00:00:00", 951782400},
      {"Tue, 15 Nov 1994 08:12:31 GMT", std::nullopt},  // a zone name is not the format
      {"Tue, 15 Nov 1994 08:12:31 +0000", std::nullopt},
      {"Tuesday, 15-Nov-94 08:12:31", std::nullopt},
      {"Tue, 31 Nov 1994 08:12:31", std::nullopt},
      {"Tue, 29 Feb 1900 00:00:00", std::nullopt},
      {"Tue, 15 Nov 1994 24:00:00", std::nullopt},
      {"Tue, 15 Foo 1994 08:12:31", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(f.dateFromString(c.text), c.date) << c.text;
}

// Each host becomes exactly one path component. Bytes other than letters, digits, '.', '-' and '_'
// become '_', as in "::1" to "__1". Names that are empty or made only of one or two dots get a
// leading '_'.
TEST(AdCachedFile, HostFolderNamesStayInsideTheCachesFolder) {
  struct Case {
    std::string_view host, folder;
  } cases[] = {
      {"ads.example.com", "ads.example.com"},
      {"127.0.0.1", "127.0.0.1"},
      {"", "_"},
      {".", "_."},
      {"..", "_.."},
      {"...", "..."},  // a plain name, not a step up
      {"a/../b", "a_.._b"},
      {"::1", "__1"},
      {std::string_view("a\0b\n\x7f\xC3\xA9", 7), "a_b____"},
      {"x%2F..", "x_2F.."},
      {"Upper_Case", "Upper_Case"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdCachedFile::folderNameForHost(c.host), c.folder);
}

// The expected file path is the caches folder, then the host's folder name, then the URL hash in
// lower-case hex with no zero padding.
TEST(AdCachedFile, FilePathIsHostFolderAndStableHash) {
  TempDir dir;
  dir.useForXdg();
  // FNV-1a reference values.
  EXPECT_EQ(AdCachedFile::hashURLText(""), 0x811c9dc5u);
  EXPECT_EQ(AdCachedFile::hashURLText("a"), 0xe40c292cu);
  EXPECT_EQ(AdCachedFile::hashURLText("foobar"), 0xbf9cf968u);

  std::string caches = *cachesDirectory();
  AdCachedFile a(nullptr, *Url::fromString("http://ads.example.com/ads/sdk.js"));
  AdCachedFile b(nullptr, *Url::fromString("http://ads.example.com/ads/other.js"));
  char name[16];
  std::snprintf(name, sizeof name, "/%x",
                AdCachedFile::hashURLText(a.sourceURL().absoluteString()));
  EXPECT_EQ(a.filePath(), caches + "/ads.example.com" + name);
  ASSERT_TRUE(b.filePath());
  EXPECT_NE(a.filePath(), b.filePath());
  // Two URLs on one host differ only in the file name; their parent folders are equal.
  EXPECT_EQ(a.filePath()->substr(0, a.filePath()->rfind('/')),
            b.filePath()->substr(0, b.filePath()->rfind('/')));

  // Hosts that try to climb out (escaped ones are decoded by the URL) land in a folder of their own
  // under the caches folder.
  struct Case {
    std::string_view url, folder;
  } cases[] = {{"http://../x", "_.."},
               {"http://./x", "_."},
               {"http:///x", "_"},
               {"file:///etc/passwd", "_"},
               {"http://%2e%2e/x", "_.."}};
  for (const auto& [text, folder] : cases) {
    auto file = AdCachedFile::initWithDelegate(nullptr, text);
    ASSERT_TRUE(file) << text;
    ASSERT_TRUE(file->filePath()) << text;
    std::string path = *file->filePath();
    // A standardized path that is unchanged shows it has no "." or ".." components left to climb
    // with.
    EXPECT_EQ(standardizePath(path), path) << text;
    EXPECT_EQ(path.rfind(caches + "/", 0), 0u) << path;
    // The first '/' after the caches prefix is also the last one, so the file sits exactly one
    // folder below the caches folder.
    EXPECT_EQ(path.find('/', caches.size() + 1), path.rfind('/')) << path;  // one folder deep
    EXPECT_EQ(path.substr(caches.size() + 1, folder.size() + 1), std::string(folder) + "/");
  }
  // Text that does not parse as a URL gives no object at all.
  EXPECT_FALSE(AdCachedFile::initWithDelegate(nullptr, "not a url"));
}

TEST(AdCachedFile, ContentHasContentAndDescription) {
  TempDir dir;
  dir.useForXdg();
  auto file = AdCachedFile::initWithDelegate(nullptr, "http://h.test/a?b=1");
  EXPECT_FALSE(file->hasContent());
  EXPECT_EQ(file->content(), std::nullopt);
  EXPECT_EQ(file->fileModificationDate(), std::nullopt);
  std::string path = *file->filePath();
  // createDirectories and the file helpers below return a falsy value on success, hence
  // ASSERT_FALSE.
  ASSERT_FALSE(createDirectories(path.substr(0, path.rfind('/'))));

  // The length 20 is passed so the embedded NUL byte and the bytes after it are written too.
  ASSERT_FALSE(writeFileAtomically(path, std::string("text \xC3\xA9 and a \0 byte", 20)));
  EXPECT_TRUE(file->hasContent());
  EXPECT_EQ(file->content(), std::string("text \xC3\xA9 and a \0 byte", 20));
  ASSERT_FALSE(setFileTimes(path, 784887151, 784887151));
  // The modification time set on the file comes back as text in the same zone-less format that the
  // formatter test checks.
  EXPECT_EQ(file->fileModificationDate(), "Tue, 15 Nov 1994 08:12:31");

  ASSERT_FALSE(writeFileAtomically(path, "bad \xC3("));
  EXPECT_TRUE(file->hasContent());
  // The file still counts as content, but bytes that are not valid UTF-8 give no text.
  EXPECT_EQ(file->content(), std::nullopt);  // not UTF-8

  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(file.get()));
  // HTTP code 0 because nothing was fetched. The address part comes from "%p" of the same object,
  // so the test does not depend on pointer formatting.
  EXPECT_EQ(file->description(), "<AdCachedFile: " + std::string(address) +
                                     "> HTTP code: 0\n\turl: http://h.test/a?b=1\n\tfile: " + path);

  // invalidate deletes the file on disk, not just the object's view of it.
  file->invalidate();
  EXPECT_FALSE(file->hasContent());
  EXPECT_FALSE(fileExists(path));
}

}  // namespace
