#include "qfw/qfw_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

#include "corehelp/lzari.h"
#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace qfw {

namespace {

// Below this the second thread costs more than the hash it takes over.
constexpr size_t kParallelDigestFrom = 1u << 20;

using ImageSpans = std::array<std::span<const uint8_t>, 4>;

bool sha256Spans(const ImageSpans& spans, std::array<uint8_t, 32>& out) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (const auto& p : spans) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  unsigned int len = 0;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &len) == 1 && len == out.size();
  EVP_MD_CTX_free(ctx);
  return ok;
}

// The signed image, described by spans of the package copy instead of a
// second copy of it.
struct SignedImage {
  std::span<const uint8_t> head;       // file bytes before the body digest
  std::span<const uint8_t> digest;     // the digest the unsigned package had
  std::span<const uint8_t> body;       // the rest of the signed file bytes
  std::span<const uint8_t> tailData;   // signed bytes of the tail
  std::span<const uint8_t> signature;  // r || s
  size_t signedFileEnd = 0;            // entries must end at or before this
};

QfwStatus describeImage(std::span<const uint8_t> file, std::span<const uint8_t> sign, SignedImage& img) {
  if (sign.size() <= kSignSuffixSize) {
    // A short SIGN entry leaves the whole file, unchanged, as the image.
    if (file.size() < kSignatureSize + kHeaderSize) return QfwStatus::BadSignLayout;
    const size_t end = file.size() - kSignatureSize;
    img.head = file.first(kDigestOffset);
    img.digest = file.subspan(kDigestOffset, kDigestSize);
    img.body = file.subspan(kHeaderSize, end - kHeaderSize);
    img.tailData = {};
    img.signature = file.subspan(end, kSignatureSize);
    img.signedFileEnd = end;
    return QfwStatus::Ok;
  }
  const auto trailer = sign.last(kSignTrailerSize);
  if (trailer[0] != 1 || trailer[1] != 0) return QfwStatus::BadSignLayout;
  velmora::ByteReader tr(trailer);
  uint32_t length = 0;
  tr.seek(kSignTrailerLengthOffset);
  tr.u32le(length);
  const auto tail = sign.first(sign.size() - kSignSuffixSize);
  const auto saved = sign.subspan(tail.size(), kDigestSize);
  // The unsigned package had at least its header, the tail carries at least
  // the signature, and both lie within the bytes read: anything else cannot
  // have been signed and must not steer a read.
  if (length < kHeaderSize || tail.size() < kSignatureSize ||
      static_cast<uint64_t>(length) + tail.size() > file.size())
    return QfwStatus::BadSignLayout;
  img.head = file.first(kDigestOffset);
  img.digest = saved;
  img.body = file.subspan(kHeaderSize, length - kHeaderSize);
  img.tailData = tail.first(tail.size() - kSignatureSize);
  img.signature = tail.last(kSignatureSize);
  img.signedFileEnd = length;
  return QfwStatus::Ok;
}

// The SHA-256 of the signed image on a second thread while the caller makes
// the body digest. The caller keeps the MD5, the longer of the two: a thread
// just started may wait for a processor, and that wait is hidden behind the
// MD5 only on this side. Without a thread the hash is made in wait().
class Sha256Beside {
public:
  Sha256Beside(const ImageSpans& spans, std::array<uint8_t, 32>& out) : spans_(spans), out_(out) {
    try {
      thread_ = std::thread([this] { ok_ = sha256Spans(spans_, out_); });
    } catch (const std::system_error&) {
    }
  }
  ~Sha256Beside() {
    if (thread_.joinable()) thread_.join();
  }
  Sha256Beside(const Sha256Beside&) = delete;
  Sha256Beside& operator=(const Sha256Beside&) = delete;

  // False when the hash could not be made.
  bool wait() {
    if (!thread_.joinable()) return sha256Spans(spans_, out_);
    thread_.join();
    return ok_;
  }

private:
  const ImageSpans& spans_;
  std::array<uint8_t, 32>& out_;
  bool ok_ = false;
  std::thread thread_;
};

// A package file open for reading: a regular file of at most maxSize bytes.
class PackageFile {
public:
  PackageFile() = default;
  ~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  QfwStatus open(const std::filesystem::path& path, uint64_t maxSize) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return QfwStatus::CannotOpen;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return QfwStatus::CannotOpen;
    if (static_cast<uint64_t>(st.st_size) > maxSize) return QfwStatus::TooLarge;
    size_ = static_cast<size_t>(st.st_size);
    return QfwStatus::Ok;
  }
  size_t size() const { return size_; }

  // Reads the whole file into data (size() bytes). False when the file
  // shrank or grew while read: it is not the file that was sized.
  bool read(uint8_t* data) {
    size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::read(fd_, data + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    uint8_t extra = 0;
    return done == size_ && ::read(fd_, &extra, 1) == 0;
  }

private:
  int fd_ = -1;
  size_t size_ = 0;
};

// One read into memory; every check and extraction works on these bytes, so
// the file changing on disk afterwards changes nothing. The read goes into
// the caller's buffer, so a package opened again reuses its memory: every
// byte of it is read over, and only what it grows by is cleared first. A
// failed read leaves the buffer empty.
QfwStatus readPackageInto(const std::filesystem::path& path, uint64_t maxSize, std::vector<uint8_t>& bytes) {
  PackageFile file;
  if (QfwStatus s = file.open(path, maxSize); s != QfwStatus::Ok) return s;
  try {
    bytes.resize(file.size());
  } catch (const std::bad_alloc&) {
    return QfwStatus::NoMemory;
  }
  if (!file.read(bytes.data())) {
    bytes.clear();
    return QfwStatus::CannotOpen;
  }
  return QfwStatus::Ok;
}

}  // namespace

const char* QfwStatusText(QfwStatus s) {
  switch (s) {
    case QfwStatus::Ok: return "ok";
    case QfwStatus::CannotOpen: return "cannot open the package";
    case QfwStatus::TooLarge: return "package too large";
    case QfwStatus::NoMemory: return "out of memory";
    case QfwStatus::TooShort: return "package shorter than its header";
    case QfwStatus::BadMagic: return "not a package (wrong magic text)";
    case QfwStatus::BadVersion: return "unsupported package format version";
    case QfwStatus::BadDigest: return "package digest does not match its contents";
    case QfwStatus::BadDirectory: return "an entry header is cut short";
    case QfwStatus::NameTooLong: return "an entry name is 260 bytes or longer";
    case QfwStatus::EntryPastEnd: return "an entry's data reaches past the end of the package";
    case QfwStatus::TooManyEntries: return "package holds too many entries";
    case QfwStatus::NoSignature: return "package is not signed";
    case QfwStatus::SignNotLast: return "an entry follows the signature";
    case QfwStatus::EntryNotSigned: return "an entry lies outside the signed part of the package";
    case QfwStatus::BadSignLayout: return "signature entry is malformed";
    case QfwStatus::BadSignature: return "signature does not verify";
    case QfwStatus::NotOpen: return "no package is open";
    case QfwStatus::NotFound: return "no such entry";
    case QfwStatus::BadEntryData: return "entry data is not a valid compressed stream";
    case QfwStatus::EntryTooLarge: return "expanded entry too large";
    case QfwStatus::CannotWriteTemp: return "cannot write the temporary file";
  }
  return "unknown error";
}

std::string QfwRefusalText(QfwStatus status, const QfwKeys& keys, std::string_view setting) {
  switch (status) {
    case QfwStatus::Ok: return {};
    case QfwStatus::NoSignature: return "The package is not signed.";
    case QfwStatus::BadSignature:
      // Without a usable certificate (and no built-in key) no package can
      // verify: that is the thing to mend, not the package.
      if (!keys.builtInPoint && (keys.certificate.empty() || !CQfwSignature::CertificateUsable(keys.certificate))) {
        std::string text = keys.certificate.empty() ? std::string("No certificate is set up")
                                                    : "No usable certificate at " + keys.certificate.string();
        if (!setting.empty()) text += " (named by " + std::string(setting) + ")";
        return text + ": packages cannot be checked.";
      }
      return "The package's signature does not verify.";
    case QfwStatus::CannotOpen:
    case QfwStatus::TooLarge:
    case QfwStatus::NoMemory:
    case QfwStatus::NotOpen:
    case QfwStatus::CannotWriteTemp: return std::string("The package cannot be read: ") + QfwStatusText(status) + ".";
    default: return std::string("The package is damaged: ") + QfwStatusText(status) + ".";
  }
}

QfwStatus ReadPackageFile(const std::filesystem::path& path, uint64_t maxSize, std::vector<uint8_t>& bytes) {
  bytes.clear();
  return readPackageInto(path, maxSize, bytes);
}

static QfwStatus checkFixedHeader(std::span<const uint8_t> package) {
  if (package.size() < kHeaderSize) return QfwStatus::TooShort;
  if (std::memcmp(package.data(), kMagic.data(), kMagic.size()) != 0) return QfwStatus::BadMagic;
  if (package[16] != kVersionMajor || package[17] != kVersionMinor) return QfwStatus::BadVersion;
  return QfwStatus::Ok;
}

static QfwStatus checkDigest(std::span<const uint8_t> package) {
  Digest d;
  if (!ComputeBodyDigest(package.subspan(kHeaderSize), d)) return QfwStatus::NoMemory;
  if (std::memcmp(d.data(), package.data() + kDigestOffset, kDigestSize) != 0) return QfwStatus::BadDigest;
  return QfwStatus::Ok;
}

QfwStatus CheckHeader(std::span<const uint8_t> package) {
  if (QfwStatus s = checkFixedHeader(package); s != QfwStatus::Ok) return s;
  return checkDigest(package);
}

void CQfwPackage::Close() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  entries_.clear();
  tag_.clear();
  creationTime_ = 0;
  open_ = false;
}

QfwStatus CQfwPackage::Open(const std::filesystem::path& path, const QfwOpenOptions& options) {
  // The buffer of a package opened before is read into again.
  std::vector<uint8_t> bytes = std::move(bytes_);
  Close();
  QfwStatus s = readPackageInto(path, std::min<uint64_t>(options.maxPackageSize, UINT32_MAX), bytes);
  if (s == QfwStatus::Ok) s = OpenBytes(std::move(bytes), options);
  if (s != QfwStatus::Ok) QfwLog("qfw: " + path.string() + ": " + QfwStatusText(s));
  return s;
}

QfwStatus CQfwPackage::OpenBytes(std::vector<uint8_t> bytes, const QfwOpenOptions& options) {
  Close();
  if (bytes.size() > std::min<uint64_t>(options.maxPackageSize, UINT32_MAX)) return QfwStatus::TooLarge;
  if (QfwStatus s = checkFixedHeader(bytes); s != QfwStatus::Ok) return s;
  bytes_ = std::move(bytes);
  maxEntrySize_ = options.maxEntrySize;

  // The body digest is a pass over the whole copy that the signature's
  // SHA-256 makes as well; on a large package the two run side by side, the
  // digest made while the signature check hashes (or afterwards, when the
  // check stops before it hashes). The digest's failure comes first.
  QfwStatus digest = QfwStatus::Ok;
  QfwStatus s = QfwStatus::Ok;
  const bool parallel = options.signature == SignaturePolicy::Required && bytes_.size() >= kParallelDigestFrom;
  if (parallel) {
    bool digested = false;
    const auto makeDigest = [&] {
      digest = checkDigest(bytes_);
      digested = true;
    };
    s = readDirectory();
    if (s == QfwStatus::Ok) s = checkSignature(options, makeDigest);
    if (!digested) makeDigest();
  } else {
    digest = checkDigest(bytes_);
    if (digest == QfwStatus::Ok) {
      s = readDirectory();
      if (s == QfwStatus::Ok) s = checkSignature(options, {});
    }
  }
  if (digest != QfwStatus::Ok) s = digest;
  if (s != QfwStatus::Ok) {
    Close();
    return s;
  }
  open_ = true;
  return QfwStatus::Ok;
}

QfwStatus CQfwPackage::readDirectory() {
  velmora::ByteReader in(bytes_);
  uint32_t time = 0;
  std::string tag;
  in.seek(kTimeOffset);
  in.u32le(time);
  in.fixedString(tag, kTagSize);
  creationTime_ = time;
  tag_ = velmora::fromAnsi(tag);

  in.seek(kHeaderSize);
  while (!in.atEnd()) {
    if (entries_.size() == kMaxEntries) return QfwStatus::TooManyEntries;
    QfwEntryRecord e;
    e.headerOffset = static_cast<uint32_t>(in.pos());
    uint32_t nameLength = 0;
    if (!in.u32le(nameLength)) return QfwStatus::BadDirectory;
    if (nameLength > kMaxNameLength) return QfwStatus::NameTooLong;
    std::string raw;
    if (!in.has(nameLength)) return QfwStatus::BadDirectory;
    in.fixedString(raw, nameLength);
    if (!in.u32le(e.compressed) || !in.u32le(e.uncompressedSize) || !in.u32le(e.storedSize))
      return QfwStatus::BadDirectory;
    e.dataOffset = static_cast<uint32_t>(in.pos());
    // the stored size is checked against the bytes that are there before
    // anything is done with it
    if (!in.skip(e.storedSize)) return QfwStatus::EntryPastEnd;
    e.name = velmora::fromAnsi(raw);
    entries_.push_back(std::move(e));
  }
  return QfwStatus::Ok;
}

QfwStatus CQfwPackage::checkSignature(const QfwOpenOptions& options, const std::function<void()>& alongside) {
  if (options.signature == SignaturePolicy::NotLooked) return QfwStatus::Ok;
  const int index = FindEntry(kSignEntryName);
  if (index < 0) return QfwStatus::NoSignature;
  // The signature covers what precedes it; anything after it would be
  // unsigned content the firmware module still extracts.
  if (static_cast<size_t>(index) + 1 != entries_.size()) return QfwStatus::SignNotLast;
  std::vector<uint8_t> sign;
  if (QfwStatus s = ExtractEntry(kSignEntryName, sign); s != QfwStatus::Ok) return s;

  SignedImage img;
  if (QfwStatus s = describeImage(bytes_, sign, img); s != QfwStatus::Ok) return s;
  for (size_t i = 0; i + 1 < entries_.size(); ++i) {
    const auto& e = entries_[i];
    if (static_cast<uint64_t>(e.dataOffset) + e.storedSize > img.signedFileEnd) return QfwStatus::EntryNotSigned;
  }
  std::array<uint8_t, 32> sha{};
  const ImageSpans spans{img.head, img.digest, img.body, img.tailData};
  bool hashed = false;
  if (alongside) {
    Sha256Beside hash(spans, sha);
    alongside();
    hashed = hash.wait();
  } else {
    hashed = sha256Spans(spans, sha);
  }
  if (!hashed) return QfwStatus::NoMemory;
  if (!CQfwSignature::Verify(sha, img.signature.first<kSignatureSize>(), options.keys)) return QfwStatus::BadSignature;
  return QfwStatus::Ok;
}

std::string CQfwPackage::CreationTimeText() const {
  if (!open_) return {};
  const time_t t = static_cast<time_t>(creationTime_);
  struct tm local {};
  if (!localtime_r(&t, &local)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                static_cast<unsigned>(local.tm_sec));
  return text;
}

int CQfwPackage::FindEntry(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<int>(i);
  return -1;
}

QfwStatus CQfwPackage::ExtractEntry(std::string_view name, std::vector<uint8_t>& out) const {
  out.clear();
  if (bytes_.empty()) return QfwStatus::NotOpen;
  const int index = FindEntry(name);
  if (index < 0) return QfwStatus::NotFound;
  const QfwEntryRecord& e = entries_[static_cast<size_t>(index)];
  // bounds were checked when the directory was read
  const auto stored = std::span<const uint8_t>(bytes_).subspan(e.dataOffset, e.storedSize);
  try {
    if (!e.compressed) {
      out.assign(stored.begin(), stored.end());
      return QfwStatus::Ok;
    }
    // the stream starts with its 4-byte length; less cannot be a stream
    if (stored.size() < 4 || stored.size() > INT_MAX) return QfwStatus::BadEntryData;
    LZARIInternal* h = LZARI_create();
    if (!h) return QfwStatus::NoMemory;
    LZARI_SetMaxOutput(h, maxEntrySize_);
    uint8_t* expanded = nullptr;
    int length = 0;
    QfwStatus s = QfwStatus::Ok;
    if (LZARI_UnCompress(h, stored.data(), static_cast<int>(stored.size()), &expanded, &length) != 1) {
      const int err = LZARI_GetLastError(h);
      s = err == LZARI_ERR_TOO_LONG || err == LZARI_ERR_TOO_LARGE ? QfwStatus::EntryTooLarge
          : err == LZARI_ERR_NO_MEMORY                            ? QfwStatus::NoMemory
                                                                  : QfwStatus::BadEntryData;
    } else if (length > 0) {
      try {
        out.assign(expanded, expanded + length);
      } catch (const std::bad_alloc&) {
        s = QfwStatus::NoMemory;
      }
    }
    LZARI_destroy(h);
    return s;
  } catch (const std::bad_alloc&) {
    out.clear();
    return QfwStatus::NoMemory;
  }
}

std::optional<std::filesystem::path> CQfwPackage::ExtractEntryToTemp(std::string_view name, std::string_view hint,
                                                                     QfwStatus* status) const {
  auto fail = [&](QfwStatus s) -> std::optional<std::filesystem::path> {
    if (status) *status = s;
    QfwLog(std::string("qfw: extracting ") + std::string(name) + ": " + QfwStatusText(s));
    return std::nullopt;
  };
  std::vector<uint8_t> data;
  if (QfwStatus s = ExtractEntry(name, data); s != QfwStatus::Ok) return fail(s);

  // "Temp.ini" -> "Temp-XXXXXX.ini": callers and any tool reading the file
  // still see its kind, while every extraction gets its own name.
  std::string stem = velmora::sanitizeFileName(hint.empty() ? std::string_view("qfw") : hint, 64);
  std::string ext;
  if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) {
    ext = stem.substr(dot);
    stem.resize(dot);
  }
  std::string pattern = (velmora::tempFolder() / (stem + "-XXXXXX" + ext)).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkostemps(buf.data(), static_cast<int>(ext.size()), O_CLOEXEC);
  if (fd < 0) return fail(QfwStatus::CannotWriteTemp);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == data.size() && ::close(fd) == 0;
  if (!ok) {
    if (done != data.size()) ::close(fd);
    ::unlink(buf.data());
    return fail(QfwStatus::CannotWriteTemp);
  }
  if (status) *status = QfwStatus::Ok;
  return std::filesystem::path(buf.data());
}

void CQfwPackage::DeleteTempFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty()) return;
  // only files of the temporary folder: a caller's stray path must not
  // delete anything else
  const auto folder = std::filesystem::weakly_canonical(velmora::tempFolder(), ec);
  const auto parent = std::filesystem::weakly_canonical(path.parent_path(), ec);
  if (ec || parent != folder) return;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
}

}  // namespace qfw
