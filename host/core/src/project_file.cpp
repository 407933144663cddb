/*
 * Stores a project's instrument record, topology and submodule list as streams of a GENERAL
 * storage in a compound file, reads them back, and keeps a working folder for temporary projects.
 * Writing lays each record into fixed byte offsets, compresses all but S4 and puts a length in
 * front; reading checks the S1 digest before unpacking and hands out results only at the end. The
 * working folder is made on first use, shared under a mutex by the whole process and removed at
 * normal exit. Its name carries the pid, by which a later run recognises folders left behind.
 */
#include "hostcore/project_file.h"
#include "hostcore/submodule_info.h"

#include <openssl/rand.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <cstdio>
#include <cstring>

#include "corehelp/input_parameters.h"
#include "corehelp/lzari.h"
#include "corehelp/md5.h"
#include "platform/byte_io.h"
#include "platform/compound_file.h"
#include "platform/folders.h"

namespace hostcore {
namespace {

// Project streams hold small records; a stated size far beyond what a
// project needs is taken as damage rather than allocated.
constexpr uint32_t kMaxRecordStream = 16u << 20;

// Low byte first whatever the host's byte order: 0x1234 is stored as 34 12 00 00.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Prefixed(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(4 + payload.size());
  PutU32(out.data(), static_cast<uint32_t>(payload.size()));
  std::memcpy(out.data() + 4, payload.data(), payload.size());
  return out;
}

// The stream without its 4-byte length; nullopt when missing, empty or
// shorter than the length says.
std::optional<std::vector<uint8_t>> ReadPrefixed(const velmora::StorageRef& s, const char* name) {
  auto bytes = s.readStream(name);
  if (!bytes || bytes->size() < 4) return std::nullopt;
  velmora::ByteReader r(bytes->data(), bytes->size());
  uint32_t n = 0;
  r.u32le(n);
  // Bytes beyond the stated length are dropped, and a stated length of zero gives an empty vector,
  // not nullopt, so a caller that needs content must test for that too.
  if (n > r.remaining()) return std::nullopt;
  std::vector<uint8_t> out;
  r.bytes(out, n);
  return out;
}

}  // namespace

// The fields are packed without alignment, and ReadProjectGeneral walks them in this same order,
// so an offset changed here must change there. Only the fourth id byte is kept; S4 holds all four.
std::vector<uint8_t> BuildS1Record(const InstrumentInfoToGet& r) {
  std::vector<uint8_t> s(kS1RecordSize, 0);
  PutU32(&s[0], static_cast<uint32_t>(r.link.baudRate));
  PutU32(&s[4], static_cast<uint32_t>(r.link.serialPort));
  s[8] = r.id[3];
  PutU32(&s[9], static_cast<uint32_t>(r.firmwareNumber));
  std::memcpy(&s[13], r.serial, 12);
  std::memcpy(&s[25], r.productName, 100);
  std::memcpy(&s[125], r.modelName, 100);
  s[225] = r.link.version;
  s[226] = r.optionBit0;
  s[227] = r.optionBit1;
  s[228] = r.optionBit5;
  s[229] = r.optionBit6;
  std::memcpy(&s[230], r.specialInfo, 80);
  // The serial goes in twice: 12 bytes at offset 13 and the full 16 here, which the reader prefers
  // when the record is long enough.
  std::memcpy(&s[310], r.serial, 16);
  return s;
}

// Four id bytes and ten of firmware put the encoded link header at 14; the option word follows at
// 142, leaving the header 128 bytes.
std::vector<uint8_t> BuildS4Record(const InstrumentInfoToGet& r) {
  std::vector<uint8_t> s(kS4RecordSize, 0);
  std::memcpy(&s[0], r.id, 4);
  std::memcpy(&s[4], r.subBoardFirmware, 10);
  corehelp::dxbEncode(r.link, &s[14]);
  PutU32(&s[142], r.optionWord);
  return s;
}

bool WriteProjectGeneral(const std::filesystem::path& path, const InstrumentInfoToGet& record,
                         const StationTopology& topology, bool fresh) {
  std::unique_ptr<velmora::CompoundFile> file;
  if (!fresh) {
    velmora::StorageError err = velmora::StorageError::None;
    file = velmora::CompoundFile::open(path, &err);
    // Only a file that is not there or not a compound file is replaced; one
    // that cannot be read for another reason is left alone.
    if (!file && err != velmora::StorageError::NotFound && err != velmora::StorageError::NotACompoundFile)
      return false;
  }
  if (!file) file = velmora::CompoundFile::create(path);
  // The commit runs only after every stream was written, so a failure halfway is never committed.
  return WriteProjectGeneral(file->root(), record, topology) && file->commit();
}

bool WriteProjectGeneral(velmora::StorageRef root, const InstrumentInfoToGet& record,
                         const StationTopology& topology) {
  auto general = root.createStorage("GENERAL");
  if (!general) return false;

  std::vector<uint8_t> s1;
  if (!CompressByteArray(BuildS1Record(record), s1)) return false;
  uint8_t digest[16];
  // The digest covers the compressed bytes, not the plain record, so the reader can check them
  // before unpacking. S2 holds it behind a version byte of 1, 17 bytes in all.
  if (!CalMD5(s1.data(), static_cast<int>(s1.size()), digest, 16)) return false;
  if (!general->writeStream("S1", Prefixed(s1))) return false;
  std::vector<uint8_t> s2(17);
  s2[0] = 1;
  std::memcpy(&s2[1], digest, 16);
  if (!general->writeStream("S2", s2)) return false;
  if (!general->writeStream("S4", Prefixed(BuildS4Record(record)))) return false;
  if (topology.present()) {
    std::vector<uint8_t> laid, packed;
    if (!SerializeTopology(topology, laid) || !CompressByteArray(laid, packed)) return false;
    if (!general->writeStream("TOPOLOGY", Prefixed(packed))) return false;
  }
  if (record.subModuleCount) {
    size_t n = std::min<size_t>(record.subModuleCount, 32);
    // One count byte, then 55 bytes per module: two modules take 111 bytes.
    std::vector<uint8_t> list(1 + n * 55), packed;
    list[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) EncodeSubModuleInfo(record.subModules[i], &list[1 + i * 55]);
    if (!CompressByteArray(list, packed) || !general->writeStream("MODULE2", Prefixed(packed))) return false;
  }
  return true;
}

// S1 and S2 must be present and agree; S4, the topology and the module lists are optional, and
// their absence does not fail the read. On failure both outputs stay untouched and `why`, if
// given, receives the reason.
bool ReadProjectGeneral(const std::filesystem::path& path, InstrumentInfoToGet& recordOut,
                        StationTopology& topologyOut, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  auto file = velmora::CompoundFile::open(path);
  if (!file) return fail("not a project file");
  auto general = file->root().openStorage("GENERAL");
  if (!general) return fail("no GENERAL storage");
  auto s1 = ReadPrefixed(*general, "S1");
  auto s2 = general->readStream("S2");
  if (!s1 || s1->empty() || !s2 || s2->empty()) return fail("S1 or S2 missing");
  if (s2->size() < 17 || (*s2)[0] > 1) return fail("unknown S2 version");
  uint8_t digest[16];
  if (!CalMD5(s1->data(), static_cast<int>(s1->size()), digest, 16) || std::memcmp(digest, s2->data() + 1, 16) != 0)
    return fail("S1 digest mismatch");
  std::vector<uint8_t> id;
  // 226 is the sum of the fields up to the link version: 4+4+1+4+12+100+100+1. What lies beyond is
  // optional, so shorter records still load.
  if (!DecompressByteArray(*s1, id, kMaxRecordStream) || id.size() < 226) return fail("S1 damaged");

  InstrumentInfoToGet r;
  velmora::ByteReader s(id.data(), id.size());
  uint32_t baud = 0, port = 0, firmware = 0;
  s.u32le(baud);
  s.u32le(port);
  s.u8(r.id[3]);
  s.u32le(firmware);
  s.bytes(r.serial, 12);
  s.bytes(r.productName, 100);
  s.bytes(r.modelName, 100);
  s.u8(r.link.version);
  // The file's 100 bytes need not contain a zero, so the last one is forced to end the text.
  r.productName[99] = r.modelName[99] = 0;
  r.link.baudRate = static_cast<int32_t>(baud);
  r.link.serialPort = static_cast<int32_t>(port);
  r.firmwareNumber = static_cast<int32_t>(firmware);
  // These values stand in for option bytes a short record lacks: one of 227 bytes sets only the
  // first and keeps 0 for the other three.
  uint8_t opts[4] = {1, 0, 0, 0};
  for (size_t i = 0; i < 4 && 226 + i < id.size(); ++i) opts[i] = id[226 + i];
  r.optionBit0 = opts[0];
  r.optionBit1 = opts[1];
  r.optionBit5 = opts[2];
  r.optionBit6 = opts[3];
  if (id.size() > 230) std::memcpy(r.specialInfo, &id[230], std::min<size_t>(80, id.size() - 230));
  if (id.size() > 310) std::memcpy(r.serial, &id[310], std::min<size_t>(16, id.size() - 310));
  r.serial[15] = 0;

  if (auto s4 = ReadPrefixed(*general, "S4")) {
    velmora::ByteReader q(s4->data(), s4->size());
    if (q.bytes(r.id, 4)) {
      if (!q.bytes(r.subBoardFirmware, 10)) std::memset(r.subBoardFirmware, 0, sizeof r.subBoardFirmware);
      DxbHeader h;
      // A decoded header replaces the whole link, including the baud rate, port and version taken
      // from S1. The option word is read only behind such a header; without one the S1 link stays
      // and gets fixed addresses.
      if (q.has(DXB_HEADER_SIZE) && corehelp::dxbDecode(s4->data() + q.pos(), DXB_HEADER_SIZE, h)) {
        q.skip(DXB_HEADER_SIZE);
        r.link = h;
        uint32_t ow;
        if (q.u32le(ow)) r.optionWord = ow;
      } else {
        r.link.address1 = 5;
        r.link.address2 = 1;
      }
    }
  }

  StationTopology topo;
  if (auto t = ReadPrefixed(*general, "TOPOLOGY")) {
    std::vector<uint8_t> laid;
    if (DecompressByteArray(*t, laid, kMaxRecordStream)) ParseTopology(laid.data(), laid.size(), topo);
  }

  auto readList = [&](const char* name, size_t entrySize) {
    auto raw = general->readStream(name);
    if (!raw || raw->size() <= 4) return false;
    auto packed = ReadPrefixed(*general, name);
    std::vector<uint8_t> list;
    if (!packed || !DecompressByteArray(*packed, list, kMaxRecordStream) || list.empty()) return false;
    // The number of entries comes from the list's length, not its count byte, so decoding cannot
    // run past the end. With 55-byte entries a list of 100 bytes gives one module, and the partial
    // second is ignored.
    size_t n = std::min<size_t>((list.size() - 1) / entrySize, 32);
    r.subModuleCount = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) {
      DecodeSubModuleInfo(&list[1 + i * entrySize], entrySize, r.subModules[i]);
      if (entrySize == 26) r.subModules[i].hasSerial = 1;
    }
    return true;
  };
  // The 26-byte list is tried only when MODULE2 is missing or cannot be unpacked; its entries get
  // hasSerial set by hand.
  if (!readList("MODULE2", 55)) readList("MODULE", 26);

  // Must follow the S1 and S4 steps, since either may still change the link.
  InputParameters_Refresh(&r.link);
  recordOut = r;
  topologyOut = std::move(topo);
  return true;
}

namespace {

constexpr char kWorkingPrefix[] = "velmora-";

std::mutex g_workingMutex;
std::filesystem::path g_workingFolder;

// Where working folders are made and looked for.
std::vector<std::filesystem::path> WorkingRoots() {
  std::vector<std::filesystem::path> roots;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    struct stat st {};
    // The runtime folder counts only if it is a directory owned by the effective user; the temp
    // folder is added in any case as the fallback.
    if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) roots.emplace_back(run);
  }
  roots.push_back(velmora::tempFolder());
  return roots;
}

// The pid in "velmora-<pid>-XXXXXX", or 0 for any other name.
pid_t PidOfWorkingFolder(const std::string& name) {
  if (name.rfind(kWorkingPrefix, 0) != 0) return 0;
  const size_t start = sizeof kWorkingPrefix - 1;
  const size_t dash = name.find('-', start);
  // Seven characters are the dash and the six mkdtemp fills in: "velmora-123-abcdef" gives 123.
  if (dash == std::string::npos || dash == start || name.size() - dash != 7) return 0;
  pid_t pid = 0;
  for (size_t i = start; i < dash; ++i) {
    // Tested before multiplying, so the result has at most nine digits and cannot overflow a
    // 32-bit pid.
    if (name[i] < '0' || name[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

}  // namespace

// Returns an empty path if no root accepts a folder, and the next call tries again. mkdtemp fills
// in the pattern in place, so the string then holds the real name.
std::filesystem::path WorkingFolder() {
  std::lock_guard lock(g_workingMutex);
  if (!g_workingFolder.empty()) return g_workingFolder;
  for (const auto& root : WorkingRoots()) {
    std::string pattern = (root / (kWorkingPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) {
      // The exit handler below is registered through a static, hence once, even if the folder is
      // removed and made anew.
      g_workingFolder = pattern;
      // Whatever program made it, a normal end takes it away.
      static const bool removedAtExit = std::atexit([] { RemoveWorkingFolder(); }) == 0;
      (void)removedAtExit;
      break;
    }
  }
  return g_workingFolder;
}

void RemoveWorkingFolder() {
  std::lock_guard lock(g_workingMutex);
  if (g_workingFolder.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_workingFolder, ec);
  // Forgotten even if the removal failed, so the next WorkingFolder call makes a new one.
  g_workingFolder.clear();
}

int RemoveStaleWorkingFolders() {
  int removed = 0;
  for (const auto& root : WorkingRoots()) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      const pid_t pid = PidOfWorkingFolder(it->path().filename().string());
      if (pid <= 0 || pid == ::getpid()) continue;
      // Only this user's own folders, never through a link, and only when
      // the run that made it is gone (a reused pid leaves it for later).
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
      // Signal 0 delivers nothing and only tests whether the process exists. EPERM means it does,
      // under another user, so only ESRCH lets the folder go.
      if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
      std::error_code rm;
      std::filesystem::remove_all(it->path(), rm);
      if (!rm) ++removed;
    }
  }
  return removed;
}

// Only forms a path from 16 random bytes; no file is created. Without a working folder the path
// lies directly in the temp folder.
std::filesystem::path NewTempProjectPath() {
  uint8_t g[16];
  RAND_bytes(g, sizeof g);
  char name[64];
  std::snprintf(name, sizeof name, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X.vel", g[0],
                g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  const std::filesystem::path folder = WorkingFolder();
  return (folder.empty() ? velmora::tempFolder() : folder) / name;
}

}  // namespace hostcore
