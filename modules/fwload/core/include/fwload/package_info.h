#pragma once
// What a firmware package says about its images: the target description of
// each image's INI entry (as the station's map image), its dependencies, the
// HEX image, the upgrade sequence, and the programmer folder's relay list.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini_file.h"
#include "qfw/qfw_package.h"

namespace fwload {

constexpr int kResultPackageUnreadable = 2049;
constexpr int kResultTempFile = 2050;
constexpr int kResultNotForInstrument = 2054;

constexpr size_t kImageHeaderSize = 128;
constexpr size_t kMapImageSize = 1268;
constexpr size_t kOperationRecordSize = 128;
constexpr size_t kMaxCompatibleVersions = 32;
constexpr size_t kFirstIdListSize = 32;
constexpr size_t kSecondIdListSize = 128;

// Offsets into the map image.
namespace map {
constexpr size_t kStationByte = 7;
constexpr size_t kProject = 128;
constexpr size_t kFirstIdCount = 160;
constexpr size_t kSecondIdCount = 161;
constexpr size_t kFirstIds = 164;
constexpr size_t kPlatform = 292;
constexpr size_t kMcuArm = 293;
constexpr size_t kCrystal = 296;
constexpr size_t kAppBaud = 300;
constexpr size_t kBlBaud = 304;
constexpr size_t kMtu = 308;
constexpr size_t kDxbVer = 310;
constexpr size_t kCompatibleCount = 311;
constexpr size_t kBlVer = 312;
constexpr size_t kFwVer = 316;
constexpr size_t kCreationTime = 320;
constexpr size_t kCompatibleVersions = 328;
constexpr size_t kVendor = 456;
constexpr size_t kEraseAckTimeout = 472;
constexpr size_t kWriteAckTimeout = 474;
constexpr size_t kExtraAckTimeout = 476;
constexpr size_t kSessionNum = 478;
constexpr size_t kSessions = 480;
constexpr size_t kMaxSessions = 10;
constexpr size_t kInfoNum = 600;
constexpr size_t kInfoFlag = 601;
constexpr size_t kInfoAreas = 604;
constexpr size_t kSbeCount = 644;
constexpr size_t kSbeAreas = 648;
constexpr size_t kRelayName = 708;
constexpr size_t kRelaySet = 740;
constexpr size_t kSecondIds = 756;
}  // namespace map

// major, minor, letter, 0.
using VersionValue = std::array<uint8_t, 4>;

// Reads "%c%d.%02d%c" (a leading "V", major, point, two-digit minor, an
// optional letter); fields that are missing stay 0.
VersionValue ParseVersionText(std::string_view text);

struct Dependence {
  std::string name;     // the project a package of this upgrade must have
  std::string version;  // the version text it must reach
  bool satisfied = false;
};

struct StruRelay {
  std::string name;
  int32_t relayType = 0;
  int32_t totalPort = 1;
  int32_t baudrate = 9600;
  int32_t openDelay = 0;
  int32_t transDelay = 0;
  int32_t dxbVer = 0;
};

// One firmware image of one package.
class FirmwarePackageInfo {
public:
  FirmwarePackageInfo();

  std::filesystem::path path;
  std::array<uint8_t, kImageHeaderSize> imageHeader{};
  std::vector<uint8_t> hexImage;
  std::array<uint8_t, kMapImageSize> mapImage{};
  std::vector<std::array<uint8_t, kOperationRecordSize>> operations;
  // Names the image's files on the station.
  std::string guid;
};

// A new GUID as "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X".
std::string NewGuidText();

// The target description of one INI entry, as written to the map image.
struct TargetDescription {
  std::array<uint8_t, kMapImageSize> mapImage{};
  std::string project;               // [Target] Project as stored
  std::vector<uint32_t> instrumentIds;  // every InstrID value read
};

// Fills the map image from the INI (the relay fields stay 0) with the
// package's creation time (seconds since 1970) in local time.
TargetDescription ReadTargetDescription(const velmora::IniFile& ini, std::time_t creationTime);
// Whether one of the ids stands for the instrument.
bool MatchesInstrument(const std::vector<uint32_t>& ids, uint32_t instrumentId);
// The keys of [Dependence] UpgradeSeq, split as the packages were written.
std::vector<std::string> SplitDependenceKeys(std::string_view upgradeSeq);
// Appends the INI's dependencies; those on `project` are satisfied at once.
void AppendDependencies(const velmora::IniFile& ini, std::string_view project, std::vector<Dependence>& list);
// Image indexes (from 0) of an UpgradeSequence value; 0 or 2049 when a piece
// names no image (a number below 1).
int ParseUpgradeSequence(std::string_view value, std::vector<int>& indexes);

// Reads image imageIndex of the package at path into record. 0, 2049 (not a
// readable signed package, too few entries, no INI entry) or 2054 (image 0 is
// not for this instrument). When the package itself is refused, *refusal
// says why (no certificate, signature, damage) in words for the user.
int ReadPackageInfo(FirmwarePackageInfo& record, const std::filesystem::path& path, uint32_t instrumentId,
                    std::vector<Dependence>& dependencies, int imageIndex, const qfw::QfwKeys& keys,
                    std::string* refusal = nullptr);
// Where the module's certificate path is set, for the refusal texts.
inline constexpr std::string_view kCertificateSetting = "PackageCertificate in the [fwload] section of the host settings";
// The images to upload, in order. 0 or 2049.
int ReadUpgradeSequence(const std::filesystem::path& path, std::vector<int>& indexes, const qfw::QfwKeys& keys);
// The relay list of the programmer folder's Relay.bin; empty when missing.
void ReadRelayList(const std::filesystem::path& path, std::vector<StruRelay>& relays);
// The relay list the programmer itself reads: the one in the folder of its
// executable once links are followed (plugins/Programmer/ holds only a link
// to the installed program), named "relay.bin" as the programmer names it or
// "Relay.bin" as this module does. programmerFolder / "Relay.bin" where the
// executable is not there.
std::filesystem::path ProgrammerRelayFile(const std::filesystem::path& programmerFolder,
                                          const std::filesystem::path& programmerPath);

}  // namespace fwload
