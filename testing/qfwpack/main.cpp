// qfwpack pack OUT [--time N] [--tag XYZ] [--sign KEY.pem] [--variant V]
//                  (-e NAME=FILE | -c NAME=FILE)...
// qfwpack verify PKG CERT.pem
// qfwpack list PKG
// qfwpack extract PKG NAME
//
// -e stores an entry plain, -c compressed, in the order given. Variants make
// the broken packages the reader must refuse:
//   entry-after-sign  an entry "Extra" after SIGN
//   entry-between     an entry "Extra" between the signed bytes and SIGN
//   bad-trailer       trailer byte 0 is 2
//   length-past-end   the trailer's length puts the image past the end
//   short-tail        a tail of 40 bytes
//   sign32            a SIGN entry of 32 bytes (no tail)
//   stored-past-end   the first entry's stored size reaches past the end
//   lower-sign        the signature entry is named "sign"
//   tampered          a body byte changed after signing (digest made again)
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "qfw/qfw_layout.h"
#include "qfw/qfw_package.h"

namespace {

// One -e or -c argument, split at its first equals sign; compressed is true for -c.
struct EntryArg {
  std::string name;
  std::string file;
  bool compressed = false;
};

// Returns the exit code 2, so callers can write "return usage()". Failures while doing the work
// give 1 instead, which lets a script tell the two apart.
int usage() {
  std::fprintf(stderr,
               "usage: qfwpack pack OUT [--time N] [--tag XYZ] [--sign KEY.pem] [--variant V] "
               "(-e NAME=FILE | -c NAME=FILE)...\n"
               "       qfwpack verify PKG CERT.pem\n"
               "       qfwpack list PKG\n"
               "       qfwpack extract PKG NAME\n");
  return 2;
}

// Replaces whatever out held. Reaching the end of the file does not set the bad bit, so an empty
// file succeeds with an empty vector and only a real read error returns false.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A failed open needs no check of its own: writing to such a stream does nothing and its state
// converts to false at the end.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// ECDSA P-256 over SHA-256 of data, as r || s.
bool signBytes(const std::string& keyPath, const std::vector<uint8_t>& data, std::array<uint8_t, 64>& rs) {
  FILE* f = std::fopen(keyPath.c_str(), "rb");
  if (!f) return false;
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // A DER signature varies in length, so the buffer takes the largest size the key can produce.
  // derLen goes in as that capacity and comes back as the length really written.
  std::vector<uint8_t> der(EVP_PKEY_get_size(key) > 0 ? static_cast<size_t>(EVP_PKEY_get_size(key)) : 0);
  size_t derLen = der.size();
  // The chain stops at the first failing step, so no OpenSSL call gets a null context. The type
  // test turns away keys that are not EC, such as RSA; the curve is not compared here.
  bool ok = ctx && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
            EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(ctx, der.data(), &derLen, data.data(), data.size()) == 1;
  // Both are freed before ok is looked at, so the failure path releases them too; EVP_MD_CTX_free
  // accepts null.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) return false;
  const uint8_t* p = der.data();
  // Decoding moves p forward, which is why it is a separate pointer and not the buffer's own.
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen));
  if (!sig) return false;
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  // r and s stay owned by sig, so they must be copied out before ECDSA_SIG_free and not freed
  // themselves.
  ECDSA_SIG_get0(sig, &r, &s);
  // Pads with leading zeros to a fixed width: an r of 31 bytes becomes one zero byte and those 31.
  // r fills bytes 0 to 31, s bytes 32 to 63. A number needing more than 32 bytes, as larger curves
  // give, makes the call return -1 and signing fail.
  ok = BN_bn2binpad(r, rs.data(), 32) == 32 && BN_bn2binpad(s, rs.data() + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  return ok;
}

// Builds the package in memory: header, entries, seal, then with a key the SIGN entry and a second
// seal. The output file is written last, so an error before that leaves an existing file
// untouched.
int pack(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string out = argv[2];
  // The current time goes into the header unless --time replaces it, which a package that must
  // come out the same each run needs.
  uint32_t time = static_cast<uint32_t>(std::time(nullptr));
  std::string tag(qfw::kDefaultTag);
  std::string key, variant;
  std::vector<EntryArg> entries;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    // Each option takes a value, so a last argument standing alone is a usage error, whatever it
    // is. The increment below consumes the value.
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--time") {
      // stoul throws on text that is no number; main catches that and exits with 1.
      time = static_cast<uint32_t>(std::stoul(v));
    } else if (a == "--tag") {
      tag = v;
    } else if (a == "--sign") {
      key = v;
    } else if (a == "--variant") {
      variant = v;
    } else if (a == "-e" || a == "-c") {
      // Only the first equals sign splits, so "A=b=c" names entry A and reads the file "b=c".
      const size_t eq = v.find('=');
      if (eq == std::string::npos) return usage();
      entries.push_back({v.substr(0, eq), v.substr(eq + 1), a == "-c"});
    } else {
      return usage();
    }
  }

  std::vector<uint8_t> pkg = qfw::NewPackageHeader(time, tag);
  for (const auto& e : entries) {
    std::vector<uint8_t> data, stored;
    if (!readFile(e.file, data)) {
      std::fprintf(stderr, "qfwpack: cannot read %s\n", e.file.c_str());
      return 1;
    }
    if (e.compressed && !qfw::CompressEntryData(data, stored)) {
      std::fprintf(stderr, "qfwpack: cannot compress %s\n", e.file.c_str());
      return 1;
    }
    // The size argument is that of the plain data even for a compressed entry; the stored size
    // follows from the bytes handed over.
    qfw::AppendEntry(pkg, e.name, e.compressed ? 1 : 0, static_cast<uint32_t>(data.size()),
                     e.compressed ? stored : data);
  }
  // Sealing puts the digest into the header. It has to happen before signing, which copies the
  // digest and signs the header with it.
  qfw::SealPackage(pkg);
  // Without a key this is the one variant that has an effect; the others are applied in the
  // signing block.
  if (variant == "stored-past-end" && key.empty()) {
    // with no signature the directory is the first thing to trip over it
    if (pkg.size() > qfw::kHeaderSize + 4) {
      const size_t nameLength = pkg[qfw::kHeaderSize];
      // An entry starts with four bytes, the first being the name length, then the name; the
      // stored size lies 8 bytes after the name. For a name of 4 characters that is 16 bytes past
      // the header.
      const size_t at = qfw::kHeaderSize + 4 + nameLength + 8;
      pkg[at] = pkg[at + 1] = pkg[at + 2] = 0xFF;
      // With the low byte first the four bytes read 0x7FFFFFFF, far more than the package holds.
      pkg[at + 3] = 0x7F;
      // Sealed again so that the digest matches the altered bytes and the reader gets as far as
      // the bad size.
      qfw::SealPackage(pkg);
    }
  }

  if (!key.empty()) {
    // Length and digest describe the package as it stands before SIGN. Both are taken now because
    // the appends and the final seal below change them.
    const uint32_t unsignedLength = static_cast<uint32_t>(pkg.size());
    qfw::Digest unsignedDigest;
    std::memcpy(unsignedDigest.data(), pkg.data() + qfw::kDigestOffset, unsignedDigest.size());
    const auto header = qfw::SignEntryHeader();
    std::vector<uint8_t> image(pkg);
    // The signature covers the sealed package followed by the SIGN entry's header. This is done on
    // a copy, since AppendEntry later writes the real entry into pkg.
    image.insert(image.end(), header.begin(), header.end());
    std::array<uint8_t, 64> rs{};
    if (!signBytes(key, image, rs)) {
      std::fprintf(stderr, "qfwpack: cannot sign with %s (an EC P-256 private key in PEM is needed)\n", key.c_str());
      return 1;
    }
    std::vector<uint8_t> sign = qfw::MakeSignData(header, rs, unsignedDigest, unsignedLength);
    std::string signName(qfw::kSignEntryName);

    // The variants come after signing, so the signature itself stays correct for the original
    // bytes and just the chosen spot is broken.
    if (variant == "entry-between") {
      const uint8_t extra[] = {'u', 'n', 's', 'i', 'g', 'n', 'e', 'd'};
      qfw::AppendEntry(pkg, "Extra", 0, sizeof extra, extra);
    } else if (variant == "bad-trailer") {
      sign[sign.size() - qfw::kSignTrailerSize] = 2;
    } else if (variant == "short-tail") {
      // Cuts from the front and keeps the last 40 bytes of the tail plus the suffix. With the
      // 32-byte suffix that sign32 leaves, 72 bytes remain.
      sign.erase(sign.begin(), sign.begin() + static_cast<long>(sign.size() - qfw::kSignSuffixSize - 40));
    } else if (variant == "sign32") {
      sign.erase(sign.begin(), sign.end() - static_cast<long>(qfw::kSignSuffixSize));
    } else if (variant == "lower-sign") {
      signName = "sign";
    }
    if (variant == "length-past-end") {
      // the final size itself: image = that plus the tail, past the end
      const uint32_t finalSize = static_cast<uint32_t>(pkg.size() + qfw::kSignEntryHeaderSize + sign.size());
      // The length is the last field of the trailer, so it fills the final four bytes of the sign
      // data.
      std::memcpy(sign.data() + sign.size() - 4, &finalSize, 4);
    }
    qfw::AppendEntry(pkg, signName, 0, static_cast<uint32_t>(sign.size()), sign);
    if (variant == "entry-after-sign") {
      const uint8_t extra[] = {'a', 'f', 't', 'e', 'r'};
      qfw::AppendEntry(pkg, "Extra", 0, sizeof extra, extra);
    } else if (variant == "tampered") {
      // The body of the first entry begins 12 bytes after its name. Flipping one bit guarantees a
      // different byte, whatever it was.
      pkg[qfw::kHeaderSize + 4 + pkg[qfw::kHeaderSize] + 12] ^= 0x01;
    } else if (variant == "stored-past-end") {
      // The same field as in the unsigned case above, changed only now so that the signature was
      // made over the correct size.
      const size_t at = qfw::kHeaderSize + 4 + pkg[qfw::kHeaderSize] + 8;
      pkg[at] = pkg[at + 1] = pkg[at + 2] = 0xFF;
      pkg[at + 3] = 0x7F;
    }
    // The digest must cover the SIGN entry and the variant's changes. It replaces the digest that
    // was signed, which is why the sign data carries the earlier one.
    qfw::SealPackage(pkg);
  }
  if (!writeFile(out, pkg)) {
    std::fprintf(stderr, "qfwpack: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

int verify(int argc, char** argv) {
  if (argc != 4) return usage();
  // The sink is set before Open so that messages from opening are seen. They go to stderr, leaving
  // stdout with one line, "ok" or the status text. The explicit length is needed because a
  // string_view need not end in a zero.
  qfw::SetQfwLogSink([](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); });
  qfw::QfwOpenOptions options;
  options.signature = qfw::SignaturePolicy::Required;
  options.keys.certificate = argv[3];
  qfw::CQfwPackage package;
  const qfw::QfwStatus s = package.Open(argv[2], options);
  if (s != qfw::QfwStatus::Ok) {
    std::printf("%s\n", qfw::QfwStatusText(s));
    return 1;
  }
  std::printf("ok\n");
  return 0;
}

// Shared by list and extract. With the signature not looked at, no certificate is needed; a
// failure is reported here, so callers just return 1.
bool openForReading(const char* path, qfw::CQfwPackage& package) {
  qfw::QfwOpenOptions options;
  options.signature = qfw::SignaturePolicy::NotLooked;
  const qfw::QfwStatus s = package.Open(path, options);
  if (s != qfw::QfwStatus::Ok) {
    std::fprintf(stderr, "qfwpack: %s: %s\n", path, qfw::QfwStatusText(s));
    return false;
  }
  return true;
}

int list(int argc, char** argv) {
  if (argc != 3) return usage();
  qfw::CQfwPackage package;
  if (!openForReading(argv[2], package)) return 1;
  for (const auto& e : package.Entries()) std::printf("%s\n", e.name.c_str());
  return 0;
}

// Writes the entry's bytes to stdout and errors to stderr, so the output can be redirected into a
// file.
int extract(int argc, char** argv) {
  if (argc != 4) return usage();
  qfw::CQfwPackage package;
  if (!openForReading(argv[2], package)) return 1;
  std::vector<uint8_t> data;
  if (const qfw::QfwStatus s = package.ExtractEntry(argv[3], data); s != qfw::QfwStatus::Ok) {
    std::fprintf(stderr, "qfwpack: %s: %s\n", argv[3], qfw::QfwStatusText(s));
    return 1;
  }
  // The flush makes a late write error, such as a full disk, count in the exit code. An empty
  // entry writes nothing and still returns 0.
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  // Covers exceptions from all four commands, so bad numbers or lack of memory end with a message
  // and 1. An unknown command falls through to the usage text and 2.
  try {
    if (cmd == "pack") return pack(argc, argv);
    if (cmd == "verify") return verify(argc, argv);
    if (cmd == "list") return list(argc, argv);
    if (cmd == "extract") return extract(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qfwpack: %s\n", e.what());
    return 1;
  }
  return usage();
}
