// Packages as qfwpack writes them, good and broken, through the reader; then
// extraction from the one in-memory copy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"
#include "qfw_fixture.h"

using namespace qfwtest;
using qfw::QfwStatus;

namespace {

// Gives each test its own folder with an ini text and 3000 bytes of hex data, which entries()
// turns into qfwpack arguments. firmware() and ezcfg() are the two ways to open the result: the
// first names certificate A and leaves the signature policy at its default, which refuses an
// unsigned package; the second does not look for a signature and so needs no key.
class Packages : public ::testing::Test {
protected:
  void SetUp() override {
    writeText(ws / "ini", "[Target]\r\nFwVer=V2.01\r\nProject=Gas monitor\r\n");
    hex.resize(3000);
    // The pattern repeats after 251 bytes, not after a power of two, so data taken from a wrong
    // offset such as 256 differ from the start: byte 256 is 5, not 0.
    for (size_t i = 0; i < hex.size(); ++i) hex[i] = static_cast<uint8_t>(i % 251);
    writeBytes(ws / "hex", hex);
  }
  // The order here is the order in the package: IniFile becomes entry 0 and, being given with -c,
  // is stored compressed.
  std::string entries() { return "-c IniFile=" + quote(ws / "ini") + " -e HexFile=" + quote(ws / "hex"); }
  qfw::QfwOpenOptions firmware() {
    qfw::QfwOpenOptions o;
    o.keys.certificate = ws.cert("A");
    return o;
  }
  qfw::QfwOpenOptions ezcfg() {
    qfw::QfwOpenOptions o;
    o.signature = qfw::SignaturePolicy::NotLooked;
    return o;
  }
  Workspace ws;
  std::vector<uint8_t> hex;
};

struct VariantCase {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }
  const char* name;
  const char* key;       // "A" (the trusted one), "B", or "" for no signature
  const char* variant;   // qfwpack --variant, or ""
  QfwStatus firmware;    // signature required
  QfwStatus ezcfg;       // signature not looked for
};

class Variants : public Packages, public ::testing::WithParamInterface<VariantCase> {};

// Packs one variant and opens it under both policies with the same object, then asks qfwpack
// verify. For "unsigned" no --sign is passed, so the first Open gives NoSignature and leaves the
// object closed, the second gives Ok, and verify prints the text of NoSignature and exits with 1.
TEST_P(Variants, Open) {
  const VariantCase& c = GetParam();
  std::string args = entries();
  if (*c.key) args += " --sign " + quote(ws.key(c.key));
  if (*c.variant) args += std::string(" --variant ") + c.variant;
  ASSERT_EQ(ws.pack(ws / "p.qfw", args), 0);

  qfw::CQfwPackage p;
  EXPECT_EQ(p.Open(ws / "p.qfw", firmware()), c.firmware);
  EXPECT_EQ(p.IsOpen(), c.firmware == QfwStatus::Ok);
  EXPECT_EQ(p.Open(ws / "p.qfw", ezcfg()), c.ezcfg);

  // the shell check agrees with the library
  std::string out;
  // Certificate A is passed whatever key signed the package, as in firmware(), so "wrong_key" must
  // fail here too. Standard error is dropped because the comparison below is with standard output
  // alone.
  const int rc = run(std::string(QFWPACK_PATH) + " verify " + quote(ws / "p.qfw") + " " + quote(ws.cert("A")) +
                         " 2>/dev/null",
                     &out);
  EXPECT_EQ(rc, c.firmware == QfwStatus::Ok ? 0 : 1);
  EXPECT_EQ(out, std::string(c.firmware == QfwStatus::Ok ? "ok" : qfw::QfwStatusText(c.firmware)) + "\n");
}

// Where the second status is Ok, the fault lies in the signature and the package can still be read
// without it. A stored size past the end breaks the directory itself, so it fails under both
// policies, signed or not. The changed body gives BadSignature and not BadDigest, and opens under
// ezcfg(), so its digest must match the changed bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Variants,
    ::testing::Values(
        VariantCase{"signed", "A", "", QfwStatus::Ok, QfwStatus::Ok},
        VariantCase{"unsigned", "", "", QfwStatus::NoSignature, QfwStatus::Ok},
        VariantCase{"wrong_key", "B", "", QfwStatus::BadSignature, QfwStatus::Ok},
        VariantCase{"entry_after_sign", "A", "entry-after-sign", QfwStatus::SignNotLast, QfwStatus::Ok},
        VariantCase{"entry_between_length_and_sign", "A", "entry-between", QfwStatus::EntryNotSigned, QfwStatus::Ok},
        VariantCase{"bad_trailer", "A", "bad-trailer", QfwStatus::BadSignLayout, QfwStatus::Ok},
        VariantCase{"length_past_end", "A", "length-past-end", QfwStatus::BadSignLayout, QfwStatus::Ok},
        VariantCase{"tail_under_64", "A", "short-tail", QfwStatus::BadSignLayout, QfwStatus::Ok},
        VariantCase{"sign_of_32_bytes", "A", "sign32", QfwStatus::EntryNotSigned, QfwStatus::Ok},
        VariantCase{"stored_size_past_end", "A", "stored-past-end", QfwStatus::EntryPastEnd, QfwStatus::EntryPastEnd},
        VariantCase{"unsigned_stored_size_past_end", "", "stored-past-end", QfwStatus::EntryPastEnd,
                    QfwStatus::EntryPastEnd},
        VariantCase{"lower_case_sign", "A", "lower-sign", QfwStatus::NoSignature, QfwStatus::Ok},
        VariantCase{"body_changed_after_signing", "A", "tampered", QfwStatus::BadSignature, QfwStatus::Ok}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Packages, NameLengthLimit) {
  for (const size_t n : {259, 260}) {
    const std::string name(n, 'N');
    // Packing succeeds for both lengths, so the refusal of 260 characters comes from the reader.
    // 259 is the longest name it takes.
    ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " -e " + name + "=" + quote(ws / "ini")), 0);
    qfw::CQfwPackage p;
    EXPECT_EQ(p.Open(ws / "p.qfw", firmware()), n == 259 ? QfwStatus::Ok : QfwStatus::NameTooLong) << n;
    if (n == 259) {
      // Index 0 also shows that --sign, though first on the command line, does not put SIGN first
      // in the package.
      EXPECT_EQ(p.FindEntry(name), 0);
    }
  }
}

TEST_F(Packages, LookupIsExactAndFirstWins) {
  writeText(ws / "second", "second");
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries() +
                                      " -e HexFile=" + quote(ws / "second")),
            0);
  qfw::CQfwPackage p;
  ASSERT_EQ(p.Open(ws / "p.qfw", firmware()), QfwStatus::Ok);
  // The four are IniFile, HexFile, the second HexFile and SIGN: a repeated name is no error, and
  // the signature counts as an entry.
  ASSERT_EQ(p.EntryCount(), 4u);
  std::vector<uint8_t> out;
  EXPECT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::Ok);
  EXPECT_EQ(out, hex);
  EXPECT_EQ(p.ExtractEntry("hexfile", out), QfwStatus::NotFound);
  EXPECT_EQ(p.ExtractEntry("IniFile", out), QfwStatus::Ok);
  EXPECT_EQ(std::string(out.begin(), out.end()), "[Target]\r\nFwVer=V2.01\r\nProject=Gas monitor\r\n");
  // The text compared above therefore came through decompression and was not simply copied.
  EXPECT_EQ(p.Entries()[0].compressed, 1u);
}

// Broken compressed entries built directly, with the digest made right so
// only the entry itself is at fault.
TEST(Extraction, CompressedEntryBounds) {
  std::vector<uint8_t> pkg = qfw::NewPackageHeader(0);
  const uint8_t three[] = {1, 2, 3};
  // Marked as compressed, but three bytes cannot even hold the four-byte length a stream starts
  // with.
  qfw::AppendEntry(pkg, "Short", 1, 3, three);
  // a stream that claims 100 MiB from eight bytes
  const uint8_t huge[] = {0x00, 0x00, 0x40, 0x06, 0xAA, 0xBB, 0xCC, 0xDD};
  // The first four bytes, read as little-endian, are 0x06400000 = 104857600. The entry's own size
  // field says 0, so EntryTooLarge below can only come from checking the length claimed in the
  // stream.
  qfw::AppendEntry(pkg, "Huge", 1, 0, huge);
  std::vector<uint8_t> text(20000, 'a'), stream;
  ASSERT_TRUE(qfw::CompressEntryData(text, stream));
  qfw::AppendEntry(pkg, "Text", 1, static_cast<uint32_t>(text.size()), stream);
  // Sealing has to follow the last append, since the digest covers the entries; a package changed
  // afterwards fails with BadDigest before its entries matter.
  ASSERT_TRUE(qfw::SealPackage(pkg));

  qfw::CQfwPackage p;
  qfw::QfwOpenOptions o;
  o.signature = qfw::SignaturePolicy::NotLooked;
  // Half the size of "Text". The limit does not stop the package from opening; it takes effect
  // when an entry is extracted.
  o.maxEntrySize = 10000;
  ASSERT_EQ(p.OpenBytes(pkg, o), QfwStatus::Ok);
  std::vector<uint8_t> out;
  EXPECT_EQ(p.ExtractEntry("Short", out), QfwStatus::BadEntryData);
  EXPECT_EQ(p.ExtractEntry("Huge", out), QfwStatus::EntryTooLarge);
  EXPECT_EQ(p.ExtractEntry("Text", out), QfwStatus::EntryTooLarge);
  // The limit is handed over with the options, so the package is opened again. 20000 is exactly
  // the size of the text, which shows that the limit itself is still allowed.
  o.maxEntrySize = 20000;
  ASSERT_EQ(p.OpenBytes(pkg, o), QfwStatus::Ok);
  EXPECT_EQ(p.ExtractEntry("Text", out), QfwStatus::Ok);
  EXPECT_EQ(out, text);
}

TEST(Extraction, CutDirectory) {
  std::vector<uint8_t> pkg = qfw::NewPackageHeader(0);
  const uint8_t data[] = {1, 2, 3, 4};
  qfw::AppendEntry(pkg, "IniFile", 0, 4, data);
  const size_t whole = pkg.size();
  qfw::CQfwPackage p;
  qfw::QfwOpenOptions o;
  o.signature = qfw::SignaturePolicy::NotLooked;
  // every cut inside the entry header fails the directory, inside the data
  // the stored size reaches past the end
  for (size_t cut = qfw::kHeaderSize + 1; cut < whole; ++cut) {
    std::vector<uint8_t> c(pkg.begin(), pkg.begin() + static_cast<long>(cut));
    // Each cut gets a digest of its own, otherwise BadDigest would hide the directory error being
    // tested.
    ASSERT_TRUE(qfw::SealPackage(c));
    // With 4 data bytes, a cut at whole - 4 keeps the full entry header and no data, so it already
    // counts as EntryPastEnd; one byte less and the header is incomplete. The loop starts one past
    // the package header because a cut right at its end leaves the valid empty body tested below.
    const QfwStatus expected = cut < whole - sizeof data ? QfwStatus::BadDirectory : QfwStatus::EntryPastEnd;
    EXPECT_EQ(p.OpenBytes(c, o), expected) << cut;
  }
  // an empty body is a package without entries
  std::vector<uint8_t> empty = qfw::NewPackageHeader(0);
  ASSERT_TRUE(qfw::SealPackage(empty));
  EXPECT_EQ(p.OpenBytes(empty, o), QfwStatus::Ok);
  EXPECT_EQ(p.EntryCount(), 0u);
  o.signature = qfw::SignaturePolicy::Required;
  EXPECT_EQ(p.OpenBytes(empty, o), QfwStatus::NoSignature);
}

TEST(Extraction, EntryCountCap) {
  qfw::CQfwPackage p;
  qfw::QfwOpenOptions o;
  o.signature = qfw::SignaturePolicy::NotLooked;
  // the cap as a number, not as the constant the reader uses
  for (const size_t count : {size_t{4095}, size_t{4096}, size_t{4097}}) {
    std::vector<uint8_t> pkg = qfw::NewPackageHeader(0);
    // Entries without name or data keep the package small, and since equal names are allowed, the
    // count is the one thing that can be refused.
    for (size_t i = 0; i < count; ++i) qfw::AppendEntry(pkg, "", 0, 0, {});
    ASSERT_TRUE(qfw::SealPackage(pkg));
    EXPECT_EQ(p.OpenBytes(pkg, o), count <= 4096 ? QfwStatus::Ok : QfwStatus::TooManyEntries) << count;
    if (count <= 4096) EXPECT_EQ(p.EntryCount(), count);
  }
}

TEST_F(Packages, OneCopyAgainstAFileThatChanges) {
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  qfw::CQfwPackage p;
  ASSERT_EQ(p.Open(ws / "p.qfw", firmware()), QfwStatus::Ok);
  // replaced on disk by a package of other content after it was verified
  std::vector<uint8_t> other(hex.size(), 0xEE);
  writeBytes(ws / "hex", other);
  // The new file is unsigned and its HexFile is 3000 bytes of 0xEE. Had extraction gone back to
  // the disk, it would return those bytes instead of the ones that were verified.
  ASSERT_EQ(ws.pack(ws / "p.qfw", entries()), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::Ok);
  EXPECT_EQ(out, hex);
}

TEST_F(Packages, SizeCapBeforeReading) {
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  auto o = firmware();
  // One byte less than the file, so the package is good in every other way and the limit alone
  // refuses it. The absent file and the folder below still get CannotOpen with the same options.
  o.maxPackageSize = std::filesystem::file_size(ws / "p.qfw") - 1;
  qfw::CQfwPackage p;
  EXPECT_EQ(p.Open(ws / "p.qfw", o), QfwStatus::TooLarge);
  EXPECT_EQ(p.Open(ws / "absent.qfw", o), QfwStatus::CannotOpen);
  EXPECT_EQ(p.Open(ws.dir(), o), QfwStatus::CannotOpen);
}

TEST_F(Packages, FailedOpenClosesThePackageHeldBefore) {
  ASSERT_EQ(ws.pack(ws / "good.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  ASSERT_EQ(ws.pack(ws / "bad.qfw", entries()), 0);
  qfw::CQfwPackage p;
  ASSERT_EQ(p.Open(ws / "good.qfw", firmware()), QfwStatus::Ok);
  // The object has to drop the good package here: a caller that overlooked the status would
  // otherwise extract from the old one, believing it to be the new.
  EXPECT_EQ(p.Open(ws / "bad.qfw", firmware()), QfwStatus::NoSignature);
  EXPECT_FALSE(p.IsOpen());
  EXPECT_EQ(p.EntryCount(), 0u);
  std::vector<uint8_t> out;
  EXPECT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::NotOpen);
}

TEST_F(Packages, ExtractToTempGivesUniqueFilesAndDeletesOnlyThose) {
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  // Makes the workspace the temporary folder, so that the files left undeleted below go away with
  // it.
  setenv("TMPDIR", ws.dir().c_str(), 1);
  qfw::CQfwPackage p;
  ASSERT_EQ(p.Open(ws / "p.qfw", firmware()), QfwStatus::Ok);
  QfwStatus s;
  const auto a = p.ExtractEntryToTemp("HexFile", "Temp.hex", &s);
  const auto b = p.ExtractEntryToTemp("HexFile", "Temp.hex", &s);
  ASSERT_TRUE(a && b);
  // Same entry and same hint twice, yet two paths; a second extraction must not overwrite a file
  // still in use.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->parent_path(), ws.dir());
  EXPECT_EQ(a->extension(), ".hex");
  EXPECT_EQ(readBytes(*a), hex);
  struct stat st {};
  ASSERT_EQ(stat(a->c_str(), &st), 0);
  // Readable and writable by the owner and nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // a hint with separators stays one name in the temporary folder
  const auto c = p.ExtractEntryToTemp("IniFile", "../../etc/x.ini");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->parent_path(), ws.dir());
  EXPECT_FALSE(p.ExtractEntryToTemp("Missing", "x.ini", &s));
  EXPECT_EQ(s, QfwStatus::NotFound);

  qfw::CQfwPackage::DeleteTempFile(*a);
  EXPECT_FALSE(std::filesystem::exists(*a));
  EXPECT_TRUE(std::filesystem::exists(*b));
  // outside the temporary folder nothing is deleted
  std::filesystem::create_directory(ws / "keep");
  writeText(ws / "keep" / "file", "x");
  // This file lies in a subfolder of TMPDIR, so being somewhere below the temporary folder is not
  // enough for it to be deleted.
  qfw::CQfwPackage::DeleteTempFile(ws / "keep" / "file");
  EXPECT_TRUE(std::filesystem::exists(ws / "keep" / "file"));
  // Workspace makes its folder under temp_directory_path(), which reads TMPDIR; left set, the
  // variable would point the next test at a folder that is gone.
  unsetenv("TMPDIR");
}

TEST_F(Packages, ShellListAndExtract) {
  ASSERT_EQ(ws.pack(ws / "p.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);
  std::string out;
  ASSERT_EQ(run(std::string(QFWPACK_PATH) + " list " + quote(ws / "p.qfw"), &out), 0);
  EXPECT_EQ(out, "IniFile\nHexFile\nSIGN\n");
  ASSERT_EQ(run(std::string(QFWPACK_PATH) + " extract " + quote(ws / "p.qfw") + " IniFile", &out), 0);
  EXPECT_EQ(out, "[Target]\r\nFwVer=V2.01\r\nProject=Gas monitor\r\n");
  EXPECT_EQ(run(std::string(QFWPACK_PATH) + " extract " + quote(ws / "p.qfw") + " Nope 2>/dev/null", &out), 1);
}

// Packages of a megabyte and more, whose body digest is made while the
// signature's hash runs on a second thread: every check still happens and
// the digest's failure still comes first.
class LargePackages : public Packages {
protected:
  // A signed (by key, or unsigned when key is empty) package whose HexFile
  // holds n bytes; its bytes, and the offset of HexFile's data.
  std::vector<uint8_t> make(const std::string& name, size_t n, const std::string& key, size_t* hexAt = nullptr) {
    big.resize(n);
    // Adding n shifts the pattern, so packages of different sizes differ from the first byte of
    // HexFile: 216 for 1572864 bytes, 107 for 2621440. Bytes left over from another package are
    // thus noticed.
    for (size_t i = 0; i < n; ++i) big[i] = static_cast<uint8_t>((i * 131 + n) % 253);
    writeBytes(ws / "big", big);
    std::string args = "-c IniFile=" + quote(ws / "ini") + " -e HexFile=" + quote(ws / "big");
    if (!key.empty()) args += " --sign " + quote(ws.key(key));
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(ws.pack(ws / name, args), 0);
    qfw::CQfwPackage p;
    // Opened without looking at the signature, so that packages unsigned or signed with key B also
    // give up their offset.
    EXPECT_EQ(p.Open(ws / name, ezcfg()), QfwStatus::Ok);
    const int index = p.FindEntry("HexFile");
    EXPECT_GE(index, 0);
    if (hexAt && index >= 0) *hexAt = p.Entries()[static_cast<size_t>(index)].dataOffset;
    return readBytes(ws / name);
  }
  // Open and OpenBytes agree on the status of the package in bytes.
  void expect(const std::vector<uint8_t>& bytes, QfwStatus firmwareStatus, QfwStatus ezcfgStatus,
              const std::string& what) {
    writeBytes(ws / "case.qfw", bytes);
    qfw::CQfwPackage p;
    EXPECT_EQ(p.Open(ws / "case.qfw", firmware()), firmwareStatus) << what;
    EXPECT_EQ(p.IsOpen(), firmwareStatus == QfwStatus::Ok) << what;
    EXPECT_EQ(p.OpenBytes(bytes, firmware()), firmwareStatus) << what;
    EXPECT_EQ(p.Open(ws / "case.qfw", ezcfg()), ezcfgStatus) << what;
    EXPECT_EQ(p.OpenBytes(bytes, ezcfg()), ezcfgStatus) << what;
  }
  // Holds the HexFile of the latest make() call; a test that needs an earlier one copies it first.
  std::vector<uint8_t> big;
};

TEST_F(LargePackages, SignedOpensAndExtracts) {
  const auto bytes = make("a.qfw", (3u << 20) / 2, "A");
  qfw::CQfwPackage p;
  ASSERT_EQ(p.Open(ws / "a.qfw", firmware()), QfwStatus::Ok);
  std::vector<uint8_t> out;
  ASSERT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::Ok);
  EXPECT_EQ(out, big);
  EXPECT_TRUE(std::equal(p.Bytes().begin(), p.Bytes().end(), bytes.begin(), bytes.end()));
  expect(bytes, QfwStatus::Ok, QfwStatus::Ok, "signed");
}

TEST_F(LargePackages, EveryCheckStillFails) {
  size_t hexAt = 0;
  const auto good = make("a.qfw", (5u << 20) / 4, "A", &hexAt);
  // make() leaves the offset at 0 when it finds no HexFile, and the change below would then hit
  // some other part of the package.
  ASSERT_GT(hexAt, 0u);

  auto body = good;
  body[hexAt + 1000] ^= 0x40;
  expect(body, QfwStatus::BadDigest, QfwStatus::BadDigest, "body byte, digest not made again");
  // With the digest right again, the signature is the one check left to notice the change, so
  // ezcfg() opens the package.
  ASSERT_TRUE(qfw::SealPackage(body));
  expect(body, QfwStatus::BadSignature, QfwStatus::Ok, "body byte, digest made again");

  auto stored = good;
  stored[qfw::kDigestOffset + 3] ^= 1;
  expect(stored, QfwStatus::BadDigest, QfwStatus::BadDigest, "stored digest");

  auto last = good;
  // The 64 signature bytes lie from 96 to 33 bytes before the end of the file, followed by 32 more
  // bytes of SIGN data, so 40 from the end falls in the signature's second half.
  last[last.size() - 40] ^= 0x10;  // in the SIGN entry's signature
  expect(last, QfwStatus::BadDigest, QfwStatus::BadDigest, "SIGN data, digest not made again");
  ASSERT_TRUE(qfw::SealPackage(last));
  expect(last, QfwStatus::BadSignature, QfwStatus::Ok, "SIGN data, digest made again");

  const auto wrongKey = make("b.qfw", (5u << 20) / 4, "B");
  expect(wrongKey, QfwStatus::BadSignature, QfwStatus::Ok, "wrong key");
  auto wrongKeyBody = wrongKey;
  // Now both checks have something to refuse, and BadDigest must be the one reported, whichever
  // thread is done first.
  wrongKeyBody[wrongKeyBody.size() / 2] ^= 2;
  expect(wrongKeyBody, QfwStatus::BadDigest, QfwStatus::BadDigest, "wrong key and body byte");

  const auto unsignedPkg = make("u.qfw", (5u << 20) / 4, "");
  expect(unsignedPkg, QfwStatus::NoSignature, QfwStatus::Ok, "unsigned");
  auto unsignedBody = unsignedPkg;
  unsignedBody[unsignedBody.size() / 2] ^= 2;
  expect(unsignedBody, QfwStatus::BadDigest, QfwStatus::BadDigest, "unsigned and body byte");

  auto cut = good;
  cut.resize(cut.size() - 1);
  expect(cut, QfwStatus::BadDigest, QfwStatus::BadDigest, "last byte cut");
  // SIGN is the last entry, so after the cut its stored size reaches one byte past the end. With
  // the digest right, the directory check reports that under both policies.
  ASSERT_TRUE(qfw::SealPackage(cut));
  expect(cut, QfwStatus::EntryPastEnd, QfwStatus::EntryPastEnd, "last byte cut, digest made again");

  auto magic = good;
  magic[0] ^= 0x20;
  expect(magic, QfwStatus::BadMagic, QfwStatus::BadMagic, "magic");
}

TEST_F(LargePackages, OneObjectOpensOneAfterAnother) {
  // The buffer kept from one package is read into for the next, larger or
  // smaller: what is open is always exactly the last file read.
  make("a.qfw", (3u << 20) / 2, "A");
  const auto bigA = big;
  make("c.qfw", (5u << 20) / 2, "A");
  const auto bigC = big;
  ASSERT_EQ(ws.pack(ws / "small.qfw", "--sign " + quote(ws.key("A")) + " " + entries()), 0);

  qfw::CQfwPackage p;
  std::vector<uint8_t> out;
  // The order makes the kept buffer shrink, grow and follow a failed open: 1.5 MiB, small, 2.5
  // MiB, 1.5 MiB, absent, 2.5 MiB, small, 1.5 MiB. A null hexFile marks the step that must fail.
  const struct {
    const char* file;
    QfwStatus status;
    const std::vector<uint8_t>* hexFile;
  } steps[] = {{"a.qfw", QfwStatus::Ok, &bigA},          {"small.qfw", QfwStatus::Ok, &hex},
               {"c.qfw", QfwStatus::Ok, &bigC},          {"a.qfw", QfwStatus::Ok, &bigA},
               {"absent.qfw", QfwStatus::CannotOpen, nullptr}, {"c.qfw", QfwStatus::Ok, &bigC},
               {"small.qfw", QfwStatus::Ok, &hex},       {"a.qfw", QfwStatus::Ok, &bigA}};
  for (const auto& step : steps) {
    ASSERT_EQ(p.Open(ws / step.file, firmware()), step.status) << step.file;
    if (!step.hexFile) {
      EXPECT_FALSE(p.IsOpen());
      EXPECT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::NotOpen);
      continue;
    }
    const auto file = readBytes(ws / step.file);
    // Comparing with both end iterators also compares the lengths, so a tail left from a larger
    // package fails here.
    EXPECT_TRUE(std::equal(p.Bytes().begin(), p.Bytes().end(), file.begin(), file.end())) << step.file;
    ASSERT_EQ(p.ExtractEntry("HexFile", out), QfwStatus::Ok) << step.file;
    EXPECT_EQ(out, *step.hexFile) << step.file;
  }
  // the size cap holds for a buffer kept from a larger package too
  auto o = firmware();
  o.maxPackageSize = std::filesystem::file_size(ws / "a.qfw") - 1;
  // c.qfw is larger than a.qfw, so the buffer could already take a.qfw whole; the limit must be
  // held against the file's size and not against the room there is.
  ASSERT_EQ(p.Open(ws / "c.qfw", firmware()), QfwStatus::Ok);
  EXPECT_EQ(p.Open(ws / "a.qfw", o), QfwStatus::TooLarge);
  EXPECT_FALSE(p.IsOpen());
}

}  // namespace
