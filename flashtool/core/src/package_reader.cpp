/*
 * Turns a firmware package into a map of entries ready to be programmed. OpenPackage opens the
 * container and hands it to ReadPackageEntries, which gets the order of the entries from
 * ParseUpgradeSequence, then extracts the settings text of each entry and fills a CFirmware from
 * it, first with ReadEntryDescription and then with LoadIni. The map key is the place counted from
 * the end of the sequence, not the entry number, so the last entry to program gets key 0. The
 * first entry that fails ends the reading.
 */
#include "flashtool/package_reader.h"

#include <algorithm>
#include <cstdio>

#include "platform/ini_file.h"

namespace flashtool {

// Splits at commas and spaces and makes the numbers zero-based: "QFW1,QFW3" or "1 3" gives {0, 2}.
// Pieces that do not begin with a number, after an optional QFW, are dropped, while "0" becomes
// -1, which ReadPackageEntries refuses. Text after the first 1023 characters is ignored.
std::vector<int> ParseUpgradeSequence(std::string_view text) {
  std::vector<int> out;
  std::string cur;
  auto flush = [&] {
    if (cur.empty()) return;
    int n = 0;
    if (std::sscanf(cur.c_str(), "QFW%d", &n) == 1 || std::sscanf(cur.c_str(), "%d", &n) == 1) out.push_back(n - 1);
    cur.clear();
  };
  for (char c : text.substr(0, 1023)) {
    if (c == ',' || c == ' ')
      flush();
    else
      cur.push_back(c);
  }
  flush();
  return out;
}

namespace {

// The limit counts a closing zero as in a C buffer, so a limit of 32 keeps at most 31 characters.
std::string cutToField(std::string s, size_t limit) {
  if (s.size() > limit - 1) s.resize(limit - 1);
  return s;
}

std::string entryText(const qfw::CQfwPackage& pkg, const std::string& name, bool& ok) {
  std::vector<uint8_t> bytes;
  ok = pkg.ExtractEntry(name, bytes) == qfw::QfwStatus::Ok;
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void ReadEntryDescription(const velmora::IniFile& ini, CFirmware& fw) {
  fw.m_fwVendor = cutToField(ini.getString("Target", "FwVender", "Norvale Ltd Inc."), 128);
  if (fw.m_fwVendor == "Norvale Ltd Inc.") fw.m_fwVendor = "Norvale Ltd";
  fw.m_fwVersion = cutToField(ini.getString("Target", "FwVer", "V1.00"), 32);
  fw.m_project = cutToField(ini.getString("Target", "Project", "QEL Instrument"), 128);
  fw.m_platform = cutToField(ini.getString("Target", "Platform", kDefaultPlatform), 128);
  fw.m_appBaud = ini.getInt("Target", "AppBaud", 19200);
  fw.m_protocol = ini.getInt("Target", "Protocol", 0);
  fw.m_blBaud = ini.getInt("Target", "BlBaud", 19200);
  fw.m_relayName = cutToField(ini.getString("Programmer", "RelayName", ""), 64);
  fw.m_bootloaderName = cutToField(ini.getString("Programmer", "BootloaderName", ""), 64);
  int mtu = ini.getInt("Target", "MTU", 16);
  // A missing MTU reads as 16, which is not in the list, so it ends up as 256 like other unlisted
  // sizes.
  fw.m_mtu = (mtu == 32 || mtu == 64 || mtu == 128 || mtu == 256 || mtu == 512) ? mtu : 256;
  fw.m_eraseAckTimeout = std::clamp(ini.getInt("Target", "EraseAckTimeout", 250), 50, 1000);
  fw.m_writeAckTimeout = std::clamp(ini.getInt("Target", "WriteAckTimeout", 250), 50, 1000);
  // A negative extra time would shorten, or once unsigned lengthen without
  // end, every read time-out of the run.
  fw.m_extraAckTimeout = std::clamp(ini.getInt("Target", "ExtraAckTimeout", 0), 0, 1000);
  std::string instr;
  int lines = ini.getInt("InstructionOnFail", "InstructionLines", 0);
  if (lines > 0) {
    instr = "\n\nYou can follow these instructions below:\n";
    for (int i = 1; i <= lines && i <= 1023; ++i) {
      std::string line = cutToField(ini.getString("InstructionOnFail", "Line" + std::to_string(i), ""), 119) + "\n";
      // The heading counts towards the 1023 characters. The first line that does not fit ends the
      // list, so this limit cuts no line in half.
      if (instr.size() + line.size() > 1023) break;
      instr += line;
    }
  }
  fw.m_failInstructions = instr;
}

OpenResult ReadPackageEntries(std::shared_ptr<const qfw::CQfwPackage> package, OpenedPackage& out,
                              std::string* reason) {
  out.package = package;
  out.firmwares.clear();
  // An upgrade sequence that cannot be read counts as none: the package's
  // single entry "IniFile".
  std::vector<int> sequence{0};
  if (package->FindEntry("ExtendIniFile") >= 0) {
    bool ok = false;
    std::string text = entryText(*package, "ExtendIniFile", ok);
    if (ok) {
      auto ini = velmora::IniFile::parse(text);
      sequence = ParseUpgradeSequence(ini.getString("Package", "UpgradeSequence", ""));
    }
  }
  const std::string time = package->CreationTimeText();
  int k = 0;
  // Walking backwards stores the sequence {0, 1, 2} with entry 2 under key 0 and entry 0 under key
  // 2. The run counts its keys down and so programs in the written order.
  for (auto it = sequence.rbegin(); it != sequence.rend(); ++it, ++k) {
    int v = *it;
    if (v < 0 || k > 255) {
      if (reason) *reason = "bad package number";
      return OpenResult::Invalid;
    }
    CFirmware fw(v);
    bool ok = false;
    std::string text = entryText(*package, fw.EntryName("IniFile"), ok);
    if (!ok) {
      if (reason) *reason = "missing " + fw.EntryName("IniFile");
      return OpenResult::Invalid;
    }
    auto ini = velmora::IniFile::parse(text);
    ReadEntryDescription(ini, fw);
    fw.m_packageTime = time;
    std::string why;
    if (!fw.LoadIni(ini, &why)) {
      if (reason) *reason = fw.EntryName("IniFile") + ": " + why;
      return OpenResult::Invalid;
    }
    out.firmwares.emplace(k, std::move(fw));
  }
  return OpenResult::Ok;
}

// When the package cannot be opened, out stays untouched. Once it is open, out is replaced even if
// an entry is refused, and then holds the entries read before that one.
OpenResult OpenPackage(const std::filesystem::path& path, const qfw::QfwOpenOptions& options, OpenedPackage& out,
                       std::string* reason) {
  auto pkg = std::make_shared<qfw::CQfwPackage>();
  qfw::QfwStatus st = pkg->Open(path, options);
  if (st != qfw::QfwStatus::Ok) {
    if (reason) *reason = qfw::QfwRefusalText(st, options.keys, kCertificateSetting);
    return OpenResult::Invalid;
  }
  OpenedPackage fresh;
  fresh.path = path;
  OpenResult r = ReadPackageEntries(pkg, fresh, reason);
  out = std::move(fresh);
  return r;
}

}  // namespace flashtool
