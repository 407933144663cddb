/*
 * Drives the registry store against an INI file in a fresh temporary folder, so the tests share no
 * data. Values go in through the store or through a key handle and are read back by either route,
 * while some tests also compare or prepare the raw file text. Key paths are split at backslashes,
 * and names are matched without regard to case but keep the spelling they were created with. The
 * last test opens several stores on one file at the same time.
 */
#include "platform/registry_store.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace velmora;
using velmora::testsupport::readFile;
using velmora::testsupport::TempDir;
using velmora::testsupport::writeFile;

namespace {
// Ends in a separator so that a product name can be appended directly; the handle test also passes
// it whole as a key path.
const char kProducts[] = "SOFTWARE\\Norvale Ltd Inc\\Products\\";
}

TEST(RegistryStore, ValuesRoundTripAndKeysAreCreatedWithTheirParents) {
  TempDir dir;
  RegistryStore reg(dir / "registry.ini");
  EXPECT_FALSE(reg.keyExists("SOFTWARE"));
  std::string key = std::string(kProducts) + "7E7B9783-99FB-4718-8524-987B7912EAF4";
  ASSERT_TRUE(reg.setString(key, "ExePath", "/opt/velmora/bin/velmora-update"));
  ASSERT_TRUE(reg.setDword(key, "Index", 3));
  EXPECT_TRUE(reg.keyExists("software"));
  EXPECT_TRUE(reg.keyExists("SOFTWARE\\Norvale Ltd Inc\\products"));
  EXPECT_EQ(reg.getString(key, "exepath"), "/opt/velmora/bin/velmora-update");
  EXPECT_EQ(reg.getDword(key, "INDEX"), 3u);
  // a value of the other type reads as missing
  EXPECT_EQ(reg.getDword(key, "ExePath"), std::nullopt);
  EXPECT_EQ(reg.getString(key, "Index"), std::nullopt);
  EXPECT_EQ(reg.getString(key, "Version"), std::nullopt);
  // replacing keeps one value of the name
  ASSERT_TRUE(reg.setDword(key, "Index", 0xFFFFFFFFu));
  EXPECT_EQ(reg.getDword(key, "Index"), 0xFFFFFFFFu);
  // The two are ExePath and Index: the second write of Index replaced the 3, and the failed lookup
  // of Version added nothing.
  EXPECT_EQ(reg.values(key).size(), 2u);
  // Pins the file format: each parent gets its own section ahead of its child, lines end in CR LF,
  // and a dword is eight lower-case hex digits. The section names keep the case used at creation,
  // although the lookups above used another.
  EXPECT_EQ(readFile(dir / "registry.ini"),
            "[SOFTWARE]\r\n[SOFTWARE\\Norvale Ltd Inc]\r\n[SOFTWARE\\Norvale Ltd Inc\\Products]\r\n"
            "[SOFTWARE\\Norvale Ltd Inc\\Products\\7E7B9783-99FB-4718-8524-987B7912EAF4]\r\n"
            "ExePath=sz:/opt/velmora/bin/velmora-update\r\nIndex=dword:ffffffff\r\n");
}

TEST(RegistryStore, AnyTextSurvivesAsNameOrValue) {
  TempDir dir;
  RegistryStore reg(dir / "registry.ini");
  // The entry with the NUL gives its length, 3 + 1 + 6 = 10, because a string built from the bare
  // literal would stop at the NUL. It sits at index 13, which the key check below relies on.
  const std::string texts[] = {
      "",  "plain", " lead and trail ", "a=b", "[x]", ";not comment", "#hash", "100%", "@", "line\r\nbreak",
      "\"quoted\"", "'single'", "Grüße 日本", std::string("nul\0inside", 10), "tab\tend\t",
  };
  for (const auto& t : texts) {
    ASSERT_TRUE(reg.setString("K", t, t)) << t;
    EXPECT_EQ(reg.getString("K", t), t) << t;
  }
  auto values = reg.values("K");
  // The full count also shows that the empty name and "@" stay two separate values, although a
  // bare "@" in the file stands for the empty name.
  ASSERT_EQ(values.size(), std::size(texts));
  for (size_t i = 0; i < values.size(); ++i) {
    // Values come back in the order they were first written, so they can be compared by index.
    EXPECT_EQ(values[i].name, texts[i]);
    EXPECT_EQ(values[i].text, texts[i]);
  }
  // key names are C strings in the registry: no NUL there
  size_t keyCount = 0;
  for (const auto& t : texts) {
    if (t.empty() || t.find('\0') != std::string::npos) continue;
    ASSERT_TRUE(reg.createKey("Keys\\" + t)) << t;
    ++keyCount;
  }
  // Index 13 is the text with the NUL inside; the refusal must leave no key behind, or the count
  // below would be one too high.
  EXPECT_FALSE(reg.createKey("Keys\\" + texts[13]));
  auto subs = reg.subkeys("Keys");
  EXPECT_EQ(subs.size(), keyCount);
  for (const auto& t : texts) {
    if (t.empty() || t.find('\0') != std::string::npos) continue;
    // Subkeys are returned sorted, not in creation order, so each name is searched for instead of
    // compared by position.
    EXPECT_NE(std::find(subs.begin(), subs.end(), t), subs.end()) << t;
  }
}

TEST(RegistryStore, EnumeratesSubkeysSortedAndDeletesWholeBranches) {
  TempDir dir;
  RegistryStore reg(dir / "registry.ini");
  ASSERT_TRUE(reg.createKey("Root\\beta\\deep\\deeper"));
  ASSERT_TRUE(reg.setString("Root\\Alpha", "v", "1"));
  ASSERT_TRUE(reg.createKey("Root\\gamma"));
  ASSERT_TRUE(reg.createKey("Rooted"));  // shares a prefix, not a parent
  // Only direct children are listed: deep and deeper lie below beta and do not appear, and Alpha
  // comes first although beta was created before it.
  EXPECT_EQ(reg.subkeys("root"), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // The empty path names the root, whose children are the top-level keys.
  EXPECT_EQ(reg.subkeys(""), (std::vector<std::string>{"Root", "Rooted"}));
  EXPECT_TRUE(reg.subkeys("Root\\gamma").empty());
  ASSERT_TRUE(reg.deleteKey("ROOT\\BETA"));
  EXPECT_FALSE(reg.keyExists("Root\\beta\\deep"));
  EXPECT_EQ(reg.subkeys("Root"), (std::vector<std::string>{"Alpha", "gamma"}));
  // The branch is already gone, so a second delete reports failure; the root itself cannot be
  // deleted at all.
  EXPECT_FALSE(reg.deleteKey("Root\\beta"));
  EXPECT_FALSE(reg.deleteKey(""));
  EXPECT_TRUE(reg.keyExists("Rooted"));
  // Value names ignore case too, so "V" removes "v" and the next delete finds nothing. The key
  // outlives its last value.
  ASSERT_TRUE(reg.deleteValue("Root\\Alpha", "V"));
  EXPECT_FALSE(reg.deleteValue("Root\\Alpha", "v"));
  EXPECT_TRUE(reg.values("Root\\Alpha").empty());
  EXPECT_TRUE(reg.keyExists("Root\\Alpha"));
}

TEST(RegistryStore, KeyHandles) {
  TempDir dir;
  RegistryStore reg(dir / "registry.ini");
  EXPECT_FALSE(reg.openKey("Software\\Vendor"));
  auto products = reg.createAndOpenKey(kProducts);
  ASSERT_TRUE(products);
  // Written through the store after the handle was opened, so the handle must see later changes.
  // The write through p1 further down checks the opposite direction.
  ASSERT_TRUE(reg.setString(std::string(kProducts) + "P1", "Version", "2.0.1"));
  auto p1 = products->openSubkey("p1");
  ASSERT_TRUE(p1);
  EXPECT_EQ(p1->getString("Version"), "2.0.1");
  EXPECT_TRUE(p1->setDword("Index", 2));
  EXPECT_EQ(reg.getDword(std::string(kProducts) + "P1", "Index"), 2u);
  EXPECT_EQ(products->subkeys(), std::vector<std::string>{"P1"});
  EXPECT_FALSE(products->openSubkey("P2"));
  EXPECT_FALSE(products->openSubkey("a\\b"));
}

TEST(RegistryStore, InvalidPathsAndNamesFail) {
  TempDir dir;
  RegistryStore reg(dir / "registry.ini");
  // One character more than 255; this length is refused both as a part of a key path and as a
  // value name.
  const std::string tooLong(256, 'x');
  EXPECT_FALSE(RegistryStore::validKeyPath("a\\\\b"));
  EXPECT_FALSE(RegistryStore::validKeyPath("a\\" + tooLong));
  // A separator at either end is ignored, whereas a doubled one in the middle leaves an empty part
  // and makes the path invalid.
  EXPECT_TRUE(RegistryStore::validKeyPath("\\a\\b\\"));
  EXPECT_FALSE(reg.setString("a\\\\b", "v", "x"));
  EXPECT_FALSE(reg.setString("a", tooLong, "x"));
  EXPECT_FALSE(reg.setString("", "v", "x"));  // the root holds no values
  EXPECT_FALSE(reg.createKey("a\\" + tooLong));
  // The refused calls must not touch the disk, and neither may opening the store: the file appears
  // only with a successful write.
  EXPECT_FALSE(std::filesystem::exists(dir / "registry.ini"));
}

TEST(RegistryStore, ReadsAHandWrittenFileAndSkipsWhatItDoesNotKnow) {
  TempDir dir;
  writeFile(dir / "registry.ini",
            "; products installed by hand\n"
            "[Software\\Norvale Ltd Inc\\Products\\A]\n"
            "ProductName = sz:Velmora Studio\n"
            "Version=sz:2.1.0\n"
            "Index=dword:2\n"
            "Odd=binary:00ff\n"
            "Bad=dword:xyz\n"
            "@=sz:default value\n");
  RegistryStore reg(dir / "registry.ini");
  // The file has no section for this key; it exists because a deeper key names it as a parent.
  EXPECT_TRUE(reg.keyExists("SOFTWARE\\Norvale Ltd Inc"));
  EXPECT_EQ(reg.subkeys("SOFTWARE\\Norvale Ltd Inc\\Products"), std::vector<std::string>{"A"});
  std::string a = "SOFTWARE\\Norvale Ltd Inc\\Products\\A";
  EXPECT_EQ(reg.getString(a, "ProductName"), "Velmora Studio");
  EXPECT_EQ(reg.getDword(a, "Index"), 2u);
  // The "@" line is read as the value with the empty name.
  EXPECT_EQ(reg.getString(a, ""), "default value");
  EXPECT_FALSE(reg.value(a, "Odd"));
  EXPECT_FALSE(reg.value(a, "Bad"));
  // Six values are in the file; Odd has an unknown type and Bad has no valid number, which leaves
  // ProductName, Version, Index and the unnamed one.
  EXPECT_EQ(reg.values(a).size(), 4u);
  // a change keeps the comment and the value we do not understand
  ASSERT_TRUE(reg.setString(a, "IconPath", "/x.png"));
  std::string text = readFile(dir / "registry.ini");
  EXPECT_NE(text.find("; products installed by hand"), std::string::npos);
  EXPECT_NE(text.find("Odd=binary:00ff"), std::string::npos);
}

TEST(RegistryStore, DefaultFileIsInTheDataFolder) {
  const char* old = std::getenv("VELMORA_DATA_DIR");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("VELMORA_DATA_DIR", "/srv/velmora-data", 1);
  EXPECT_EQ(RegistryStore::defaultPath(), std::filesystem::path("/srv/velmora-data/registry.ini"));
  // A variable that was absent is removed again, since setting it to an empty text would not be
  // the same state.
  if (old) setenv("VELMORA_DATA_DIR", saved.c_str(), 1); else unsetenv("VELMORA_DATA_DIR");
}

TEST(RegistryStore, ThreadsWritingAtOnceLoseNothing) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // each thread its own store object on the same file
      RegistryStore reg(dir / "registry.ini");
      // Each thread writes 15 values to a key of its own, yet all share the file. A store that
      // rewrote it from an outdated read would drop another thread's values, and the counts after
      // the join would fall short.
      for (int i = 0; i < 15; ++i) reg.setDword(testsupport::numbered("K\\T", t), testsupport::numbered("v", i), i);
    });
  for (auto& th : threads) th.join();
  // A new store opened after the join shows what reached the file, not what a writer held in
  // memory.
  RegistryStore reg(dir / "registry.ini");
  EXPECT_EQ(reg.subkeys("K").size(), 4u);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reg.values(testsupport::numbered("K\\T", t)).size(), 15u);
}
