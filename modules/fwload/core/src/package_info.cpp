/*
 * Turns the texts inside a firmware package into the fixed-layout records that an upload works
 * with. Reading one image opens the package with a signature demanded, parses the image's INI
 * entry into a map image, checks the instrument for the first image, gathers dependencies and then
 * takes the HEX entry. The upgrade sequence is read separately and supplies the image indexes for
 * those reads. The text parsers need no package, so they can be run on a bare INI text. Counts
 * taken from the INI are limited before they drive writes into the map image, because its fields
 * lie directly behind one another.
 */
#include "fwload/package_info.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

#include "fwload/programmer_config.h"
#include "platform/text.h"

namespace fwload {

namespace {

constexpr std::string_view kTarget = "Target";
// Texts read from an INI are cut where the fixed buffers the values were
// read into ended.
constexpr size_t kLongValue = 1023;
constexpr size_t kUpgradeSeqChars = 1023;
// Relay.bin lists a handful of relays; a count beyond this is a damaged file
// and must not keep the window busy.
constexpr int kMaxRelays = 256;

void put8(std::array<uint8_t, kMapImageSize>& m, size_t at, uint32_t v) { m[at] = static_cast<uint8_t>(v); }
void put16(std::array<uint8_t, kMapImageSize>& m, size_t at, uint32_t v) {
  m[at] = static_cast<uint8_t>(v);
  m[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01. The
// offset is not checked here, so the caller must keep at + 3 inside the image.
void put32(std::array<uint8_t, kMapImageSize>& m, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// ANSI text into a fixed field, at most size - 1 bytes and a terminator.
void putText(std::array<uint8_t, kMapImageSize>& m, size_t at, size_t size, std::string_view utf8) {
  std::string ansi = velmora::toAnsi(utf8);
  velmora::copyToBuffer(ansi, reinterpret_cast<char*>(m.data() + at), size);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string cut(std::string value, size_t maxUnits) { return velmora::cutToUtf16Units(value, maxUnits + 1); }

// The first n characters of a and b equal without regard to case, as
// strnicmp compares (the shorter text ends at its terminator).
bool prefixEqualNoCase(std::string_view a, std::string_view b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = i < a.size() ? std::tolower(static_cast<unsigned char>(a[i])) : 0;
    int cb = i < b.size() ? std::tolower(static_cast<unsigned char>(b[i])) : 0;
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

// The given number of leading characters decides, not the full name: LPC2148 agrees with the first
// four of LPC2xxx and gives 3, LPC1768 gives 4. A name that fits none gives 0.
uint8_t platformCode(std::string_view platform) {
  if (prefixEqualNoCase(platform, "MSP430F1xx", 9)) return 1;
  if (prefixEqualNoCase(platform, "MSP430F2xx", 9)) return 2;
  if (prefixEqualNoCase(platform, "LPC2xxx", 4)) return 3;
  if (prefixEqualNoCase(platform, "LPC17xx", 5)) return 4;
  return 0;
}

// Clamps while the value is still signed, so a negative setting ends at the lower bound instead of
// turning into a huge unsigned number.
uint32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return static_cast<uint32_t>(std::clamp(v, lo, hi)); }

// The piece must start with a lower-case "0x" after trimming; anything else leaves the id 0, which
// the caller still records as an id.
uint32_t readHexId(std::string_view piece) {
  std::string text(trim(piece));
  unsigned int v = 0;
  std::sscanf(text.c_str(), "0x%x", &v);
  return v;
}

void putVersion(std::array<uint8_t, kMapImageSize>& m, size_t at, const VersionValue& v) {
  std::copy(v.begin(), v.end(), m.begin() + static_cast<ptrdiff_t>(at));
}

// Shared by both functions that open a package, so reading the sequence and reading an image
// demand a signature alike.
qfw::QfwOpenOptions firmwareOptions(const qfw::QfwKeys& keys) {
  qfw::QfwOpenOptions options;
  options.signature = qfw::SignaturePolicy::Required;
  options.keys = keys;
  return options;
}

bool extractIni(const qfw::CQfwPackage& package, const std::string& name, velmora::IniFile& ini) {
  std::vector<uint8_t> bytes;
  if (package.ExtractEntry(name, bytes) != qfw::QfwStatus::Ok) return false;
  // Assigned after the entry was extracted, so a failure leaves the caller's ini as it was.
  ini = velmora::IniFile::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return true;
}

}  // namespace

// "V1.05B" gives {1, 5, 66, 0}. Scanning stops at the first mismatch: "1.05" has its 1 taken as
// the lead character, the major number then fails at the point, and the result is all zeros. At
// most two minor digits are read, so in "V1.123" the 3 lands in the letter field. Each number
// keeps its low byte.
VersionValue ParseVersionText(std::string_view text) {
  // sscanf needs a terminated string, which a view does not promise, hence the bounded copy.
  std::string copy(text.substr(0, std::min<size_t>(text.size(), 63)));
  char lead = 0;
  int major = 0;
  int minor = 0;
  char letter = 0;
  std::sscanf(copy.c_str(), "%c%d.%2d%c", &lead, &major, &minor, &letter);
  return VersionValue{static_cast<uint8_t>(major), static_cast<uint8_t>(minor), static_cast<uint8_t>(letter), 0};
}

std::string NewGuidText() {
  std::random_device rd;
  uint8_t b[16];
  for (size_t i = 0; i < sizeof b; i += 4) {
    uint32_t r = rd();
    std::memcpy(b + i, &r, 4);
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // Sets the two top bits to 10, the variant that goes with the version bits above.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(b[0] << 24 | b[1] << 16 | b[2] << 8 | b[3]),
                static_cast<unsigned>(b[4] << 8 | b[5]), static_cast<unsigned>(b[6] << 8 | b[7]), b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

// The GUID is made once per constructed record. ReadPackageInfo does not renew it, so a record
// reused for another image keeps its file names.
FirmwarePackageInfo::FirmwarePackageInfo() : guid(NewGuidText()) {}

// Starts from a zeroed image, so whatever is not written below stays 0. Missing keys take the
// defaults given at each read.
TargetDescription ReadTargetDescription(const velmora::IniFile& ini, std::time_t creationTime) {
  TargetDescription d;
  auto& m = d.mapImage;
  m[map::kStationByte] = 1;

  // 31 characters and a terminator fill the 32-byte field. The uncut-to-ANSI text is kept as well,
  // since dependency names are compared with it.
  d.project = cut(ini.getString(kTarget, "Project", "QEL Instrument"), 31);
  putText(m, map::kProject, 32, d.project);

  // Ids 1..32 go to the first list, the next 128 to the second; one more is
  // read for the match but has no room.
  std::string ids = cut(ini.getString(kTarget, "InstrID", " "), kLongValue);
  size_t first = 0;
  size_t second = 0;
  std::string_view rest(ids);
  // Runs at least once, so a missing InstrID still yields one id, 0. With 32 + 128 places, the
  // 161st id is recorded for matching and then ends the loop, which bounds instrumentIds at 161.
  for (bool more = true; more;) {
    size_t comma = rest.find(',');
    std::string_view piece = rest.substr(0, comma);
    more = comma != std::string_view::npos;
    if (more) rest.remove_prefix(comma + 1);
    uint32_t id = readHexId(piece);
    d.instrumentIds.push_back(id);
    if (first < kFirstIdListSize) {
      // The image gets the id without the bits 0x80F0, while instrumentIds keeps it as read:
      // 0x050380F1 is stored as 0x05030001.
      put32(m, map::kFirstIds + 4 * first++, id & ~0x80F0u);
    } else if (second < kSecondIdListSize) {
      put32(m, map::kSecondIds + 4 * second++, id & ~0x80F0u);
    } else {
      break;
    }
  }
  m[map::kFirstIdCount] = static_cast<uint8_t>(first);
  m[map::kSecondIdCount] = static_cast<uint8_t>(second);

  m[map::kPlatform] = platformCode(ini.getString(kTarget, "Platform", "Unknown series"));
  m[map::kMcuArm] = prefixEqualNoCase(ini.getString(kTarget, "MCU", "ARM"), "ARM", 3) ? 1 : 0;
  put32(m, map::kCrystal, static_cast<uint32_t>(ini.getInt(kTarget, "Crystal", 11059)));
  put32(m, map::kAppBaud, static_cast<uint32_t>(ini.getInt(kTarget, "AppBaud", 19200)));
  put32(m, map::kBlBaud, static_cast<uint32_t>(ini.getInt(kTarget, "BlBaud", 19200)));
  int32_t mtu = ini.getInt(kTarget, "MTU", 16);
  // A size outside this list becomes 256, and so does the 16 that stands in for a missing key.
  if (mtu != 32 && mtu != 64 && mtu != 128 && mtu != 256 && mtu != 512) mtu = 256;
  put16(m, map::kMtu, static_cast<uint32_t>(mtu));
  put8(m, map::kDxbVer, static_cast<uint32_t>(ini.getInt(kTarget, "DXB_Ver", 19)));
  putVersion(m, map::kBlVer, ParseVersionText(ini.getString(kTarget, "BlVer", "V1.00")));
  putVersion(m, map::kFwVer, ParseVersionText(ini.getString(kTarget, "FwVer", "V1.00")));

  std::tm local{};
  // The six bytes depend on the time zone of the machine. They stay 0 if the conversion fails.
  if (localtime_r(&creationTime, &local)) {
    // One byte counts the years from 2000, so a tm_year of 123 is stored as 23.
    m[map::kCreationTime + 0] = static_cast<uint8_t>(local.tm_year + 1900 - 2000);
    m[map::kCreationTime + 1] = static_cast<uint8_t>(local.tm_mon + 1);
    m[map::kCreationTime + 2] = static_cast<uint8_t>(local.tm_mday);
    m[map::kCreationTime + 3] = static_cast<uint8_t>(local.tm_hour);
    m[map::kCreationTime + 4] = static_cast<uint8_t>(local.tm_min);
    m[map::kCreationTime + 5] = static_cast<uint8_t>(local.tm_sec);
  }

  // The list has room for 32 versions; later ones are dropped rather than
  // written over the vendor and timeout fields behind it.
  std::string compatible = cut(ini.getString(kTarget, "CompatibleFwVer", ""), kLongValue);
  size_t versions = 0;
  // Without this test a blank list would count as one version of zeros. An empty piece between two
  // commas does take a place as a zero version.
  if (!trim(compatible).empty()) {
    std::string_view list(compatible);
    for (bool more = true; more && versions < kMaxCompatibleVersions;) {
      size_t comma = list.find(',');
      // The blank after a comma must go: ParseVersionText would take it as the lead character and
      // then fail on the "V".
      std::string_view piece = trim(list.substr(0, comma));
      more = comma != std::string_view::npos;
      if (more) list.remove_prefix(comma + 1);
      putVersion(m, map::kCompatibleVersions + 4 * versions++, ParseVersionText(piece));
    }
  }
  m[map::kCompatibleCount] = static_cast<uint8_t>(versions);

  putText(m, map::kVendor, 16, ini.getString(kTarget, "FwVender", "Norvale Ltd Inc."));
  // The bounds also keep the timeouts within their 16-bit fields.
  put16(m, map::kEraseAckTimeout, clampInt(ini.getInt(kTarget, "EraseAckTimeout", 250), 50, 1000));
  put16(m, map::kWriteAckTimeout, clampInt(ini.getInt(kTarget, "WriteAckTimeout", 250), 50, 1000));
  put16(m, map::kExtraAckTimeout, clampInt(ini.getInt(kTarget, "ExtraAckTimeout", 0), 0, 1000));

  // Up to 20 sessions may be announced, but the image holds ten.
  uint32_t sessions = clampInt(ini.getInt("ROM", "SessionNum", 0), 0, 20);
  put8(m, map::kSessionNum, sessions);
  for (uint32_t s = 1; s <= std::min<uint32_t>(sessions, map::kMaxSessions); ++s) {
    std::string section = "Sector Session " + std::to_string(s);
    // Twelve bytes per session: the tenth starts at 480 + 108 = 588 and ends at 600, where the
    // info count lies. With 15 announced, the count says 15 and ten are stored.
    size_t at = map::kSessions + 12 * (s - 1);
    put32(m, at, static_cast<uint32_t>(ini.getInt(section, "Start", 0)));
    put32(m, at + 4, static_cast<uint32_t>(ini.getInt(section, "End", 0)));
    put32(m, at + 8, static_cast<uint32_t>(ini.getInt(section, "PageSize", 0)));
  }

  int32_t infoNum = static_cast<int32_t>(clampInt(ini.getInt("INFO", "InfoNum", 0), 0, 5));
  m[map::kInfoFlag] = 1;
  // InfoNum 0 means one area described in [INFO] itself, and it is announced as 1. Otherwise the
  // areas come from the sections "INFO 1", "INFO 2" and so on.
  if (infoNum == 0) {
    put8(m, map::kInfoNum, 1);
    put32(m, map::kInfoAreas, static_cast<uint32_t>(ini.getInt("INFO", "Start", 0)));
    put32(m, map::kInfoAreas + 4, static_cast<uint32_t>(ini.getInt("INFO", "End", 0)));
  } else {
    put8(m, map::kInfoNum, static_cast<uint32_t>(infoNum));
    for (int32_t i = 1; i <= infoNum; ++i) {
      std::string section = "INFO " + std::to_string(i);
      // Eight bytes per area: the fifth ends at 604 + 40 = 644, exactly where the SBE count
      // begins, so the clamp to 5 must not be raised alone.
      size_t at = map::kInfoAreas + 8 * static_cast<size_t>(i - 1);
      put32(m, at, static_cast<uint32_t>(ini.getInt(section, "Start", 0)));
      put32(m, at + 4, static_cast<uint32_t>(ini.getInt(section, "End", 0)));
    }
  }

  uint32_t sbe = clampInt(ini.getInt("Save Before Erase", "SBE Area", 0), 0, 5);
  put8(m, map::kSbeCount, sbe);
  for (uint32_t a = 1; a <= sbe; ++a) {
    std::string section = "SBE Area " + std::to_string(a);
    // Twelve bytes per area, of which the last three stay 0. The fifth ends at 648 + 60 = 708,
    // where the relay name begins.
    size_t at = map::kSbeAreas + 12 * (a - 1);
    put32(m, at, static_cast<uint32_t>(ini.getInt(section, "Start", 0)));
    put32(m, at + 4, static_cast<uint32_t>(ini.getInt(section, "End", 0)));
    put8(m, at + 8, static_cast<uint32_t>(ini.getInt(section, "Priority", 0)));
  }
  return d;
}

// The package's ids are normalised here but instrumentId is merely masked, so callers pass it
// already normalised. An empty list matches nothing.
bool MatchesInstrument(const std::vector<uint32_t>& ids, uint32_t instrumentId) {
  const uint32_t wanted = instrumentId & ~0x80F0u;
  for (uint32_t id : ids)
    if ((NormaliseInstrumentId(id) & ~0x80F0u) == wanted) return true;
  return false;
}

std::vector<std::string> SplitDependenceKeys(std::string_view upgradeSeq) {
  std::vector<std::string> keys;
  if (upgradeSeq.empty()) return keys;
  std::string_view rest = upgradeSeq;
  for (;;) {
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    std::string_view piece = trim(rest.substr(0, comma));
    // An empty piece ends the splitting, and what is left becomes the last key as it stands:
    // "A,,B" gives "A" and ",B", and "A," gives "A" and an empty key.
    if (piece.empty()) break;
    keys.emplace_back(piece);
    rest.remove_prefix(comma + 1);
  }
  keys.emplace_back(trim(rest));
  return keys;
}

// Adds to the list without clearing it, so dependencies of several images can be gathered in one.
// For a key K the entries "K.Name" and "K.Ver" are read; a missing one leaves an empty text.
void AppendDependencies(const velmora::IniFile& ini, std::string_view project, std::vector<Dependence>& list) {
  std::string seq = cut(ini.getString("Dependence", "UpgradeSeq", ""), kUpgradeSeqChars);
  if (seq.empty()) return;
  for (const std::string& key : SplitDependenceKeys(seq)) {
    Dependence d;
    d.name = cut(ini.getString("Dependence", key + ".Name", ""), 255);
    d.version = cut(ini.getString("Dependence", key + ".Ver", ""), 63);
    // Equal names are enough here; the version is not compared.
    d.satisfied = d.name == project;
    list.push_back(std::move(d));
  }
}

// "QFW2,1" gives the indexes 1 and 0. Order and duplicates are kept, and pieces without a number
// are skipped.
int ParseUpgradeSequence(std::string_view value, std::vector<int>& indexes) {
  indexes.clear();
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ',' || value[i] == ' ')) ++i;
    size_t end = i;
    while (end < value.size() && value[end] != ',' && value[end] != ' ') ++end;
    // Reached when just separators were left at the end of the value.
    if (end == i) break;
    std::string piece(value.substr(i, end - i));
    // Must move on before the continue below, or a piece without a number would be read again
    // forever.
    i = end;
    int number = 0;
    if (std::sscanf(piece.c_str(), "QFW%d", &number) != 1 && std::sscanf(piece.c_str(), "%d", &number) != 1)
      continue;
    // Images are numbered from 1; 0 or less names none.
    if (number < 1) {
      // Drops the indexes already found, so a failing sequence never leaves a partial one behind.
      indexes.clear();
      return kResultPackageUnreadable;
    }
    indexes.push_back(number - 1);
  }
  return 0;
}

// A result of 2054 comes after the map image and the image's own dependencies were filled in, so a
// caller must go by the result and not by the contents.
int ReadPackageInfo(FirmwarePackageInfo& record, const std::filesystem::path& path, uint32_t instrumentId,
                    std::vector<Dependence>& dependencies, int imageIndex, const qfw::QfwKeys& keys,
                    std::string* refusal) {
  record.path = path;
  dependencies.clear();
  if (imageIndex < 0) return kResultPackageUnreadable;
  qfw::CQfwPackage package;
  if (const qfw::QfwStatus st = package.Open(path, firmwareOptions(keys)); st != qfw::QfwStatus::Ok) {
    if (refusal) *refusal = qfw::QfwRefusalText(st, keys, kCertificateSetting);
    return kResultPackageUnreadable;
  }

  std::string iniName = "IniFile";
  std::string hexName = "HexFile";
  if (imageIndex >= 1) {
    iniName += "_" + std::to_string(imageIndex);
    hexName += "_" + std::to_string(imageIndex);
    // The package must hold an INI and a HEX entry for each image up to this one: index 2 needs 2
    // * 2 + 2 = 6 entries.
    if (package.EntryCount() < 2 * static_cast<size_t>(imageIndex) + 2) return kResultPackageUnreadable;
  }
  velmora::IniFile ini;
  if (!extractIni(package, iniName, ini)) return kResultPackageUnreadable;

  // Clears what an earlier read left in the record. The returns above come before this, so after
  // them the old contents are still there.
  record.imageHeader.fill(0);
  record.operations.clear();
  record.hexImage.clear();
  TargetDescription target = ReadTargetDescription(ini, static_cast<std::time_t>(package.CreationTime()));
  record.mapImage = target.mapImage;
  AppendDependencies(ini, target.project, dependencies);

  // The first image speaks for the whole package: it alone is checked against the instrument, and
  // its read also collects the dependencies of the further images. Reading a later index gives
  // that image's dependencies alone.
  if (imageIndex == 0) {
    if (!MatchesInstrument(target.instrumentIds, instrumentId)) return kResultNotForInstrument;
    // Six entries make three pairs, so i runs over 1 and 2. The first INI entry that cannot be
    // read ends the search without an error.
    for (size_t i = 1; i < package.EntryCount() / 2; ++i) {
      velmora::IniFile further;
      if (!extractIni(package, "IniFile_" + std::to_string(i), further)) break;
      // Each further image's dependencies are measured against its own project, cut to the same 31
      // characters as in ReadTargetDescription.
      std::string project = cut(further.getString(kTarget, "Project", "QEL Instrument"), 31);
      AppendDependencies(further, project, dependencies);
    }
  }

  std::vector<uint8_t> hex;
  // A HEX entry that cannot be extracted is no failure here: the result is still 0, with hexImage
  // empty and the length in the header 0.
  if (package.ExtractEntry(hexName, hex) == qfw::QfwStatus::Ok) {
    record.hexImage = std::move(hex);
    const uint32_t length = static_cast<uint32_t>(record.hexImage.size());
    // Bytes 32 to 35 of the header hold the image length, low byte first: 0x00012345 is stored as
    // 45 23 01 00.
    for (int i = 0; i < 4; ++i) record.imageHeader[32 + i] = static_cast<uint8_t>(length >> (8 * i));
  }
  return 0;
}

int ReadUpgradeSequence(const std::filesystem::path& path, std::vector<int>& indexes, const qfw::QfwKeys& keys) {
  indexes.clear();
  qfw::CQfwPackage package;
  if (package.Open(path, firmwareOptions(keys)) != qfw::QfwStatus::Ok) return kResultPackageUnreadable;
  // A package without this entry has no sequence of its own, so its first image alone is uploaded.
  if (package.FindEntry("ExtendIniFile") < 0) {
    indexes.push_back(0);
    return 0;
  }
  velmora::IniFile ini;
  if (!extractIni(package, "ExtendIniFile", ini)) return kResultPackageUnreadable;
  // A missing or empty value gives 0 with no indexes, so success does not promise an image.
  return ParseUpgradeSequence(cut(ini.getString("Package", "UpgradeSequence", ""), kUpgradeSeqChars), indexes);
}

// The list is emptied first, so an unreadable file leaves no relays from an earlier call.
void ReadRelayList(const std::filesystem::path& path, std::vector<StruRelay>& relays) {
  relays.clear();
  auto ini = velmora::IniFile::load(path);
  if (!ini) return;
  int32_t amount = std::clamp(ini->getInt("Summary", "RelayAmount", 0), 0, kMaxRelays);
  // The announced amount decides, not the sections present: a missing section still adds a relay
  // made of the defaults.
  for (int32_t n = 1; n <= amount; ++n) {
    std::string section = "Relay" + std::to_string(n);
    StruRelay r;
    r.name = cut(ini->getString(section, "Name", "No name"), 19);
    r.relayType = ini->getInt(section, "RelayType", 0);
    // For type 0 these two keys are not read, and the relay keeps one port and dxbVer 0.
    if (r.relayType != 0) {
      r.totalPort = ini->getInt(section, "TotalPort", 1);
      r.dxbVer = ini->getInt(section, "DXB_VER", 0);
    }
    r.baudrate = ini->getInt(section, "Baudrate", 9600);
    r.openDelay = ini->getInt(section, "OpenDelay", 0);
    r.transDelay = ini->getInt(section, "TransDelay", 0);
    relays.push_back(std::move(r));
  }
}

std::filesystem::path ProgrammerRelayFile(const std::filesystem::path& programmerFolder,
                                          const std::filesystem::path& programmerPath) {
  std::error_code ec;
  std::filesystem::path folder = programmerFolder;
  if (!programmerPath.empty()) {
    // canonical fails when the executable does not exist, and programmerFolder then stays the
    // folder to search.
    std::filesystem::path real = std::filesystem::canonical(programmerPath, ec);
    if (!ec) folder = real.parent_path();
  }
  // The two programs spell the name differently; on a file system that
  // tells case apart either spelling is the same list.
  for (const char* name : {"relay.bin", "Relay.bin"})
    if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
  // Neither spelling was found, so this path names no regular file. ReadRelayList turns a file it
  // cannot load into an empty list.
  return folder / "Relay.bin";
}

}  // namespace fwload
