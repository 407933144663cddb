// The installer hand-off, with keys and signatures made by the openssl
// command line.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine_test_support.h"
#include "test_support.h"
#include "update_engine/installer.h"

using namespace velmora::update;
namespace fs = std::filesystem;

namespace {

int run(const std::string& command) { return std::system(command.c_str()); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Installer : public enginetest::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    keys = root / "keys";
    fs::create_directories(keys);
    for (const char* name : {"maker", "other"}) {
      ASSERT_EQ(run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                    q(keys / (std::string(name) + ".key")) + " 2>/dev/null"), 0);
      ASSERT_EQ(run("openssl pkey -in " + q(keys / (std::string(name) + ".key")) + " -pubout -out " +
                    q(keys / (std::string(name) + ".pem")) + " 2>/dev/null"), 0);
    }
    ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + q(keys / "rsa.key") +
                  " 2>/dev/null && openssl pkey -in " + q(keys / "rsa.key") + " -pubout -out " + q(keys / "rsa.pem") +
                  " 2>/dev/null"), 0);
    downloads = root / "downloads";
    fs::create_directories(downloads);
  }

  // A stub installer that records what ran: its own text.
  fs::path stub(const std::string& name, const std::string& tag) {
    fs::path p = downloads / name;
    writeFile(p, "#!/bin/sh\necho " + tag + " > " + q(root / "ran.txt") + "\n");
    return p;
  }
  // Signs as the maker's tools do: the statement with the digest from
  // coreutils' sha256sum, the signature from openssl.
  void sign(const fs::path& file, const std::string& key, const std::string& product = "G-STUDIO",
            const std::string& version = "2.0.0") {
    ASSERT_EQ(run("d=$(sha256sum " + q(file) + " | cut -d' ' -f1) && printf 'velmora-installer-signature 1\\n"
                  "product: %s\\nversion: %s\\nsha256: %s\\n' '" + product + "' '" + version +
                  "' \"$d\" | openssl dgst -sha256 -sign " + q(keys / (key + ".key")) + " -out " +
                  q(file.string() + ".sig")), 0);
  }
  // The detached signature of the bytes alone, as installers were signed
  // before the statement.
  void signBytesOnly(const fs::path& file, const std::string& key) {
    ASSERT_EQ(run("openssl dgst -sha256 -sign " + q(keys / (key + ".key")) + " -out " + q(file.string() + ".sig") +
                  " " + q(file)), 0);
  }
  // What the started installer wrote, or "" when nothing ran within 10 s.
  std::string waitForRun() {
    for (int i = 0; i < 200; ++i) {
      std::string s = readAll(root / "ran.txt");
      if (!s.empty() && s.back() == '\n') return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }
  fs::path keys, downloads;
  // What the update service announced for the tests' installer.
  const InstallerIdentity announced{"G-STUDIO", 2, 0, 0};
};

TEST_F(Installer, OnlyAVerifiedInstallerRuns) {
  struct Case {
    const char* name;
    const char* signer;  // null: no signature file
    const char* key;     // the key the program trusts; null: no key file
    bool flip;           // flip a byte of the installer after signing
    InstallerStart result;
    std::string product = "G-STUDIO", version = "2.0.0";  // what the signature was made for
    bool bytesOnly = false;
  } cases[] = {
      {"signed by the maker", "maker", "maker", false, InstallerStart::Started},
      {"a flipped byte", "maker", "maker", true, InstallerStart::BadSignature},
      {"signed by another key", "other", "maker", false, InstallerStart::BadSignature},
      {"no signature", nullptr, "maker", false, InstallerStart::NoSignature},
      {"no key", "maker", nullptr, false, InstallerStart::NoKey},
      // A sound RSA signature of the right statement under a trusted RSA key:
      // refused only because the key is not the maker's kind.
      {"an RSA key is not the maker's kind", "rsa", "rsa", false, InstallerStart::BadSignature},
      {"an older installer offered as the new version", "maker", "maker", false, InstallerStart::BadSignature,
       "G-STUDIO", "1.9.0"},
      {"another product's installer", "maker", "maker", false, InstallerStart::BadSignature, "G-OTHER", "2.0.0"},
      {"a version one revision off", "maker", "maker", false, InstallerStart::BadSignature, "G-STUDIO", "2.0.1"},
      {"a signature of the bytes alone", "maker", "maker", false, InstallerStart::BadSignature, "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(root / "ran.txt");
    fs::path file = stub("setup.sh", "good");
    if (c.signer && c.bytesOnly) signBytesOnly(file, c.signer);
    else if (c.signer) sign(file, c.signer, c.product, c.version);
    else fs::remove(file.string() + ".sig");
    if (c.flip) writeFile(file, "#!/bin/sh\necho evil > " + q(root / "ran.txt") + "\n");
    fs::path key = c.key ? keys / (std::string(c.key) + ".pem") : keys / "none.pem";
    EXPECT_EQ(VerifyAndStartInstaller(file, key, announced), c.result);
    if (c.result == InstallerStart::Started) {
      EXPECT_EQ(waitForRun(), "good\n");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(fs::exists(root / "ran.txt"));
    }
  }
}

TEST_F(Installer, TheStatementIsWrittenAsDocumented) {
  // The GUID as the product list spells it may be lower case; the statement
  // has it in upper case.
  EXPECT_EQ(InstallerStatement({"{7e7b9783-99fb-4718}", 2, 10, 3}, std::string(64, 'a')),
            "velmora-installer-signature 1\nproduct: {7E7B9783-99FB-4718}\nversion: 2.10.3\nsha256: " +
                std::string(64, 'a') + "\n");
  fs::path file = stub("setup.sh", "lower");
  sign(file, "maker", "G-STUDIO", "2.0.0");
  EXPECT_EQ(VerifyAndStartInstaller(file, keys / "maker.pem", InstallerIdentity{"g-studio", 2, 0, 0}),
            InstallerStart::Started);
  EXPECT_EQ(waitForRun(), "lower\n");
  const InstallerIdentity older{"G-STUDIO", 1, 9, 0};
  EXPECT_EQ(InstallerStartText(InstallerStart::BadSignature, keys / "maker.pem", "http://x/setup.sh", &older),
            "The installer's signature does not verify for product G-STUDIO version 1.9.0 as the update service "
            "announced it: the file may be another or an older installer.");
}

TEST_F(Installer, ASwapAfterTheCheckDoesNotChangeWhatRuns) {
  fs::path file = stub("setup.sh", "checked");
  sign(file, "maker");
  // The installer waits until the original has been swapped, then reports.
  writeFile(file, readAll(file).insert(10, "sleep 0.3\n"));
  sign(file, "maker");
  ASSERT_EQ(VerifyAndStartInstaller(file, keys / "maker.pem", announced), InstallerStart::Started);
  writeFile(file, "#!/bin/sh\necho swapped > " + q(root / "ran.txt") + "\n");
  EXPECT_EQ(waitForRun(), "checked\n");
}

// The check reads the installer in blocks: a large installer costs a few
// MiB however large it is, and a signature that is not one costs no read of
// it at all. (The figure itself is the download benchmark's.)
TEST_F(Installer, TheCheckHoldsNoCopyOfTheInstallerInMemory) {
  const fs::path file = downloads / "large.bin";
  {
    // Sparse: the test's own disk and memory stay small.
    std::ofstream out(file, std::ios::binary);
    out << "#!/bin/sh\nexit 0\n";
    out.seekp((256 << 20) - 1);
    out.put('\n');
  }
  struct Case {
    const char* name;
    bool garbageSignature;
    InstallerStart expect;
  } cases[] = {
      {"a garbage signature", true, InstallerStart::BadSignature},
      // Zeros after the script: it runs, or fails to, after the check.
      {"a valid signature", false, InstallerStart::Started},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.garbageSignature) writeFile(file.string() + ".sig", std::string(72, 'g'));
    else sign(file, "maker");
    const long before = velmora::testsupport::residentKiB();
    velmora::testsupport::resetPeakResident();
    pid_t pid = 0;
    EXPECT_EQ(VerifyAndStartInstaller(file, keys / "maker.pem", announced, &pid), c.expect);
    const long grew = velmora::testsupport::peakResidentKiB() - before;
    // A whole copy in memory would be 256 MiB; the check's own block is 1 MiB.
    EXPECT_LT(grew, 48 * 1024) << "peak resident memory grew by " << grew << " KiB";
  }
}

TEST_F(Installer, AGarbageSignatureIsRefusedBeforeTheInstallerIsRead) {
  // A named pipe as the "installer": any read of it would block this test,
  // so the refusal can only come from the signature itself.
  const fs::path pipe = downloads / "setup.run";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& sig : {std::string(72, 'g'), std::string()}) {
    writeFile(pipe.string() + ".sig", sig);
    EXPECT_EQ(VerifyAndStartInstaller(pipe, keys / "maker.pem", announced), InstallerStart::BadSignature);
  }
  // So is a key that is not the maker's kind.
  signBytesOnly(stub("x.sh", "x"), "maker");
  fs::copy_file(downloads / "x.sh.sig", pipe.string() + ".sig", fs::copy_options::overwrite_existing);
  EXPECT_EQ(VerifyAndStartInstaller(pipe, keys / "rsa.pem", announced), InstallerStart::BadSignature);
}

TEST_F(Installer, SignatureChecksDirectly) {
  const std::string pem = readAll(keys / "maker.pem");
  fs::path file = stub("x.bin", "x");
  signBytesOnly(file, "maker");
  const std::string data = readAll(file), sig = readAll(file.string() + ".sig");
  EXPECT_TRUE(VerifyDetachedSignature(data, sig, pem));
  EXPECT_FALSE(VerifyDetachedSignature(data + " ", sig, pem));
  EXPECT_FALSE(VerifyDetachedSignature(data, sig.substr(0, sig.size() - 1), pem));
  EXPECT_FALSE(VerifyDetachedSignature(data, "", pem));
  EXPECT_FALSE(VerifyDetachedSignature(data, sig, "not a key"));
  EXPECT_EQ(SignatureUrl("http://dl.example/setup.exe"), "http://dl.example/setup.exe.sig");
}

TEST_F(Installer, KeyFileIsASetting) {
  EXPECT_EQ(SigningKeyFile(), velmora::programFolder() / "cert" / "update-signing.pem");
  writeFile(ConfigIniFile(), "[hjw]\nSigningKeyFile=" + (keys / "maker.pem").string() + "\n");
  EXPECT_EQ(SigningKeyFile(), keys / "maker.pem");
  fs::path file = stub("setup.sh", "via-setting");
  sign(file, "maker");
  EXPECT_EQ(VerifyAndStartInstaller(file, announced), InstallerStart::Started);
  EXPECT_EQ(waitForRun(), "via-setting\n");
}

}  // namespace
