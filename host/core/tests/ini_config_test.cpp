#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "hostcore/atomic_file.h"
#include "hostcore/digest.h"
#include "hostcore/ini_config.h"
#include "platform/folders.h"

using namespace hostcore;
using NS_IniConfig::CIniConfig;

namespace {

class IniStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("inistore");
    file_ = (dir_ / "Velmora Watch" / "VelmoraWatch.dat").string();
    shadow_ = dir_ / "shadow";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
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
  void Put(const std::string& f, const std::string& bytes) { std::ofstream(f, std::ios::binary) << bytes; }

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
  EXPECT_FALSE(IniConfig_GetInt(*s, file_, "Security", "Missing", n, 42));
  EXPECT_EQ(n, 42);
  s->SetValue(file_, "Security", "Bad", "abc", false);
  EXPECT_TRUE(IniConfig_GetInt(*s, file_, "Security", "Bad", n, 42));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(s->SetValue(file_, "Security", "Empty", "", true));
  EXPECT_FALSE(s->GetValue(file_, "Security", "Empty", v));
}

TEST_F(IniStoreTest, TamperingTable) {
  {
    auto s = Store();
    s->SetValue(file_, "A", "k", "v", true);
  }
  std::string good = Bytes(file_);
  std::filesystem::remove_all(shadow_);  // no shadow: a refused file reads empty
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
    std::string bad = good;
    bad[c.offset] ^= 0x40;
    Put(file_, bad);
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
  ASSERT_TRUE(s->Save(file_, rec));
  EXPECT_EQ(Bytes(file_).size(), 1024u);
  EXPECT_TRUE(s->Load(file_, rec));
  EXPECT_TRUE(rec.config.sections.empty());
}

TEST_F(IniStoreTest, DamagedFileIsRestoredFromPrivateShadow) {
  {
    auto s = Store();
    s->SetValue(file_, "A", "k", "v", true);
  }
  auto shadowPath = Store()->GetShadowPath(file_);
  ASSERT_TRUE(shadowPath);
  EXPECT_EQ(shadowPath->filename().string(),
            [] { Md5 d = ComputeMd5("VelmoraWatch.dat"); return ToLowerHex(d.data(), 16); }() + ".dat");
  ASSERT_TRUE(std::filesystem::exists(*shadowPath));
  struct stat st{};
  stat(shadow_.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string good = Bytes(file_);
  std::string bad = good;
  bad[1012] ^= 1;
  Put(file_, bad);
  std::string v;
  EXPECT_TRUE(Store()->GetValue(file_, "A", "k", v));
  EXPECT_EQ(Bytes(file_), good);

  // A shadow folder others may write is not trusted.
  Put(file_, bad);
  chmod(shadow_.c_str(), 0777);
  EXPECT_FALSE(Store()->GetValue(file_, "A", "k", v));
  EXPECT_EQ(Bytes(file_), bad);
}

TEST_F(IniStoreTest, FileWithoutExtensionHasNoShadow) {
  std::string plain = (dir_ / "noext").string();
  auto s = Store();
  EXPECT_FALSE(s->GetShadowPath(plain));
  EXPECT_TRUE(s->SetValue(plain, "S", "k", "v", true));
  std::string v;
  EXPECT_TRUE(Store()->GetValue(plain, "S", "k", v));
}

TEST(IniConfigCodec, Rules) {
  IniConfigMessage m;
  EXPECT_EQ(SerializeIniConfig(m), "");
  EXPECT_TRUE(ParseIniConfig("", m));
  m.sections = {{"S", {}}, {"S", {{"k", "1"}, {"k", "2"}}}};
  std::string bytes = SerializeIniConfig(m);
  IniConfigMessage back;
  ASSERT_TRUE(ParseIniConfig(bytes, back));
  ASSERT_EQ(back.sections.size(), 2u);
  EXPECT_EQ(back.sections[1].items.size(), 2u);
  // A section alone is its name inside field 100.
  EXPECT_EQ(SerializeIniConfig({{{"S", {}}}}), std::string("\xA2\x06\x03\x0A\x01S", 6));
  // An item without its value refuses the whole text.
  std::string noValue = std::string("\xA2\x06\x08\x0A\x01S\xA2\x06\x03\x0A\x01k", 13);
  EXPECT_FALSE(ParseIniConfig(noValue, back));
  EXPECT_TRUE(back.sections.empty());
  EXPECT_FALSE(ParseIniConfig("\xA2\x06\x7F", back));
}

TEST(IniConfigCodec, ProtocReadsWhatWeWrite) {
  auto dir = *velmora::makeTempFolder("iniproto");
  std::ofstream(dir / "iniconfig.proto") << "syntax = \"proto2\";\npackage message.iniconfig;\n"
      "message SectionItem { required string item_key = 1; required string item_value = 2; }\n"
      "message Section { required string section_name = 1; repeated SectionItem section_item = 100; }\n"
      "message IniConfig { repeated Section section = 100; }\n";
  IniConfigMessage m{{{"ProxyServer", {{"UserName", "bob"}}}}};
  std::ofstream(dir / "msg.bin", std::ios::binary) << SerializeIniConfig(m);
  std::string cmd = "protoc --decode=message.iniconfig.IniConfig -I " + dir.string() + " iniconfig.proto < " +
                    (dir / "msg.bin").string();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  int rc = pclose(p);
  std::filesystem::remove_all(dir);
  ASSERT_EQ(rc, 0);
  std::string text(buf, n);
  EXPECT_NE(text.find("section_name: \"ProxyServer\""), std::string::npos) << text;
  EXPECT_NE(text.find("item_value: \"bob\""), std::string::npos) << text;
}

}  // namespace
