/*
 * Tests Bundle against a directory tree that SetUp writes under a fresh temporary root for each
 * test. The tree holds Game.app with an XML Info.plist, language folders, strings tables, plain
 * resources and a nested bundle, and Game.app is made the main bundle. Preferred languages come
 * from the AppleLanguages key of the UserDefaults global domain, which setLanguages replaces.
 * SetUp saves that domain and TearDown restores it and deletes the tree. Lookups are checked by
 * reading the returned file, whose contents tell which folder it came from.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

using namespace ns;

namespace {

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/bundle-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    Sandbox::configure(root + "/container", root + "/device");
    UserDefaults::resetStandardUserDefaults();
    // Saved after the reset because setLanguages overwrites the whole global domain; TearDown puts
    // this copy back.
    savedGlobal = UserDefaults::globalDomain();
    app = root + "/Game.app";
    writePlist(app + "/Info.plist",
               Dictionary{{kCFBundleIdentifierKey, "com.example.game"},
                          {kCFBundleVersionKey, "42"},
                          {"CFBundleDisplayName", "Game"},
                          {kCFBundleDevelopmentRegionKey, "en"}},
               NSPropertyListXMLFormat_v1_0);
    // Each language folder gets a which.txt holding the folder's own name, so reading the file a
    // lookup returns shows which folder was chosen.
    for (auto loc : {"en", "zh-Hans", "zh-Hant", "Base"}) {
      write(app + "/" + loc + ".lproj/which.txt", loc);
    }
    write(app + "/en.lproj/Localizable.strings", "\"hello\" = \"Hello\";\n\"only.en\" = \"English only\";");
    write(app + "/zh-Hans.lproj/Localizable.strings", "\"hello\" = \"你好\";");
    write(app + "/zh-Hant.lproj/Localizable.strings", "\"hello\" = \"妳好\";");
    write(app + "/zh-Hans.lproj/SLocalizable.strings", "\"retry\" = \"重试\";");
    write(app + "/en.lproj/InfoPlist.strings", "\"CFBundleDisplayName\" = \"Game (en)\";");
    write(app + "/Base.lproj/Main.layout", "base");
    write(app + "/en.lproj/only-en.txt", "en");
    // global.txt exists both unlocalised and in zh-Hans, so a test can show which of the two wins.
    write(app + "/global.txt", "global");
    write(app + "/zh-Hans.lproj/global.txt", "localized");
    // b.cer is written before a.cer; the tests expect a.cer, the name that sorts first.
    write(app + "/b.cer", "B");
    write(app + "/a.cer", "A");
    write(app + "/notes.txt", "n");
    write(app + "/SResources.bundle/sdkParams.json", "{}");
    write(app + "/SResources.bundle/images/info.png", "png");
    write(app + "/SResources.bundle/en.lproj/Localizable.strings", "\"hello\" = \"Hello from resources\";");
    Bundle::setMainBundlePath(app);
  }
  void TearDown() override {
    UserDefaults::setGlobalDomain(savedGlobal);
    UserDefaults::resetStandardUserDefaults();
    std::filesystem::remove_all(root);
  }

  // ASSERT inside this helper only returns from the helper on failure, so the calling test goes on
  // running with the file missing.
  static void write(const std::string& path, const std::string& text) {
    FileManager::defaultManager()->createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    ASSERT_TRUE(FileManager::writeAtomically(path, Bytes(text.begin(), text.end())));
  }
  static void writePlist(const std::string& path, const Dictionary& d, NSPropertyListFormat format) {
    FileManager::defaultManager()->createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    ASSERT_TRUE(PropertyListSerialization::writeToFile(Value(d), path, true, format));
  }
  // Replaces the entire global domain with a dictionary holding only AppleLanguages.
  static void setLanguages(std::vector<std::string> langs) {
    Array a;
    for (auto& l : langs) a.addObject(Value(l));
    UserDefaults::setGlobalDomain(Dictionary{{"AppleLanguages", a}});
  }
  std::string read(const std::optional<std::string>& path) {
    if (!path) return "<none>";
    auto b = FileManager::defaultManager()->contentsAtPath(*path);
    return b ? std::string(b->begin(), b->end()) : "<unreadable>";
  }

  std::string root, app;
  Dictionary savedGlobal;
};

TEST_F(BundleTest, ReadsInfoPlistInEitherForm) {
  auto main = Bundle::mainBundle();
  EXPECT_EQ(main->bundlePath(), app);
  EXPECT_EQ(main->bundleIdentifier(), "com.example.game");
  // infoDictionary gives the raw Info.plist value, while objectForInfoDictionaryKey below applies
  // the InfoPlist.strings of the chosen language.
  EXPECT_EQ(main->infoDictionary()[kCFBundleVersionKey].str(), "42");
  setLanguages({"en"});
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleDisplayName").str(), "Game (en)");
  // No InfoPlist.strings in zh-Hans: the development language's table still applies.
  setLanguages({"zh-Hans-CN"});
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleDisplayName").str(), "Game (en)");
  EXPECT_EQ(main->objectForInfoDictionaryKey(kCFBundleVersionKey).str(), "42");

  std::string other = root + "/Binary.app";
  writePlist(other + "/Info.plist", Dictionary{{kCFBundleIdentifierKey, "com.example.binary"}},
             NSPropertyListBinaryFormat_v1_0);
  // Game.app's plist is XML; this bundle's is binary, so both serialized forms are read.
  auto b = Bundle::bundleWithPath(other);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.example.binary");

  // A bundle without Info.plist, or with a damaged one, still works and has no identifier.
  write(root + "/Broken.app/Info.plist", "<plist><dict><key>x</key>");
  auto broken = Bundle::bundleWithPath(root + "/Broken.app");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->bundleIdentifier(), "");
  EXPECT_TRUE(broken->infoDictionary().empty());
}

TEST_F(BundleTest, FindsResourcesByNameTypeAndDirectory) {
  auto main = Bundle::mainBundle();
  setLanguages({"en"});
  EXPECT_EQ(read(main->pathForResource("notes", "txt")), "n");
  // The name may carry the extension with an empty type, and the type may start with a dot; both
  // find notes.txt.
  EXPECT_EQ(read(main->pathForResource("notes.txt", "")), "n");
  EXPECT_EQ(read(main->pathForResource("notes", ".txt")), "n");
  EXPECT_FALSE(main->pathForResource("missing", "txt"));
  EXPECT_FALSE(main->pathForResource("", ""));
  // An empty name with a type returns a.cer, the first file of that type by name.
  EXPECT_EQ(read(main->pathForResource("", "cer")), "A");  // first of the type by name

  // Nested bundle, then a resource inside its sub-directory.
  auto nestedPath = main->pathForResource("SResources", "bundle");
  ASSERT_TRUE(nestedPath);
  auto nested = Bundle::bundleWithPath(*nestedPath);
  ASSERT_TRUE(nested);
  // Asking twice for the same path yields the same pointer.
  EXPECT_EQ(nested, Bundle::bundleWithPath(*nestedPath));  // one instance per path
  EXPECT_EQ(read(nested->pathForResource("sdkParams", "json")), "{}");
  EXPECT_EQ(read(nested->pathForResource("info", "png", "images")), "png");
  // The main bundle also accepts a sub-path inside the name.
  EXPECT_EQ(read(main->pathForResource("SResources.bundle/images/info", "png")), "png");
  EXPECT_EQ(nested->localizedStringForKey("hello"), "Hello from resources");
  // A path that does not exist and a path to a plain file both give no bundle.
  EXPECT_FALSE(Bundle::bundleWithPath(root + "/nowhere"));
  EXPECT_FALSE(Bundle::bundleWithPath(app + "/notes.txt"));

  auto url = main->URLForResource("SResources", "bundle");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path(), *nestedPath);

  // "." names the bundle's own top folder; the result lists both certificates in name order.
  std::vector<std::string> certs = main->pathsForResourcesOfType("cer", ".");
  EXPECT_EQ(certs, (std::vector<std::string>{app + "/a.cer", app + "/b.cer"}));
}

TEST_F(BundleTest, LanguageFoldersFollowThePreferredLanguages) {
  auto main = Bundle::mainBundle();
  struct Case {
    std::vector<std::string> languages;
    const char* folder;
  };
  // zh-HK maps to zh-Hant and zh-CN to zh-Hans. A later preference that matches a folder, as with
  // "fr" followed by "zh-Hant", beats the development language. With no match at all, the
  // development region "en" from Info.plist is used.
  std::vector<Case> cases = {
      {{"zh-Hans-CN", "en"}, "zh-Hans"}, {{"zh-Hant-TW"}, "zh-Hant"}, {{"zh-HK"}, "zh-Hant"},
      {{"zh-CN"}, "zh-Hans"},            {{"en-GB", "zh-Hans"}, "en"}, {{"fr", "zh-Hant"}, "zh-Hant"},
      {{"fr"}, "en"},                    {{"ja", "de"}, "en"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.languages.front());
    setLanguages(c.languages);
    EXPECT_EQ(read(main->pathForResource("which", "txt")), c.folder);
    EXPECT_EQ(main->preferredLocalizations().front(), c.folder);
  }
  setLanguages({"zh-Hans-CN"});
  // Unlocalised resources come first; a file only in Base or the development language is found.
  EXPECT_EQ(read(main->pathForResource("global", "txt")), "global");
  EXPECT_EQ(read(main->pathForResource("Main", "layout")), "base");
  EXPECT_EQ(read(main->pathForResource("only-en", "txt")), "en");
  // An explicit localization looks only there (after the unlocalised resources).
  EXPECT_EQ(read(main->pathForResource("which", "txt", "", "zh-Hant")), "zh-Hant");
  EXPECT_FALSE(main->pathForResource("only-en", "txt", "", "zh-Hant"));
  // Lists every lproj folder name, Base included, in name order.
  EXPECT_EQ(main->localizations(), (std::vector<std::string>{"Base", "en", "zh-Hans", "zh-Hant"}));
}

TEST_F(BundleTest, LocalizedStringsFallBackToTheValueOrTheKey) {
  auto main = Bundle::mainBundle();
  setLanguages({"zh-Hans-CN", "en"});
  EXPECT_EQ(main->localizedStringForKey("hello"), "你好");
  EXPECT_EQ(main->localizedStringForKey("hello", "", "Localizable"), "你好");
  EXPECT_EQ(main->localizedStringForKey("retry", "", "SLocalizable"), "重试");
  // The chosen language's table has no such key: no mixing in another language's text.
  EXPECT_EQ(main->localizedStringForKey("only.en"), "only.en");
  EXPECT_EQ(main->localizedStringForKey("only.en", "fallback"), "fallback");
  // A table that does not exist gives the key back, as a missing key does.
  EXPECT_EQ(main->localizedStringForKey("Unknown", "", "SDPNetworking"), "Unknown");
  setLanguages({"en"});
  EXPECT_EQ(main->localizedStringForKey("hello"), "Hello");
  EXPECT_EQ(main->localizedStringForKey("only.en"), "English only");
  // No SLocalizable in English: the key comes back.
  EXPECT_EQ(main->localizedStringForKey("retry", "", "SLocalizable"), "retry");

  // A language folder opened as a bundle of its own, as the SDKs do.
  auto lproj = Bundle::bundleWithPath(*main->pathForResource("zh-Hant", "lproj"));
  ASSERT_TRUE(lproj);
  EXPECT_EQ(lproj->localizedStringForKey("hello"), "妳好");

  // A damaged table behaves as an empty one.
  write(app + "/en.lproj/Broken.strings", "\"a\" = ");
  // The table written just above is cut off after "=", so parse fails on it; the lookup treats it
  // as empty and returns the key.
  EXPECT_EQ(main->localizedStringForKey("a", "", "Broken"), "a");
}

TEST(BundleLocalizations, ChoiceRuleTable) {
  struct Case {
    std::vector<std::string> available, preferences;
    std::string fallback;
    std::vector<std::string> expected;
  };
  // When several names match, such as zh-Hans-CN, zh_CN and zh-Hans, all are returned with the
  // most specific first, and the underscore form matches like the dash form. Full names such as
  // English and Japanese match language codes. If nothing matches and the fallback is absent, the
  // first available name is taken. Base is never chosen.
  std::vector<Case> cases = {
      {{"en", "zh-Hans", "zh-Hant"}, {"zh-Hans-CN", "en"}, "en", {"zh-Hans"}},
      {{"en", "zh-Hans", "zh-Hans-CN", "zh_CN"}, {"zh-Hans-CN"}, "en", {"zh-Hans-CN", "zh_CN", "zh-Hans"}},
      {{"English", "Japanese"}, {"ja-JP"}, "en", {"Japanese"}},
      {{"English", "Japanese"}, {"ko"}, "en", {"English"}},
      {{"de", "fr"}, {"ko"}, "en", {"de"}},
      {{"en", "en-GB"}, {"en-AU"}, "en", {"en", "en-GB"}},
      {{}, {"en"}, "en", {}},
      {{"Base", "en"}, {"fr"}, "en", {"en"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.preferences.front());
    EXPECT_EQ(Bundle::preferredLocalizationsFromArray(c.available, c.preferences, c.fallback), c.expected);
  }
}

}  // namespace
