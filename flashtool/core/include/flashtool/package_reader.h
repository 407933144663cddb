#pragma once
// Reading a QFW package into the programmer's list of firmware entries, in
// the order the upgrade writes them.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flashtool/firmware.h"
#include "qfw/qfw_package.h"

namespace flashtool {

// What the "Platform" key defaults to: the series our boot loaders report.
inline constexpr char kDefaultPlatform[] = "VELMORA-ARM7";

struct OpenedPackage {
  std::filesystem::path path;
  // The verified copy every later read works on.
  std::shared_ptr<const qfw::CQfwPackage> package;
  std::map<int, CFirmware> firmwares;  // 0.. in upgrade order
};

enum class OpenResult { Ok, Invalid };

// "UpgradeSequence" of ExtendIniFile: package numbers (pieces "QFW%d" or
// "%d", less one) in the order given; other pieces are skipped.
std::vector<int> ParseUpgradeSequence(std::string_view text);
// The descriptive keys of one entry's INI text.
void ReadEntryDescription(const velmora::IniFile& ini, CFirmware& fw);

// Where the programmer's certificate path is set, for the refusal texts.
inline constexpr std::string_view kCertificateSetting = "Certificate in the [Security] section of config.ini";

// Verifies and reads the package. On Invalid, out keeps the entries read
// before the failure (none when the header or signature failed) and
// *reason says why.
OpenResult OpenPackage(const std::filesystem::path& path, const qfw::QfwOpenOptions& options, OpenedPackage& out,
                       std::string* reason = nullptr);
// The same on a package already verified in memory.
OpenResult ReadPackageEntries(std::shared_ptr<const qfw::CQfwPackage> package, OpenedPackage& out,
                              std::string* reason = nullptr);

}  // namespace flashtool
