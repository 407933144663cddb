/*
 * Checks the encrypted password file: reading and comparing slots, changing them, creating a file
 * and refusing damaged ones. An image starts with a 16-byte digest, followed by a 16-byte vector
 * and the enciphered table of 30-byte slots, where slot 1 holds the policy, 13 the Data Manager's
 * password and 255 the Administrator's. Tests build a table in clear, turn it into an image with
 * BuildImage, install it and then work through PasswordFile. Older files keep passwords as text
 * and changed ones as hashes; the stricter machine mode accepts hashes only.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "hostcore/atomic_file.h"
#include "hostcore/password_file.h"
#include "platform/folders.h"

using namespace hostcore;

namespace {

class PasswordFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("pwfile");
    path_ = dir_ / "VEL2.bin";
    aes_.setClock([] { return std::time_t(1234567); });
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a clear table with a slot's text at 30 times its number, so slot 13 starts at byte 390
  // and slot 255 at 7650. The rest stays zero, which also ends each text; a value may therefore
  // have at most 29 characters. Replacing as many bytes as are inserted keeps the table size
  // unchanged.
  std::string Table(std::string dm, std::string admin, std::string policy) {
    std::string t(kPasswordTableSize, '\0');
    t.replace(30 * 13, dm.size(), dm);
    t.replace(30 * 255, admin.size(), admin);
    t.replace(30 * 1, policy.size(), policy);
    return t;
  }
  // Overwrites the file directly, past PasswordFile and its checks, so damaged images can be put
  // in place too.
  void Install(const std::string& image) {
    std::ofstream(path_, std::ios::binary) << image;
  }
  std::string Bytes() {
    std::string s;
    ReadWholeFile(path_, s, 1 << 20);
    return s;
  }
  // Gives a separate object on the same path at every call, so a setting such as setMachineFile on
  // one does not carry over to the next.
  PasswordFile File(std::string phrase = "plamvorith") {
    PasswordFile f(path_, phrase, aes_);
    f.setIterations(10000);
    return f;
  }

  std::filesystem::path dir_, path_;
  CAesUtil aes_;
};

TEST_F(PasswordFileTest, LegacyFileIsReadAndCompared) {
  auto f = File();
  Install(f.BuildImage(Table("dmpass", "Admin-29-characters-long-pass", "P:2")));
  ASSERT_EQ(Bytes().size(), kPasswordFileSize);
  EXPECT_EQ(f.CheckUserPassword(13, "dmpass", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "DMPASS", 30), PASSWORD_ERR_MISMATCH);
  // A prefix of the stored text is not enough. Likewise the 30-character entry below, whose first
  // 29 characters are right, is not cut to the slot's length before it is compared.
  EXPECT_EQ(f.CheckUserPassword(13, "dmpas", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(f.CheckUserPassword(255, "Admin-29-characters-long-pass", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(255, "Admin-29-characters-long-passX", 30), PASSWORD_ERR_MISMATCH);
  std::string policy;
  // Success is 1 here, whereas CheckUserPassword reports a match as 0.
  EXPECT_EQ(f.ReadUserPassword(1, policy, 30), 1);
  EXPECT_EQ(policy, "P:2");
}

TEST_F(PasswordFileTest, EmptySlotTakesEmptyPassword) {
  auto f = File();
  Install(f.BuildImage(Table("", "x", "")));
  EXPECT_EQ(f.CheckUserPassword(13, "", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "a", 30), PASSWORD_ERR_MISMATCH);
}

TEST_F(PasswordFileTest, DamagedFilesAreRefused) {
  auto f = File();
  std::string good = f.BuildImage(Table("dmpass", "admin", "P:2"));
  // Each image carries one defect: a missing byte, or a single flipped bit in the digest (byte 5),
  // the vector (byte 20) or the cipher text (byte 7000). The lambdas change a copy, so good stays
  // intact for the next case.
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"one byte short", good.substr(0, kPasswordFileSize - 1)},
      {"digest byte changed", [&] { auto s = good; s[5] ^= 1; return s; }()},
      {"vector byte changed", [&] { auto s = good; s[20] ^= 1; return s; }()},
      {"cipher byte changed", [&] { auto s = good; s[7000] ^= 1; return s; }()},
  };
  for (const auto& c : cases) {
    Install(c.image);
    EXPECT_EQ(f.CheckUserPassword(13, "dmpass", 30), PASSWORD_ERR_FILE) << c.what;
    // A write has to refuse the file as well. Otherwise it would put a fresh digest over a damaged
    // table and make the damage look valid.
    EXPECT_EQ(f.WriteUserPassword(13, "newpass1"), PASSWORD_ERR_FILE) << c.what;
    EXPECT_EQ(Bytes(), c.image) << c.what;
  }
  std::filesystem::remove(path_);
  EXPECT_EQ(f.CheckUserPassword(13, "", 30), PASSWORD_ERR_FILE);
  EXPECT_EQ(f.WriteUserPassword(13, "x"), PASSWORD_ERR_FILE);
  EXPECT_FALSE(std::filesystem::exists(path_));  // never created
}

TEST_F(PasswordFileTest, OtherPassPhraseMatchesNothing) {
  Install(File().BuildImage(Table("dmpass", "admin", "P:2")));
  auto other = File("another");
  // The result is a mismatch and not a file error: the digest still fits under another phrase, and
  // only the deciphered table makes no sense.
  EXPECT_EQ(other.CheckUserPassword(13, "dmpass", 30), PASSWORD_ERR_MISMATCH);
}

TEST_F(PasswordFileTest, ChangeStoresAHashAtomicallyAndPrivately) {
  auto f = File();
  std::string tail = "installer trailer";
  // Bytes after the image are not part of the table, but a change has to carry them over
  // unaltered.
  Install(f.BuildImage(Table("dmpass", "admin", "P:2")) + tail);
  chmod(path_.c_str(), 0644);
  ASSERT_EQ(f.WriteUserPassword(13, "Secret#Pass1"), 0);
  // The policy slot stays readable text after a write, while a password slot is turned into a
  // hash.
  ASSERT_EQ(f.WriteUserPassword(1, "P:3"), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "Secret#Pass1", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "dmpass", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(f.CheckUserPassword(255, "admin", 30), 0);  // untouched legacy slot
  std::string policy;
  f.ReadUserPassword(1, policy, 30);
  EXPECT_EQ(policy, "P:3");
  std::string hashedView;
  f.ReadUserPassword(13, hashedView, 30);
  EXPECT_EQ(hashedView, "");  // the hash is never handed out

  std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), kPasswordFileSize + tail.size());
  EXPECT_EQ(bytes.substr(kPasswordFileSize), tail);
  // The new password is nowhere in the deciphered table.
  std::string table = aes_.DecryptWithKey("plamvorith", std::string_view(bytes).substr(16, kPasswordFileSize - 16), false);
  EXPECT_EQ(table.find("Secret#Pass1"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) { (void)e; ++files; }
  EXPECT_EQ(files, 1);
}

TEST_F(PasswordFileTest, HashedPasswordOfMaximumLength) {
  auto f = File();
  Install(f.BuildImage(Table("a", "b", "P:1")));
  // 29 characters is the longest password a slot takes. Since all of them are equal, the two wrong
  // entries below, with 30 and 28, differ from it in length alone.
  std::string p29(29, 'z');
  ASSERT_EQ(f.WriteUserPassword(255, p29), 0);
  EXPECT_EQ(f.CheckUserPassword(255, p29, 30), 0);
  EXPECT_EQ(f.CheckUserPassword(255, p29 + "z", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(f.CheckUserPassword(255, p29.substr(1), 30), PASSWORD_ERR_MISMATCH);
}

TEST_F(PasswordFileTest, TwoChangesUseDifferentSaltsAndVectors) {
  auto f = File();
  Install(f.BuildImage(Table("a", "b", "P:1")));
  ASSERT_EQ(f.WriteUserPassword(13, "samepassword"), 0);
  std::string first = Bytes();
  // The clock is moved between the two writes, and bytes 16 to 31, the vector, must differ
  // although the password is the same.
  aes_.setClock([] { return std::time_t(99999); });
  ASSERT_EQ(f.WriteUserPassword(13, "samepassword"), 0);
  std::string second = Bytes();
  EXPECT_NE(first.substr(16, 16), second.substr(16, 16));
  EXPECT_EQ(f.CheckUserPassword(13, "samepassword", 30), 0);
}

TEST_F(PasswordFileTest, CreatedFileHoldsBothPasswordsHashedAndThePolicy) {
  auto f = File();
  // The Administrator's password comes first, then the Data Manager's, then the policy strength.
  // The crossed check below would catch the two being swapped.
  ASSERT_EQ(f.CreateFile("Adm1n!pass", "Man4ger!pw", 1), 0);
  EXPECT_EQ(f.CheckUserPassword(255, "Adm1n!pass", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "Man4ger!pw", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(255, "Man4ger!pw", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(f.CheckUserPassword(13, "", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(f.PolicyStrength(), 1);
  std::string bytes = Bytes();
  ASSERT_EQ(bytes.size(), kPasswordFileSize);
  std::string table = aes_.DecryptWithKey("plamvorith", std::string_view(bytes).substr(16), false);
  EXPECT_EQ(table.find("Adm1n!pass"), std::string::npos);
  EXPECT_EQ(table.find("Man4ger!pw"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Either password can be set again in the created file.
  ASSERT_EQ(f.WriteUserPassword(13, "0ther!pass"), 0);
  EXPECT_EQ(f.CheckUserPassword(13, "0ther!pass", 30), 0);
  EXPECT_EQ(f.CheckUserPassword(255, "Adm1n!pass", 30), 0);
  EXPECT_EQ(f.CreateFile("a", "b", 3), PASSWORD_ERR_WRITE);  // no such strength
  // A policy slot that cannot be read shows Strong.
  std::filesystem::remove(path_);
  EXPECT_EQ(f.PolicyStrength(), 2);
}

// The machine's file of an installation holds hashes only: any table
// whose password slots are not both hashed, or whose policy slot is no
// text, is a damaged file (259) for every routine, so no key an account
// picks and no text a slot decrypts to logs anyone in. A per-user file of an
// earlier version with text slots is still read as before.
TEST_F(PasswordFileTest, MachineFileTakesOnlyWellFormedHashedTables) {
  auto made = File();
  ASSERT_EQ(made.CreateFile("Adm1n!pass", "Man4ger!pw", 2), 0);
  const std::string created = Bytes();
  const std::string table = aes_.DecryptWithKey("plamvorith", std::string_view(created).substr(16), false);
  ASSERT_EQ(table.size(), kPasswordTableSize);
  // Patches bytes of the well-formed table and builds a new image around it, so the digest fits
  // and only the check of the table's form can refuse the file.
  auto with = [&](size_t offset, std::string bytes) {
    std::string t = table;
    t.replace(offset, bytes.size(), bytes);
    return made.BuildImage(t);
  };
  // The explicit lengths keep the zero byte inside the strings, so "x" with its end mark replaces
  // the first two bytes of the hashed slot and reads as text. Thirty letters P fill the policy
  // slot to its last byte and leave no room for an end mark.
  struct Case {
    const char* what;
    std::string image;
  } damaged[] = {
      {"both password slots text", made.BuildImage(Table("dmpass", "x", "P:3"))},
      {"Administrator slot text", with(30 * 255, std::string("x\0", 2))},
      {"Data Manager slot text", with(30 * 13, std::string("dmpass\0", 7))},
      {"Administrator hash without rounds", with(30 * 255 + 1, std::string(1, '\0'))},
      {"policy slot without an end", with(30, std::string(30, 'P'))},
  };
  for (const auto& c : damaged) {
    Install(c.image);
    auto machine = File();
    machine.setMachineFile();
    std::string out;
    // The password tried is the very text some of these slots hold, so a comparison made before
    // the form check would let it in.
    EXPECT_EQ(machine.CheckUserPassword(255, "x", 30), PASSWORD_ERR_FILE) << c.what;
    EXPECT_EQ(machine.CheckUserPassword(13, "dmpass", 30), PASSWORD_ERR_FILE) << c.what;
    EXPECT_EQ(machine.ReadUserPassword(1, out, 30), PASSWORD_ERR_FILE) << c.what;
    EXPECT_EQ(machine.WriteUserPassword(255, "Adm1n!new"), PASSWORD_ERR_FILE) << c.what;
    EXPECT_EQ(Bytes(), c.image) << c.what;
  }
  // The same legacy table as a per-user file still logs in with its texts.
  Install(damaged[0].image);
  EXPECT_EQ(File().CheckUserPassword(13, "dmpass", 30), 0);
  EXPECT_EQ(File().CheckUserPassword(255, "x", 30), 0);

  // The well-formed file: the right passwords only; under any other pass
  // phrase it does not decrypt to a well-formed table.
  Install(created);
  auto machine = File();
  machine.setMachineFile();
  EXPECT_EQ(machine.CheckUserPassword(255, "Adm1n!pass", 30), 0);
  EXPECT_EQ(machine.CheckUserPassword(13, "Man4ger!pw", 30), 0);
  EXPECT_EQ(machine.CheckUserPassword(255, "Man4ger!pw", 30), PASSWORD_ERR_MISMATCH);
  EXPECT_EQ(machine.CheckUserPassword(0, "", 30), PASSWORD_ERR_MISMATCH);  // no text slot counts
  EXPECT_EQ(machine.PolicyStrength(), 2);
  // The second phrase differs from the right one in the case of its last letter only. In machine
  // mode the result is a file error, where a per-user file reports a mismatch.
  for (const char* phrase : {"another", "plamvoritH", ""}) {
    PasswordFile other(path_, phrase, aes_);
    other.setMachineFile();
    EXPECT_EQ(other.CheckUserPassword(255, "Adm1n!pass", 30), PASSWORD_ERR_FILE) << phrase;
  }
  // A change keeps the machine's mode, narrowed or widened to exactly 0644.
  chmod(path_.c_str(), 0666);
  ASSERT_EQ(machine.WriteUserPassword(255, "Adm1n!next"), 0);
  EXPECT_EQ(machine.CheckUserPassword(255, "Adm1n!next", 30), 0);
  struct stat st{};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // The mask 07777 covers the set-id and sticky bits too, so none of those may be set either.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // A broken installation reaches no level, whatever the file holds.
  machine.setProblem("the state folder is not there");
  EXPECT_EQ(machine.CheckUserPassword(255, "Adm1n!next", 30), PASSWORD_ERR_FILE);
}

// The levels build on each other: 0 asks for eight characters, 1 also for letters and a digit, 2
// also for a special character, and a space counts as one. A capital letter alone does not lift
// "Abcdefg1" to strong, and "Abc1!xy" fails throughout because it has seven characters.
TEST(PasswordStrength, Table) {
  struct Case {
    const char* text;
    bool weak, medium, strong;
  } cases[] = {
      {"abcdefgh", true, false, false},
      {"abcdefg1", true, true, false},
      {"Abcdefg1", true, true, false},
      {"Abcdefg1 ", true, true, true},
      {"Abcdefg1!", true, true, true},
      {"Abc1!xy", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPasswordStrength(c.text, 0), c.weak) << c.text;
    EXPECT_EQ(CheckPasswordStrength(c.text, 1), c.medium) << c.text;
    EXPECT_EQ(CheckPasswordStrength(c.text, 2), c.strong) << c.text;
    // Level 3 does not exist, and an unknown level rejects even a password that passes level 2.
    EXPECT_FALSE(CheckPasswordStrength(c.text, 3));
  }
}

}  // namespace
