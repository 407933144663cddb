/*
 * Runs the tpftool program through the shell and checks its exit codes, its standard output and
 * the packages it writes. Files a test makes live in a temporary folder, and packages are read
 * back with the suite's own reader or byte by byte. Exit code 0 stands for success, 1 for refused
 * input and 2 for an unknown command. One test instead compares a package made beforehand with its
 * source files.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "corehelp/lzari.h"
#include "corehelp/tpf.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

struct TempDir {
  fs::path path = *velmora::makeTempFolder("tpftool-test");
  ~TempDir() {
    // Taking an error code keeps remove_all from throwing filesystem_error out of the destructor,
    // which would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void writeFile(const fs::path& p, const Bytes& b) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before tpftool starts.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs tpftool with the given arguments (paths made by the test only) and
// returns its standard output and exit code.
std::string tpftool(const std::string& args, int& exitCode) {
  const std::string cmd = std::string("'") + TPFTOOL_PATH + "' " + args + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The output is read to its end first, since closing the pipe earlier could kill a child still
  // writing. A child ended by a signal gives -1, which no test expects.
  const int status = pclose(p);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The entry through the suite's reader, or "<null>".
std::string readEntry(const fs::path& pkg, const std::u16string& name) {
  LZARIInternal* h = TPFOperator_create();
  int len = 0;
  const char* d = TPFOperator_GetCharArray(h, velmora::utf8ToUtf16(pkg.string()).c_str(), name.c_str(), &len);
  // The explicit length keeps zero bytes, which binary.bin contains, and lets an empty entry give
  // "" rather than "<null>".
  std::string r = d ? std::string(d, static_cast<size_t>(len)) : "<null>";
  TPFOperator_destroy(h);
  return r;
}

TEST(Tpftool, PackageMadeByTheBuildReads) {
  const fs::path pkg = TPF_FIXTURE_PACKAGE;
  for (const char* name : {"instr_lookup", "ver_info"}) {
    const Bytes want = readFile(fs::path(TPF_FIXTURE_DIR) / name);
    EXPECT_EQ(readEntry(pkg, velmora::utf8ToUtf16(name)), std::string(want.begin(), want.end())) << name;
  }
}

TEST(Tpftool, PackListExtract) {
  TempDir t;
  const fs::path in = t.path / "in";
  fs::create_directories(in / "subfolder");
  std::mt19937 rng(1);
  Bytes binary(100000);
  // The fixed seed gives the same data on every run; only seven byte values, 0 to 6, leave the
  // coder something to compress.
  for (auto& b : binary) b = static_cast<uint8_t>(rng() % 7);
  const std::string text = "<table>\r\n<row a=\"1\"/>\r\n</table>\r\n";
  writeFile(in / "text.xml", Bytes(text.begin(), text.end()));
  writeFile(in / "binary.bin", binary);
  writeFile(in / "empty", {});
  writeFile(in / "ABCDEFGHIJKLMNOPQRST", Bytes{'2', '0'});
  writeFile(in / "Ma\xC3\x9F", Bytes{'s', 's'});
  writeFile(in / "subfolder" / "ignored", Bytes{'x'});
  const fs::path pkg = t.path / "out.tpf";
  int rc = -1;
  tpftool("pack " + q(in) + " " + q(pkg), rc);
  ASSERT_EQ(rc, 0);

  // The layout as the format gives it, read here by hand.
  const Bytes raw = readFile(pkg);
  // 37 bytes of text, 16 of digest and a 4-byte count make 57, where the directory starts; the
  // count's low byte is therefore at 53.
  ASSERT_GT(raw.size(), 57u);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 37), "Norvale Ltd. DO NOT MODIFY THIS FILE!");
  EXPECT_EQ(raw[53], 5);
  EXPECT_EQ(std::string(raw.begin() + 57, raw.begin() + 77), "ABCDEFGHIJKLMNOPQRST");
  // The first slot's 20-byte name is followed by its stream's offset, low byte first: five slots
  // of 24 bytes put that stream at 57 + 120 = 177.
  EXPECT_EQ(raw[77] | raw[78] << 8, 57 + 5 * 24);

  EXPECT_EQ(readEntry(pkg, u"text.xml"), text);
  EXPECT_EQ(readEntry(pkg, u"binary.bin"), std::string(binary.begin(), binary.end()));
  EXPECT_EQ(readEntry(pkg, u"empty"), "");
  EXPECT_EQ(readEntry(pkg, u"ABCDEFGHIJKLMNOPQRST"), "20");
  EXPECT_EQ(readEntry(pkg, u"Ma\u00DF"), "ss");
  EXPECT_EQ(readEntry(pkg, u"ignored"), "<null>");

  // Names come in byte order, upper case before lower, with their unpacked sizes.
  EXPECT_EQ(tpftool("list " + q(pkg), rc),
            "ABCDEFGHIJKLMNOPQRST\t2\nMa\xC3\x9F\t2\nbinary.bin\t100000\nempty\t0\ntext.xml\t" +
                std::to_string(text.size()) + "\n");
  EXPECT_EQ(rc, 0);
  const std::string extracted = tpftool("extract " + q(pkg) + " binary.bin", rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(extracted, std::string(binary.begin(), binary.end()));
  tpftool("extract " + q(pkg) + " nothere", rc);
  EXPECT_EQ(rc, 1);

  // Packing again gives the same bytes.
  tpftool("pack " + q(in) + " " + q(t.path / "again.tpf"), rc);
  EXPECT_EQ(readFile(t.path / "again.tpf"), raw);
}

TEST(Tpftool, RefusesWhatTheFormatCannotHold) {
  TempDir t;
  int rc = -1;
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"21 characters", "ABCDEFGHIJKLMNOPQRSTU"},
      {"outside the ANSI code page", "\xE6\x97\xA5\xE6\x9C\xAC"},
  };
  for (const auto& c : cases) {
    const fs::path in = t.path / c.name;
    fs::create_directories(in);
    writeFile(in / c.file, Bytes{'x'});
    const fs::path out = t.path / (std::string(c.name) + ".tpf");
    tpftool("pack " + q(in) + " " + q(out), rc);
    EXPECT_EQ(rc, 1) << c.name;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  fs::create_directories(t.path / "none");
  tpftool("pack " + q(t.path / "none") + " " + q(t.path / "none.tpf"), rc);
  EXPECT_EQ(rc, 1);
  tpftool("pack " + q(t.path / "missing") + " " + q(t.path / "m.tpf"), rc);
  EXPECT_EQ(rc, 1);
  tpftool("frobnicate", rc);
  EXPECT_EQ(rc, 2);
}

TEST(Tpftool, ListRefusesADamagedPackage) {
  TempDir t;
  Bytes pkg = readFile(TPF_FIXTURE_PACKAGE);
  ASSERT_FALSE(pkg.empty());
  // The last byte lies inside the digested part, so one flipped bit there breaks the digest and
  // nothing may be listed.
  pkg.back() ^= 1;
  writeFile(t.path / "bad.tpf", pkg);
  int rc = -1;
  EXPECT_EQ(tpftool("list " + q(t.path / "bad.tpf"), rc), "");
  EXPECT_EQ(rc, 1);
}

}  // namespace
