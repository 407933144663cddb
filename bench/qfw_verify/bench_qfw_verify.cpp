// A 16 MiB signed firmware package (HexFile stored plain): open, verify and
// extract through qfw, against `openssl dgst -sha256` of the same file plus a
// plain read of it, alternately in the same run. RATIO open_verify_extract is
// the median of qfw's runs over the median of the reference's (goal: 1.5 or
// less). The package object and the extraction buffer are kept between runs,
// as a caller that opens packages one after another keeps them.
//
// The phases of the qfw run over the one copy are measured on their own too:
// the MD5 body digest (which the reference does not make; qfw runs it beside
// the SHA-256) and the SHA-256 of the signed image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "velbench/ratio.h"
#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"

// Makes one signed package in a temporary folder with a throwaway key, then times qfw on it
// against a plain read plus the openssl command line. The benchmarks share that package through
// fixture(), and its public key point reaches qfw through options(), so the signature made here
// can be checked. The ratio benchmark hands two callables to velbench::Alternate, each returning
// false when its run failed. The phase benchmarks load the file before their loops and time only
// the digest over bytes in memory.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir;
  fs::path package;
  qfw::EcPoint point{};
  size_t size = 0;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "qfw-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    package = dir / "big.qfw";

    EVP_PKEY* key = EVP_EC_gen("P-256");
    uint8_t raw[65];
    size_t len = 0;
    if (!key || !EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, raw, sizeof raw, &len) || len != 65)
      std::abort();
    // The octet string is the uncompressed P-256 point: one tag byte, then X and Y of 32 bytes
    // each. Skipping the tag leaves the 64 bytes that are kept.
    std::memcpy(point.data(), raw + 1, 64);

    // an Intel-HEX-like text image: what firmware packages carry
    std::vector<uint8_t> hex;
    hex.reserve(16u << 20);
    // The fixed seed gives the same image in every run, so timings compare like with like.
    std::mt19937 rng(7);
    static const char* digits = "0123456789ABCDEF";
    // A record is 45 bytes: the colon, 42 digits, CR and LF. The limit is 16,777,216 - 4,096 =
    // 16,773,120 bytes, which 372,736 records fill exactly, leaving 4 KiB for the header and the
    // other entries.
    while (hex.size() + 45 <= (16u << 20) - 4096) {
      hex.push_back(':');
      for (int i = 0; i < 42; ++i) hex.push_back(static_cast<uint8_t>(digits[rng() & 15]));
      hex.push_back('\r');
      hex.push_back('\n');
    }
    const std::string ini = "[Target]\r\nFwVer=V3.10\r\nProject=Bench\r\n";
    std::vector<uint8_t> iniStream;
    qfw::CompressEntryData({reinterpret_cast<const uint8_t*>(ini.data()), ini.size()}, iniStream);

    std::vector<uint8_t> pkg = qfw::NewPackageHeader(1700000000);
    // The size given is that of the text before compression, while the bytes are the compressed
    // stream. HexFile below goes in as it is.
    qfw::AppendEntry(pkg, "IniFile", 1, static_cast<uint32_t>(ini.size()), iniStream);
    qfw::AppendEntry(pkg, "HexFile", 0, static_cast<uint32_t>(hex.size()), hex);
    // This first seal must come before the digest and length are copied: both describe the package
    // as it stands without its SIGN entry.
    qfw::SealPackage(pkg);

    const uint32_t length = static_cast<uint32_t>(pkg.size());
    qfw::Digest digest;
    std::memcpy(digest.data(), pkg.data() + qfw::kDigestOffset, digest.size());
    const auto header = qfw::SignEntryHeader();
    // The signed message is the sealed package followed by the SIGN entry's header, so it is put
    // together in a copy and pkg stays as it was.
    std::vector<uint8_t> image(pkg);
    image.insert(image.end(), header.begin(), header.end());
    uint8_t der[128];
    // Holds the buffer's capacity going in and the signature's real length coming out; a P-256
    // signature in DER takes at most 72 bytes.
    size_t derLen = sizeof der;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx, der, &derLen, image.data(), image.size()) != 1)
      std::abort();
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    const uint8_t* p = der;
    // DER drops leading zeros, so r and s vary in length. They are unpacked and padded on the left
    // to 32 bytes each, which keeps s at offset 32 even when r is short.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen));
    std::array<uint8_t, 64> rs{};
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs.data() + 32, 32);
    ECDSA_SIG_free(sig);
    const auto sign = qfw::MakeSignData(header, rs, digest, length);
    qfw::AppendEntry(pkg, "SIGN", 0, static_cast<uint32_t>(sign.size()), sign);
    // The package has grown since the first seal, so it is sealed again. The signature still
    // refers to the digest and length taken before.
    qfw::SealPackage(pkg);
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a benchmark opens it.
    std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(pkg.data()),
                                                   static_cast<std::streamsize>(pkg.size()));
    size = pkg.size();
  }
  ~Fixture() {
    // With an error code, a failed removal is dropped instead of thrown from the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  qfw::QfwOpenOptions options() const {
    qfw::QfwOpenOptions o;
    o.keys.builtInPoint = point;
    return o;
  }
};

// Built on the first call and destroyed at exit; callers fetch it before their timing loops, so
// key making and signing are not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<uint8_t> plainRead(const fs::path& p) {
  std::vector<uint8_t> bytes;
  qfw::ReadPackageFile(p, UINT64_MAX, bytes);
  return bytes;
}

// True only if the child started, ended normally and returned 0. Its digest goes to /dev/null, and
// the wait both reaps the child and puts its whole life, start-up included, into the caller's
// time.
bool opensslDigest(const fs::path& p) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string file = p.string();
  char* argv[] = {const_cast<char*>("openssl"), const_cast<char*>("dgst"), const_cast<char*>("-sha256"),
                  const_cast<char*>(file.c_str()), nullptr};
  pid_t pid;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}


void BM_Reference_ReadAndOpensslDgst(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    auto bytes = plainRead(f.package);
    benchmark::DoNotOptimize(bytes.data());
    if (!opensslDigest(f.package)) state.SkipWithError("openssl dgst failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size));
}

void BM_Qfw_OpenVerifyExtract(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto options = f.options();
  qfw::CQfwPackage p;
  std::vector<uint8_t> hex, read;
  auto ours = [&] {
    if (p.Open(f.package, options) != qfw::QfwStatus::Ok) return false;
    if (p.ExtractEntry("HexFile", hex) != qfw::QfwStatus::Ok) return false;
    benchmark::DoNotOptimize(hex.data());
    // f.size counts the whole package, so this holds only while everything besides the image takes
    // less than 4,096 bytes; a truncated extraction fails the run.
    return hex.size() + 4096 > f.size;  // the whole image came out
  };
  auto reference = [&] {
    if (qfw::ReadPackageFile(f.package, UINT64_MAX, read) != qfw::QfwStatus::Ok || read.size() != f.size) return false;
    benchmark::DoNotOptimize(read.data());
    return opensslDigest(f.package);
  };
  velbench::Medians m;
  for (auto _ : state) m = velbench::Alternate(velbench::Pick(21, 11), ours, reference);
  state.counters["x_reference"] = m.ratio();
  velbench::Report(state, "open_verify_extract", m, "<=1.5", "a run failed");
}

void BM_Phase_BodyDigestMD5(benchmark::State& state) {
  const auto bytes = plainRead(fixture().package);
  for (auto _ : state) benchmark::DoNotOptimize(qfw::CheckHeader(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// Hashes the whole file, SIGN entry included, which is slightly more than the bytes that were
// signed.
void BM_Phase_Sha256(benchmark::State& state) {
  const auto bytes = plainRead(fixture().package);
  uint8_t out[32];
  unsigned int len = 0;
  for (auto _ : state) {
    EVP_Digest(bytes.data(), bytes.size(), out, &len, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

BENCHMARK(BM_Reference_ReadAndOpensslDgst)->Unit(benchmark::kMillisecond);
// One iteration is enough because Alternate repeats both sides itself. Real time is used since the
// openssl child's work does not show in this process's CPU time.
BENCHMARK(BM_Qfw_OpenVerifyExtract)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Phase_BodyDigestMD5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phase_Sha256)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
