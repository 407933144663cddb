/*
 * Checks how CIniConfig keeps its settings on disk: a 1024-byte header with two digests, then an
 * encrypted protobuf message of sections and items. Tests either write through the store and
 * examine the bytes, or lay out a file with Header and Wrap and let the store read it. SetValue
 * changes the store in memory and, when its last argument is true, writes the file along with a
 * private shadow copy; reading checks the digests and falls back on that shadow. A new Store() is
 * made wherever a value has to come from disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "hostcore/atomic_file.h"
#include "hostcore/digest.h"
#include "hostcore/ini_config.h"
#include "platform/folders.h"
#include "schemas/velschemas.h"

using namespace hostcore;
using NS_IniConfig::CIniConfig;

namespace {

class IniStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("inistore");
    // The subfolder is not created here, so a store's first save has to make it.
    file_ = (dir_ / "Velmora Watch" / "VelmoraWatch.dat").string();
    shadow_ = dir_ / "shadow";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call gives a store with empty memory but the same keys and shadow folder, so a second one
  // sees just what the first has written.
  std::unique_ptr<CIniConfig> Store() {
    auto s = std::make_unique<CIniConfig>(aes_, settings_, shadow_);
    s->setSaveRetryPause(std::chrono::milliseconds(1));
    return s;
  }
  std::string Bytes(const std::string& f) {
    std::string s;
    ReadWholeFile(f, s, 1 << 24);
    return s;
  }
  void Put(const std::string& f, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(f).parent_path());
    // Replaces the whole file, in binary mode so that no byte is changed on the way.
    std::ofstream(f, std::ios::binary) << bytes;
  }

  // A store file laid out by hand, as another writer of the shared file
  // would: header, plaintext digest, AES data of the Base64 text.
  static std::string Header(const Md5& body) {
    // Starts as zeros, so whatever is not set below stays zero; RoundTripAndLayout checks that for
    // bytes 280 to 1007.
    std::string h(1024, '\0');
    h.replace(0, sizeof INI_STORE_HEADER_TEXT - 1, INI_STORE_HEADER_TEXT);
    Md5 one = ComputeMd5("\x01", 1);
    h.replace(256, 16, reinterpret_cast<const char*>(one.data()), 16);
    // The length 8 is given because the text contains zero bytes, at which it would otherwise end.
    h.replace(272, 8, std::string("\x01\0\0\0\x01\x01\0\0", 8));
    // The body digest fills the last 16 bytes, 1008 to 1023; the encrypted data begins right after
    // it at 1024.
    h.replace(1008, 16, reinterpret_cast<const char*>(body.data()), 16);
    return h;
  }
  std::string Wrap(const std::string& plain) const {
    // The digest is taken over the plain text, not the encrypted bytes, so it can be checked only
    // after decrypting. The four selectors must be given in the same order as in Unwrap.
    return Header(ComputeMd5(plain)) + aes_.Encrypt(settings_.storeSelectorA, settings_.storeSelectorB,
                                                    settings_.storeSelectorC, settings_.storeSelectorD, plain);
  }
  // The plaintext of a store file, after checking its body digest.
  std::string Unwrap(const std::string& bytes) const {
    EXPECT_GT(bytes.size(), 1024u);
    // EXPECT_GT reports but does not stop, and substr would throw on a file shorter than the
    // header.
    if (bytes.size() <= 1024) return {};
    std::string plain = aes_.Decrypt(settings_.storeSelectorA, settings_.storeSelectorB, settings_.storeSelectorC,
                                     settings_.storeSelectorD, std::string_view(bytes).substr(1024));
    Md5 d = ComputeMd5(plain);
    EXPECT_EQ(bytes.compare(1008, 16, reinterpret_cast<const char*>(d.data()), 16), 0);
    return plain;
  }
  // protoc with the schema folder `protoDir`, reading `input` on stdin.
  std::string Protoc(const std::filesystem::path& protoDir, const std::string& args, const std::string& input) {
    // The same two files serve every call; the output is read into memory before the next call
    // overwrites it.
    auto in = dir_ / "protoc.in", out = dir_ / "protoc.out";
    std::ofstream(in, std::ios::binary) << input;
    std::string cmd = "protoc -I '" + protoDir.string() + "' " + args + " < '" + in.string() + "' > '" +
                      out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return Bytes(out.string());
  }

  std::filesystem::path dir_, shadow_;
  std::string file_;
  SecuritySettings settings_;
  CAesUtil aes_{settings_};
};

TEST_F(IniStoreTest, RoundTripAndLayout) {
  {
    auto s = Store();
    EXPECT_TRUE(s->SetValue(file_, "CommonDatabaseSvc", "SOAPURL", "http://127.0.0.1:9092/", false));
    EXPECT_TRUE(s->SetValue(file_, "CommonDatabaseSvc", "UserName", "fleet", false));
    EXPECT_TRUE(s->SetValue(file_, "Security", "HTTPS", "1", true));
  }
  std::string bytes = Bytes(file_);
  ASSERT_GT(bytes.size(), 1024u);
  EXPECT_EQ(bytes.compare(0, sizeof INI_STORE_HEADER_TEXT - 1, INI_STORE_HEADER_TEXT), 0);
  Md5 one = ComputeMd5("\x01", 1);
  EXPECT_EQ(bytes.compare(256, 16, reinterpret_cast<const char*>(one.data()), 16), 0);
  EXPECT_EQ(bytes.substr(272, 8), std::string("\x01\0\0\0\x01\x01\0\0", 8));
  // 280 + 728 = 1008: everything between the eight fixed bytes and the body digest.
  EXPECT_EQ(bytes.substr(280, 728), std::string(728, '\0'));
  struct stat st{};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto s = Store();
  std::string v;
  EXPECT_TRUE(s->GetValue(file_, "CommonDatabaseSvc", "SOAPURL", v));
  EXPECT_EQ(v, "http://127.0.0.1:9092/");
  EXPECT_TRUE(s->GetValue(file_, "Security", "HTTPS", v));
  EXPECT_EQ(v, "1");
  EXPECT_FALSE(s->GetValue(file_, "security", "HTTPS", v));  // names are exact
  int n = 7;
  // A missing key returns false and hands out the default, replacing the 7 that n held before.
  EXPECT_FALSE(IniConfig_GetInt(*s, file_, "Security", "Missing", n, 42));
  EXPECT_EQ(n, 42);
  s->SetValue(file_, "Security", "Bad", "abc", false);
  // A key that exists but is no number counts as found: the result is true with 0, and the default
  // 42 is not used.
  EXPECT_TRUE(IniConfig_GetInt(*s, file_, "Security", "Bad", n, 42));
  EXPECT_EQ(n, 0);
  // An empty value is refused, and the key does not come into being.
  EXPECT_FALSE(s->SetValue(file_, "Security", "Empty", "", true));
  EXPECT_FALSE(s->GetValue(file_, "Security", "Empty", v));
}

// Flips one bit in each area of a good file to show which areas are checked on reading and which
// are ignored.
TEST_F(IniStoreTest, TamperingTable) {
  {
    auto s = Store();
    s->SetValue(file_, "A", "k", "v", true);
  }
  std::string good = Bytes(file_);
  std::filesystem::remove_all(shadow_);  // no shadow: a refused file reads empty
  // The last offset is counted from the end, so it lies in the encrypted data however long that
  // is; 1010 lies in the body digest at 1008 to 1023.
  struct Case {
    const char* what;
    size_t offset;
    bool readable;
  } cases[] = {
      {"header text", 3, true},
      {"reserved area", 500, true},
      {"header digest", 256, false},
      {"u32 at 276", 276, true},
      {"body digest", 1010, false},
      {"cipher text", good.size() - 3, false},
  };
  for (const auto& c : cases) {
    // Each case starts from the good bytes, so damage does not add up.
    std::string bad = good;
    bad[c.offset] ^= 0x40;
    Put(file_, bad);
    // Nothing in the loop saves a value, so no new shadow appears that could rescue a later case.
    auto s = Store();
    std::string v;
    EXPECT_EQ(s->GetValue(file_, "A", "k", v), c.readable) << c.what;
  }
  // The u32 at 272 set to 0x0101 changes what the header digest covers.
  std::string bad = good;
  bad[273] = 1;
  Put(file_, bad);
  std::string v;
  EXPECT_FALSE(Store()->GetValue(file_, "A", "k", v));
}

TEST_F(IniStoreTest, EmptyStoreOf1024Bytes) {
  NS_IniConfig::IniFileHeader rec;
  auto s = Store();
  // Without sections there is nothing to encrypt: the file is the header alone, and loading must
  // accept that as an empty store and not as a cut-off one.
  ASSERT_TRUE(s->Save(file_, rec));
  EXPECT_EQ(Bytes(file_).size(), 1024u);
  EXPECT_TRUE(s->Load(file_, rec));
  EXPECT_EQ(rec.config.section_size(), 0);
}

TEST_F(IniStoreTest, DamagedFileIsRestoredFromPrivateShadow) {
  {
    auto s = Store();
    s->SetValue(file_, "A", "k", "v", true);
  }
  auto shadowPath = Store()->GetShadowPath(file_);
  ASSERT_TRUE(shadowPath);
  // The shadow's name is the MD5 of the file name without its folder, in lower-case hex, with the
  // file's own extension.
  EXPECT_EQ(shadowPath->filename().string(),
            [] { Md5 d = ComputeMd5("VelmoraWatch.dat"); return ToLowerHex(d.data(), 16); }() + ".dat");
  ASSERT_TRUE(std::filesystem::exists(*shadowPath));
  struct stat st{};
  stat(shadow_.c_str(), &st);
  // Only the owner may enter the shadow folder; the last part of the test shows that this is a
  // condition for using it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string good = Bytes(file_);
  std::string bad = good;
  // Byte 1012 is in the body digest, so the decrypted text no longer matches it.
  bad[1012] ^= 1;
  Put(file_, bad);
  std::string v;
  EXPECT_TRUE(Store()->GetValue(file_, "A", "k", v));
  // Reading repairs the file itself and does not merely return the value from the shadow.
  EXPECT_EQ(Bytes(file_), good);

  // A shadow folder others may write is not trusted.
  Put(file_, bad);
  chmod(shadow_.c_str(), 0777);
  EXPECT_FALSE(Store()->GetValue(file_, "A", "k", v));
  // Without a usable shadow the damaged file is left as it was, not replaced by an empty store.
  EXPECT_EQ(Bytes(file_), bad);
}

TEST_F(IniStoreTest, FileWithoutExtensionHasNoShadow) {
  std::string plain = (dir_ / "noext").string();
  auto s = Store();
  // The shadow's name needs the extension, so there is none for this file; saving and reading must
  // work all the same.
  EXPECT_FALSE(s->GetShadowPath(plain));
  EXPECT_TRUE(s->SetValue(plain, "S", "k", "v", true));
  std::string v;
  EXPECT_TRUE(Store()->GetValue(plain, "S", "k", v));
}

// A store written by the earlier writer of this host: the 24 bytes of its
// header that are not fixed (the plaintext digest) and its AES data, made
// with the default key settings and the clock at 1700000000.
TEST_F(IniStoreTest, EarlierWritersFileReadsAndIsWrittenAgainTheSame) {
  auto unhex = [](std::string_view hex) {
    std::string out;
    // Takes two digits at a time; a single digit left over at the end would be ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
  };
  std::string digest = unhex("7df8ecc60d40cc176f6b8fef13d8b7bd");
  Md5 body;
  std::memcpy(body.data(), digest.data(), 16);
  std::string golden = Header(body) + unhex(
      "001d908c7637618bb0a8af0c8be5cd416019a4bc6bc9f9b1325714913561b17059c36c58d92d1dd8041fce8f4461f3e8"
      "1929b6bcb6f241403e0479c9f709adcc5f960df9a9bf778fea893e7848ec43f8410329b6872eb3f814c9fbcd41bb4e89"
      "25eaba09ad4f2675b1dd4844ff16aaebbf3eda98ef9ca41f047771648290b52944566ee03050735bf1ba507fa7734fb6"
      "b08e7438a438527acc045539bf38dbe39c589461c66b6a277e5bb7b81093a9b3518b576a557bf9c506658a2112720b2e"
      "ef3c3908fbf302cf4167a87fd3db57129542363bbd66d30c8ba87407a6b60f8b");
  // 1024 bytes of header and 224 of encrypted data. A digit lost from the text above is noticed
  // here and not as a puzzling read error.
  ASSERT_EQ(golden.size(), 1248u);
  Put(file_, golden);
  // The encrypted bytes depend on the clock, so it must stand at the time of the first writing for
  // the comparison at the end to hold.
  aes_.setClock([] { return std::time_t(1700000000); });
  auto s = Store();
  struct Want {
    const char* section;
    const char* key;
    const char* value;
  } wants[] = {
      {"CommonDatabaseSvc", "SOAPURL", "https://fleet.example:8443/db"},
      {"CommonDatabaseSvc", "SaveToDatabase", "1"},
      {"Security", "ServerKeyFilePassword", "p\xC3\xA4ss"},
      {"Security", "HTTPS", "1"},
  };
  for (const auto& w : wants) {
    std::string v;
    EXPECT_TRUE(s->GetValue(file_, w.section, w.key, v)) << w.key;
    EXPECT_EQ(v, w.value) << w.key;
  }
  // The same content saved again under the same clock is the same file.
  EXPECT_TRUE(s->SetValue(file_, "Security", "HTTPS", "1", true));
  // Covers the whole way out: message encoding, padding, encryption and header must all give the
  // bytes they gave before.
  EXPECT_EQ(Bytes(file_), golden);
}

// The fleet server's schema may grow; what a newer server stores must come
// back unchanged after the host changes a value and saves.
TEST_F(IniStoreTest, FieldsOfANewerWriterSurviveAHostSave) {
  auto protoDir = dir_ / "newer";
  std::filesystem::create_directories(protoDir);
  std::ofstream(protoDir / "iniconfig.proto") << R"(syntax = "proto2";
package message.iniconfig;
message SectionItem {
  required string item_key = 1;
  required string item_value = 2;
  optional bytes item_stamp = 3;
}
message Section {
  required string section_name = 1;
  optional sint64 section_revision = 2;
  repeated SectionItem section_item = 100;
  repeated bytes section_blob = 101;
}
message Origin {
  optional string host = 1;
  optional fixed32 build = 2;
}
message IniConfig {
  optional double weight = 7;
  repeated Section section = 100;
  optional Origin written_by = 101;
}
)";
  // The extra values include zero bytes, 0xFF and a negative number, which would suffer if they
  // were handled as text on the way.
  const std::string stamp = R"(item_stamp: "\000\377\200z")";
  const std::string sectionExtra = R"(section_revision: -3 section_blob: "a\000b" section_blob: "\377")";
  const std::string topExtra = R"(weight: 0.25 written_by { host: "watch-7" build: 4242 })";
  // Describes the whole store as protobuf text. The starting file and the expected result come
  // from the same function, so they differ in just the two changes the host makes: the address and
  // the added CAFile item.
  auto text = [&](const std::string& url, bool withCaFile) {
    return "section { section_name: \"CommonDatabaseSvc\" " + sectionExtra +
           " section_item { item_key: \"SOAPURL\" item_value: \"" + url + "\" " + stamp + " }" +
           " section_item { item_key: \"UserName\" item_value: \"ann\" } }" +
           " section { section_name: \"Security\" section_item { item_key: \"HTTPS\" item_value: \"0\" }" +
           (withCaFile ? " section_item { item_key: \"CAFile\" item_value: \"/etc/ca.pem\" }" : "") + " } " +
           topExtra;
  };
  const std::string encode = "--encode=message.iniconfig.IniConfig iniconfig.proto";
  const std::string decode = "--decode=message.iniconfig.IniConfig iniconfig.proto";
  std::string before = Protoc(protoDir, encode, text("http://old/", false));
  ASSERT_FALSE(before.empty());
  Put(file_, Wrap(before));

  {
    auto s = Store();
    std::string v;
    ASSERT_TRUE(s->GetValue(file_, "CommonDatabaseSvc", "SOAPURL", v));
    EXPECT_EQ(v, "http://old/");
    // The changed item carries a stamp unknown to the host. Replacing the value must not rebuild
    // the item, or the stamp would be lost.
    EXPECT_TRUE(s->SetValue(file_, "CommonDatabaseSvc", "SOAPURL", "https://new:8443/", false));
    EXPECT_TRUE(s->SetValue(file_, "Security", "CAFile", "/etc/ca.pem", true));
  }
  std::string after = Unwrap(Bytes(file_));
  ASSERT_FALSE(after.empty());

  // The newer server reads everything it wrote, with the host's changes.
  std::string want = Protoc(protoDir, encode, text("https://new:8443/", true));
  // Both sides are decoded to text first, so a different order of fields in the encoding does not
  // matter here.
  EXPECT_EQ(Protoc(protoDir, decode, after), Protoc(protoDir, decode, want));

  // Byte for byte: each message's fields we do not know follow its known ones
  // exactly as they were encoded.
  const std::string fragments[] = {
      Protoc(protoDir, "--encode=message.iniconfig.SectionItem iniconfig.proto",
             "item_key: \"SOAPURL\" item_value: \"https://new:8443/\" " + stamp),
      Protoc(protoDir, "--encode=message.iniconfig.Section iniconfig.proto",
             "section_name: \"x\" " + sectionExtra).substr(3),  // past the name field
      Protoc(protoDir, "--encode=message.iniconfig.IniConfig iniconfig.proto", topExtra),
  };
  for (const auto& f : fragments) {
    ASSERT_FALSE(f.empty());
    // Each fragment must occur as one unbroken run, so the unknown fields were neither encoded
    // anew nor scattered.
    EXPECT_NE(after.find(f), std::string::npos) << ToLowerHex(f.data(), f.size());
  }
  // The fields unknown at the top level come last in the text, even weight with number 7, which is
  // lower than the 100 of the sections.
  EXPECT_EQ(after.compare(after.size() - fragments[2].size(), std::string::npos, fragments[2]), 0);
}

TEST_F(IniStoreTest, PlaintextsThatAreNotWholeMessages) {
  using message::iniconfig::IniConfig;
  // An item without its value: what parses is read and written back.
  const std::string noValue("\xA2\x06\x09\x0A\x01S\xA2\x06\x03\x0A\x01k", 12);
  // A2 06 is the tag of field 100. The section's length 09 covers 3 bytes for the name S and 6 for
  // an item that has the key k and no value.
  Put(file_, Wrap(noValue));
  {
    auto s = Store();
    std::string v = "unset";
    // The key counts as found and v is overwritten with empty text, which the starting value
    // "unset" makes visible.
    EXPECT_TRUE(s->GetValue(file_, "S", "k", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(s->SetValue(file_, "S", "x", "1", true));
  }
  // The section grows from 9 to 18 (hex 12) by the 9 bytes of the new item x=1. The item k is
  // still written without a value; none is made up for it.
  EXPECT_EQ(Unwrap(Bytes(file_)), std::string("\xA2\x06\x12\x0A\x01S\xA2\x06\x03\x0A\x01k\xA2\x06\x06\x0A\x01x\x12\x01" "1", 21));

  // Bytes that are no message at all give an empty store.
  Put(file_, Wrap(std::string("\xA2\x06\x7F", 3)));
  auto s = Store();
  std::vector<IniSection> all;
  // The length 7F promises 127 bytes that do not follow. The digest matches, though, so the file
  // does not count as damaged: the shadow from the save above is not brought back, and the result
  // is an empty store.
  EXPECT_TRUE(s->GetAllSections(file_, all));
  EXPECT_TRUE(all.empty());
}

TEST_F(IniStoreTest, SectionsNamedAlikeUseTheFirst) {
  message::iniconfig::IniConfig m;
  // The second value is 8-bit text in a code page, as another writer may
  // store it: kept as bytes.
  for (const char* value : {"first", "J\xFCrg"}) {
    auto* sec = m.add_section();
    sec->set_section_name("S");
    auto* item = sec->add_section_item();
    item->set_item_key("k");
    item->set_item_value(value);
  }
  // Both sections are called S and hold the key k, which SetValue alone could not produce. The
  // partial form writes the message without insisting on complete content.
  Put(file_, Wrap(velschemas::serializePartial(m)));
  auto s = Store();
  std::string v;
  EXPECT_TRUE(s->GetValue(file_, "S", "k", v));
  EXPECT_EQ(v, "first");
  // Setting and deleting must reach the same section that reading uses, the first one.
  EXPECT_TRUE(s->SetValue(file_, "S", "new", "1", false));
  EXPECT_TRUE(s->DeleteKey(file_, "S", "k"));
  std::vector<IniSection> all;
  ASSERT_TRUE(s->GetAllSections(file_, all));
  ASSERT_EQ(all.size(), 2u);
  // The first section lost k and gained new. The second is untouched, its byte FC included, which
  // is not valid UTF-8.
  EXPECT_EQ(all[0].items, (std::vector<std::pair<std::string, std::string>>{{"new", "1"}}));
  EXPECT_EQ(all[1].items, (std::vector<std::pair<std::string, std::string>>{{"k", "J\xFCrg"}}));
}

}  // namespace
